#include "control/core/HoverPass.h"

#include "control/core/MCad.h"
#include "control/core/TextViews.h"
#include "control/core/ViewerState.h"

#include <algorithm>

namespace kx {

namespace {

// Every outline one pass can list: 5 hits x (the hit and up to 101 same-code zones).
constexpr int MaxListed = 5 * (MaxZones + 1);
// Room for them all as " 100*".
constexpr qsizetype HighlightCapacity = 4096;

void appendIndex(QString &list, int16_t index)
{
    char16_t buf[8];
    int len = 0;
    buf[len++] = u' ';
    char16_t digits[6];
    int nd = 0;
    int v = index;
    const bool negative = v < 0;
    if (negative) v = -v;
    do {
        digits[nd++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (negative) buf[len++] = u'-';
    while (nd > 0)
        buf[len++] = digits[--nd];
    buf[len++] = u'*';
    list.append(QStringView(buf, len));
}

bool isAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Codes equal once trailing blanks are removed and both are upper-cased.
bool sameCode(const QString &a, const QString &b)
{
    const QStringView va = detail::TrimRightBlanks(a);
    const QStringView vb = detail::TrimRightBlanks(b);
    if (isAscii(va) && isAscii(vb)) {
        if (va.size() != vb.size()) return false;
        for (qsizetype i = 0; i < va.size(); ++i) {
            if (asciiUpper(va[i].unicode()) != asciiUpper(vb[i].unicode())) return false;
        }
        return true;
    }
    // Full case mapping (one letter may become two); rare enough to allocate.
    return va.toString().toUpper() == vb.toString().toUpper();
}

// A zone was taken out of the table: the outlines already listed behind it moved down one
// place, so the list names them by their new indices. Rare (open outlines only); may allocate.
void renumberAfterRemoval(QString &list, int16_t removed)
{
    QString out;
    out.reserve(std::max(list.capacity(), HighlightCapacity));
    QStringView rest(list);
    while (!rest.isEmpty()) {
        const qsizetype star = rest.indexOf(u'*');
        const QStringView piece = star < 0 ? rest : rest.first(star);
        rest = star < 0 ? QStringView() : rest.sliced(star + 1);
        const auto index = MUtil::ToInt16(MUtil::LeadingNumber(piece));
        if (!index || *index == removed) continue;
        appendIndex(out, *index > removed ? int16_t(*index - 1) : *index);
    }
    list.swap(out);
}

} // namespace

void HoverState::reset()
{
    HighlightList.truncate(0);
}

void PointerMove(HoverState &state, ZoneTable &table, float X, float Y, HoverSink &sink)
{
    if (X == state.LastPointerX && Y == state.LastPointerY) return;
    state.LastPointerX = X;
    state.LastPointerY = Y;

    if (state.HighlightList.capacity() < HighlightCapacity)
        state.HighlightList.reserve(HighlightCapacity);

    // Take off the outlines of the previous pass, all of them: a list cut after 101 pieces would
    // leave the outlines of a second or later hit on the drawing.
    detail::splitViews(state.HighlightList, u"*", MaxListed, [&](int16_t, QStringView piece) {
        const auto index = MUtil::ToInt16(MUtil::LeadingNumber(piece));
        if (index) sink.drawZone(*index, EraseColour);
    });
    state.HighlightList.truncate(0);

    // Only records below ZoneCount are zones. DrawZone takes an open outline out of the table;
    // such a zone is neither listed nor kept in the list, and the record that moves into its
    // place is examined in turn.
    const ZonePoint pointer{X, Y};
    int row = 0;
    int16_t k = 0;
    while (k < std::min<int16_t>(table.ZoneCount, MaxZones)) {
        const int vertices = std::clamp(int(table.Zones[k].PointCount) - 1, -1, int(MaxZones));
        if (!MCad::IsPointInZone(pointer, table.Zones[k], int16_t(vertices))) {
            ++k;
            continue;
        }
        const QRgb colour = HighlightColours[row + 1];
        int16_t before = table.ZoneCount;
        sink.drawZone(k, colour);
        if (table.ZoneCount < before) {
            renumberAfterRemoval(state.HighlightList, k);
            continue;
        }
        appendIndex(state.HighlightList, k);

        for (int16_t j = 0; j < std::min<int16_t>(table.ZoneCount, MaxZones); ++j) {
            if (j == k || !sameCode(table.Zones[j].Code, table.Zones[k].Code)) continue;
            before = table.ZoneCount;
            sink.drawZone(j, colour);
            if (table.ZoneCount < before) {
                renumberAfterRemoval(state.HighlightList, j);
                if (j < k) --k;
                --j;
                continue;
            }
            appendIndex(state.HighlightList, j);
        }
        const HotZone &hit = table.Zones[k];
        sink.setRow(row, colour, hit.Code, hit.Description, hit.Price);
        if (++row == 5) break;
        ++k;
    }
    for (; row < 5; ++row)
        sink.clearRow(row);
}

QString FormatPrice(MUtil::Currency price, const QLocale &locale)
{
    // Whole hundredths, halves to the even neighbour, in integers so no digit is lost.
    const int64_t t = price.tenThousandths;
    const bool negative = t < 0;
    const uint64_t a = negative ? uint64_t(0) - uint64_t(t) : uint64_t(t);
    uint64_t hundredths = a / 100;
    const uint64_t rest = a % 100;
    if (rest > 50 || (rest == 50 && (hundredths & 1))) ++hundredths;
    const uint64_t whole = hundredths / 100;
    const uint64_t cents = hundredths % 100;

    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text;
    if (negative && hundredths != 0) text += locale.negativeSign();
    text += grouped.toString(qulonglong(whole));
    text += locale.decimalPoint();
    if (cents < 10) text += locale.zeroDigit();
    text += grouped.toString(qulonglong(cents));
    return text;
}

} // namespace kx
