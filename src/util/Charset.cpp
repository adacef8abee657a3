// Font character sets from the code page, and text made safe for generated HTML pages.
#include "util/MUtil.h"

#include <QFontDatabase>

namespace MUtil {

namespace {

QFontDatabase::WritingSystem writingSystemOf(int charset)
{
    switch (charset) {
    case 128:
        return QFontDatabase::Japanese;
    case 134:
        return QFontDatabase::SimplifiedChinese;
    case 129:
        return QFontDatabase::Korean;
    case 136:
        return QFontDatabase::TraditionalChinese;
    case 238:
        return QFontDatabase::Latin;
    case 204:
        return QFontDatabase::Cyrillic;
    case 161:
        return QFontDatabase::Greek;
    case 162:
        return QFontDatabase::Latin;
    case 177:
        return QFontDatabase::Hebrew;
    case 178:
        return QFontDatabase::Arabic;
    case 186:
        return QFontDatabase::Latin;
    default:
        return QFontDatabase::Any;
    }
}

void appendReference(QString &out, char32_t code)
{
    out += QStringLiteral("&#");
    out += QString::number(quint32(code));
    out += u';';
}

} // namespace

int CodePageToCharset(int codePage)
{
    struct Entry
    {
        int codePage;
        int charset;
    };
    static constexpr Entry table[] = {
        {932, 128}, {936, 134},  {949, 129},  {950, 136},  {1250, 238}, {1251, 204},
        {1252, 0},  {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186},
    };
    for (const auto &e : table)
        if (e.codePage == codePage) return e.charset;
    return 0;
}

int GetSystemCharset()
{
    return CodePageToCharset(AnsiCodePage());
}

void ApplyCharset(const QList<QWidget *> &controls)
{
    const int charset = context().SystemCharset;
    if (charset == 0) return;
    // Qt fonts are Unicode and fall back per glyph; the only useful step is a family that
    // covers the script when the control's own family does not.
    const QFontDatabase::WritingSystem ws = writingSystemOf(charset);
    if (ws == QFontDatabase::Any || ws == QFontDatabase::Latin) return;
    const QStringList candidates = QFontDatabase::families(ws);
    if (candidates.isEmpty()) return;
    for (QWidget *w : controls) {
        if (!w) continue;
        QFont f = w->font();
        if (QFontDatabase::writingSystems(f.family()).contains(ws)) continue;
        QStringList families = f.families();
        if (families.isEmpty()) families << f.family();
        if (families.contains(candidates.first())) continue;
        families << candidates.first();
        f.setFamilies(families);
        w->setFont(f);
    }
}

QString EscapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    EscapeHtmlWalk(
        text, [&](char c) { out += QLatin1Char(c); },
        [&](const char *s, int n) { out += QLatin1StringView(s, n); },
        [&](char32_t code) { appendReference(out, code); });
    return out;
}

} // namespace MUtil
