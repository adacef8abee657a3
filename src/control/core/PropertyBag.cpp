/*
 * Keeps only values that differ from their defaults, so read falls back to the same default that
 * write compares against.
 */
#include "control/core/PropertyBag.h"

namespace kx {

QVariant PropertyBag::read(const QString &name, const QVariant &def) const
{
    const auto it = mValues.constFind(name);
    return it == mValues.constEnd() ? def : it.value();
}

void PropertyBag::write(const QString &name, const QVariant &value, const QVariant &def)
{
    if (value == def)
        mValues.remove(name);
    else
        mValues.insert(name, value);
}

} // namespace kx
