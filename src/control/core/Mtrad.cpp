#include "control/core/Mtrad.h"

#include "control/core/Library.h"
#include "util/MUtil.h"

namespace kx::Mtrad {

QString Translate(const QString &key, const QString &def)
{
    return MUtil::ReadIniValue(lib().LanguageSection, key, def);
}

} // namespace kx::Mtrad
