// In-place forms of the list and field rules of MUtil (SplitToArray, GetField) for the hot paths:
// same pieces, read as views into the text, nothing allocated.
#pragma once

#include <QStringView>

#include <cstdint>

namespace kx::detail {

inline QStringView trimRightBlanks(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.first(n);
}

inline QStringView trimLeftBlanks(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.sliced(i);
}

// Cuts `text` at `separator` as SplitToArray does into a list of `capacity` entries, handing each
// piece to `f(index, piece)`. Returns the number of pieces.
template<typename F>
int16_t splitViews(QStringView text, QStringView separator, int capacity, F &&f)
{
    QStringView work = trimRightBlanks(text);
    int16_t count = 0;
    if (separator.isEmpty() || capacity <= 0)
        return 0;
    while (!work.isEmpty()) {
        qsizetype p = work.indexOf(separator);
        const bool found = p >= 0;
        if (!found)
            p = work.size();
        f(count, trimRightBlanks(work.first(p)));
        work = found ? trimLeftBlanks(work.sliced(p + separator.size())) : QStringView();
        ++count;
        if (count >= capacity)
            break;
    }
    return count;
}

// GetField: field n (from 1) of `text`, blanks removed at both ends; empty when there is none.
inline QStringView fieldView(QStringView text, QChar separator, int n)
{
    qsizetype b = 0, c = 0;
    for (int i = 1; i <= n; ++i) {
        const qsizetype found = text.indexOf(separator, b);
        c = found >= 0 ? found + 1 : text.size() + 1;
        if (i < n)
            b = c;
    }
    if (b == c)
        return {};
    return trimLeftBlanks(trimRightBlanks(text.sliced(b, c - 1 - b)));
}

} // namespace kx::detail
