// In-place forms of the list and field rules of MUtil (SplitToArray, GetField) for the hot paths:
// same pieces, read as views into the text, nothing allocated.
#pragma once

#include "util/Blanks.h"
#include "util/MUtil.h"

#include <QStringView>

#include <cstdint>

namespace kx::detail {

using MUtil::TrimLeftBlanks;
using MUtil::TrimRightBlanks;

// Cuts `text` at `separator` as SplitToArray does into a list of `capacity` entries, handing each
// piece to `f(index, piece)`. Returns the number of pieces.
template <typename F>
int16_t splitViews(QStringView text, QStringView separator, int capacity, F &&f)
{
    QStringView work = TrimRightBlanks(text);
    int16_t count = 0;
    if (separator.isEmpty() || capacity <= 0) return 0;
    while (!work.isEmpty()) {
        qsizetype p = work.indexOf(separator);
        const bool found = p >= 0;
        if (!found) p = work.size();
        f(count, TrimRightBlanks(work.first(p)));
        work = found ? TrimLeftBlanks(work.sliced(p + separator.size())) : QStringView();
        ++count;
        if (count >= capacity) break;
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
        if (i < n) b = c;
    }
    if (b == c) return {};
    return TrimLeftBlanks(TrimRightBlanks(text.sliced(b, c - 1 - b)));
}

// MUtil::LeadingNumber with a quick path for the plain decimals that zone texts are made of
// ("-12.375": a sign, at most 15 digits, nothing after them). The quotient of two exact doubles
// is rounded once, so the value equals the full reader's; anything else goes to the full reader.
inline double leadingNumberFast(QStringView s)
{
    static constexpr double pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qsizetype i = 0;
    const qsizetype n = s.size();
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    int64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15) return MUtil::LeadingNumber(s);
            mantissa = mantissa * 10 + (c - u'0');
            if (point) ++fraction;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return MUtil::LeadingNumber(s);
        }
    }
    if (digits == 0) return MUtil::LeadingNumber(s);
    const double v = double(mantissa) / pow10[fraction];
    return negative ? -v : v;
}

} // namespace kx::detail
