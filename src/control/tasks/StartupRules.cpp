#include "control/tasks/StartupRules.h"

#include "util/MUtil.h"

#include <cmath>

namespace kx::tasks {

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

QString VersionCaption(int major, int minor, int patch)
{
    return QStringLiteral(" v. %1.%2.%3").arg(major).arg(minor).arg(patch);
}

} // namespace kx::tasks
