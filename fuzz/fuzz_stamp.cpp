// The "FILEINFO" time-stamp reader over any answer markup: it gives a stamp exactly when the 14
// characters behind "<DATI>" are ASCII digits forming a real calendar date and clock time, and
// then with those fields unchanged. Checked against a plain reading that knows nothing of QDate.
#include "FuzzSupport.h"
#include "control/link/xHttp.h"

namespace {

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

struct Fields
{
    int y, mo, d, h, mi, s;
};

// The stamp the rule describes, or false.
bool plainStamp(const QString &markup, Fields *f)
{
    if (markup.size() < 6 + 14) return false;
    int digits[14];
    for (int i = 0; i < 14; ++i) {
        const char16_t c = markup.at(6 + i).unicode();
        if (c < u'0' || c > u'9') return false;
        digits[i] = c - u'0';
    }
    auto num = [&](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i)
            v = v * 10 + digits[i];
        return v;
    };
    *f = {num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)};
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f->y < 1 || f->mo < 1 || f->mo > 12 || f->d < 1) return false; // there is no year 0
    const int last = days[f->mo - 1] + (f->mo == 2 && leap(f->y) ? 1 : 0);
    return f->d <= last && f->h < 24 && f->mi < 60 && f->s < 60;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the reading of the rest: UTF-8 (what the server sends) or any UTF-16,
    // lone surrogates and digits from other scripts included.
    if (size == 0) return 0;
    const QString markup = (data[0] & 1) ? kxfuzz::utf16(data + 1, size - 1)
                                         : QString::fromUtf8(kxfuzz::bytes(data + 1, size - 1));
    Fields f{};
    const bool expected = plainStamp(markup, &f);
    const std::optional<QDateTime> got = xHttp::StampOfMarkup(markup);
    KX_FUZZ_CHECK(got.has_value() == expected);
    if (got) {
        KX_FUZZ_CHECK(got->isValid());
        const QDate d = got->date();
        const QTime t = got->time();
        KX_FUZZ_CHECK(d.year() == f.y && d.month() == f.mo && d.day() == f.d);
        KX_FUZZ_CHECK(t.hour() == f.h && t.minute() == f.mi && t.second() == f.s && t.msec() == 0);
    }
    return 0;
}
