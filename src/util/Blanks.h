// Blanks (spaces only, as the catalogue's list and field rules count them) at the ends of a text.
#pragma once

#include <QStringView>

namespace MUtil {

inline QStringView TrimRightBlanks(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.first(n);
}

inline QStringView TrimLeftBlanks(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.sliced(i);
}

} // namespace MUtil
