/*
 * Gives widgets a fallback font family for the script of the system charset code held in the
 * context. writingSystemOf turns the numeric code into a Qt writing system. ApplyCharset then
 * appends the first family Qt lists for that system to the family list of each widget whose own
 * family lacks it. Codes that map to Latin, or to no known system, change nothing.
 */
#include "control/ui/WidgetCharset.h"

#include "util/MUtil.h"

#include <QFontDatabase>
#include <QWidget>

namespace MUtil {

namespace {

QFontDatabase::WritingSystem writingSystemOf(int charset)
{
    // Several codes map to Latin, which ApplyCharset skips just as it skips an unknown code.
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

} // namespace

void ApplyCharset(const QList<QWidget *> &controls)
{
    const int charset = context().SystemCharset;
    // Zero means no charset is known, so every widget keeps its font.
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
        // Only the primary family is tested. A widget whose own family already covers the script
        // keeps its font untouched.
        if (QFontDatabase::writingSystems(f.family()).contains(ws)) continue;
        QStringList families = f.families();
        if (families.isEmpty()) families << f.family();
        if (families.contains(candidates.first())) continue;
        // The candidate is appended rather than put first, so the widget's own families keep
        // priority and the candidate is reached only after them.
        families << candidates.first();
        f.setFamilies(families);
        w->setFont(f);
    }
}

} // namespace MUtil
