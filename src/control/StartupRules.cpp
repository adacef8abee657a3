/*
 * Turns start-up inputs into strings the viewer builds on: a page title into a name fit for a
 * folder or file, a page address into its base, a stored setting into a number's text, and version
 * numbers into a caption. The functions share no state and can be called in any order.
 */
#include "control/StartupRules.h"

#include "util/MUtil.h"

#include <QStandardPaths>

#include <cmath>

namespace kx::startup {

namespace {
constexpr qsizetype MaxNameLength = 100;

bool isControl(QChar c)
{
    // The range and DEL catch the C0 controls; the category test adds the C1 controls from 0x80 to
    // 0x9f.
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
}
} // namespace

QString SafeProgName(const QString &title)
{
    QString name;
    name.reserve(std::min(title.size(), MaxNameLength));
    for (QChar c : title) {
        if (c == u'/' || c == u'\\' || isControl(c))
            name += u'_';
        else
            name += c;
    }
    // ".." anywhere would read as a step up once the name is part of a path on some platforms.
    while (name.contains(QStringLiteral("..")))
        name.replace(QStringLiteral(".."), QStringLiteral("_"));
    if (name.size() > MaxNameLength) name.truncate(MaxNameLength);
    // Leading/trailing blanks and dots make names that file managers hide or trim.
    qsizetype b = 0, e = name.size();
    while (b < e && (name[b] == u' ' || name[b] == u'.'))
        ++b;
    while (e > b && (name[e - 1] == u' ' || name[e - 1] == u'.'))
        --e;
    name = name.mid(b, e - b);
    // A title such as "/./" turns into "_._", which has nothing readable, so the default name is
    // returned.
    bool readable = false;
    for (QChar c : name) {
        if (c != u'_' && c != u' ' && c != u'.') {
            readable = true;
            break;
        }
    }
    return readable ? name : DefaultProgName;
}

bool IsPlainFileName(const QString &name)
{
    // Any ".." is refused, not only the whole name, so "a..b" also gives false.
    if (name.isEmpty() || name.size() > 255 || name == u'.' || name.contains(QStringLiteral("..")))
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || isControl(c)) return false;
    }
    return true;
}

QString AppUrlFromPageUrl(const QString &url)
{
    const qsizetype slash = url.lastIndexOf(u'/');
    return slash < 0 ? url : url.left(slash);
}

QString ListinoFromSetting(const QString &stored)
{
    const double v = MUtil::LeadingNumber(stored);
    if (!std::isfinite(v)) return QStringLiteral("0");
    // The number as typed, without leading zeros or what follows it ("1.5" stays "1.5").
    QString text = QString::number(v, 'g', 15);
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString DefaultDataFolder(const QString &progName)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    while (base.endsWith(u'/') && base.size() > 1)
        base.chop(1);
    return base + QStringLiteral("/Quarvel/") + progName;
}

QString VersionCaption(int major, int minor, int patch)
{
    return QStringLiteral(" v. %1.%2.%3").arg(major).arg(minor).arg(patch);
}

} // namespace kx::startup
