// The page command that opens a drawing in the viewer: "xproc:apri/" + drawing + "/" + part,
// each part percent-encoded (the part may be left out). Header only, so the online host reads it
// without linking the page builders.
#pragma once

#include "util/CatalogueNames.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <optional>

namespace kx::pages {

// True when the address holds "xproc:" anywhere, in exactly that letter case: every such address
// is a page command, never a place to go.
inline bool HoldsPageCommand(const QString &address)
{
    return address.contains(MUtil::Names::PageCommandMark, Qt::CaseSensitive);
}

inline bool HoldsPageCommand(const QUrl &url)
{
    return HoldsPageCommand(url.toString());
}

struct OpenCommand
{
    QString drawing;
    QString part; // "" when the command names no part
    bool operator==(const OpenCommand &) const = default;
};

// The command held by `address` (exact letter case of the mark, anywhere in it, like every page
// command); nullopt when it holds none or names no drawing.
inline std::optional<OpenCommand> ParseOpenCommand(const QString &address)
{
    const qsizetype at = address.indexOf(MUtil::Names::OpenCommandMark);
    if (at < 0) return std::nullopt;
    QString rest = address.mid(at + MUtil::Names::OpenCommandMark.size());
    // A query or fragment a page may add is not part of the names.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0) rest.truncate(end);
    const qsizetype slash = rest.indexOf(u'/');
    const QString drawingPart = slash < 0 ? rest : rest.left(slash);
    const QString partPart = slash < 0 ? QString() : rest.mid(slash + 1);
    OpenCommand c{QUrl::fromPercentEncoding(drawingPart.toUtf8()),
                  QUrl::fromPercentEncoding(partPart.toUtf8())};
    if (c.drawing.trimmed().isEmpty()) return std::nullopt;
    return c;
}

inline std::optional<OpenCommand> ParseOpenCommand(const QUrl &url)
{
    return ParseOpenCommand(url.toString(QUrl::FullyEncoded));
}

// The address of the command for `drawing` and `part`.
inline QString OpenCommandAddress(const QString &drawing, const QString &part)
{
    QString a =
        MUtil::Names::OpenCommandMark + QString::fromLatin1(QUrl::toPercentEncoding(drawing));
    if (!part.isEmpty()) a += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(part));
    return a;
}

} // namespace kx::pages
