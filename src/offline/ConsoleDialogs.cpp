/*
 * Writes every message box's text to standard error, then shows it through the wrapped dialogs
 * when there are any; without them, a yes/no question gets No, other boxes get OK, and folder
 * browsing returns an empty path.
 */
#include "offline/ConsoleDialogs.h"

#include <QStringList>

#include <cstdio>

namespace quarvel {

void ReportOnStderr(const QString &text)
{
    QString lines = text;
    // Turning "\r\n" into "\n" keeps a stray "\r" off each line; with empty parts skipped,
    // "a\r\n\r\nb" prints "quarvel: a" and "quarvel: b".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString &line : lines.split(u'\n', Qt::SkipEmptyParts)) {
        const QByteArray bytes = QStringLiteral("quarvel: %1\n").arg(line).toLocal8Bit();
        std::fputs(bytes.constData(), stderr);
    }
    std::fflush(stderr);
}

int ConsoleDialogs::messageBox(QWidget *owner, const QString &text, int style, const QString &title)
{
    ReportOnStderr(text);
    // The text is already on standard error, so a shown box only adds to it.
    if (mShown) return mShown->messageBox(owner, text, style, title);
    // Nobody to ask: a question is answered No, which changes nothing.
    return (style & 7) == kx::ui::Mb::YesNo ? kx::ui::Mb::AnswerNo : kx::ui::Mb::AnswerOK;
}

QString ConsoleDialogs::browseForFolder(const QString &title, QWidget *owner,
                                        const QString &startFolder)
{
    return mShown ? mShown->browseForFolder(title, owner, startFolder) : QString();
}

} // namespace quarvel
