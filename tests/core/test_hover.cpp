// The pointer-move pass with a recording sink, and the price format.
#include "QtPrint.h"
#include "control/core/HoverPass.h"
#include "control/core/ViewerState.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

using namespace kx;

namespace {

// Behaves like the widget's sink: DrawZone's decision is taken on the same table.
class RecordingSink : public HoverSink
{
public:
    // Fixture declares table before sink, so the table this reference binds to is already built.
    explicit RecordingSink(ZoneTable &t) : table(t) {}

    // DrawZoneStep may remove a zone from the table, as the open-outline test shows, so the
    // outcome is recorded as either draw or skip.
    void drawZone(int16_t index, QRgb colour) override
    {
        if (DrawZoneStep(table, index) == DrawZoneOutcome::Draw)
            events << QStringLiteral("draw %1 %2").arg(index).arg(name(colour));
        else
            events << QStringLiteral("skip %1").arg(index);
    }
    // The price is recorded as its raw ten-thousandths, for example 125000 for 12.50.
    void setRow(int row, QRgb colour, const QString &code, const QString &description,
                MUtil::Currency price) override
    {
        events << QStringLiteral("row %1 %2 %3|%4|%5")
                      .arg(row)
                      .arg(name(colour), code, description)
                      .arg(price.tenThousandths);
    }
    void clearRow(int row) override { events << QStringLiteral("clear %1").arg(row); }

    // Only HighlightColours[1] to [10] are mapped, to c1 to c10, and EraseColour is mapped to
    // white. Any other colour shows as "?".
    static QString name(QRgb c)
    {
        if (c == EraseColour) return QStringLiteral("white");
        for (int i = 1; i <= 10; ++i)
            if (HighlightColours[i] == c) return QStringLiteral("c%1").arg(i);
        return QStringLiteral("?");
    }

    ZoneTable &table;
    QStringList events;
};

// A closed square zone text of side `s` at (x, y).
QString square(int x, int y, int s, const QString &code = QString())
{
    // The arguments fill in x, y, x + s and y + s in that order. A null code appends nothing,
    // which is how zones without a code are built.
    QString t =
        QStringLiteral("5,%1;%2,%3;%2,%3;%4,%1;%4,%1;%2").arg(x).arg(y).arg(x + s).arg(y + s);
    if (!code.isNull()) t += u',' + code;
    return t;
}

struct Fixture
{
    explicit Fixture(const QStringList &zones)
    {
        // The zone texts are joined with '|', the same separator passed to LoadZones, with ',' as
        // the field separator.
        LoadZones(table, zones.join(u'|'), QStringLiteral("|"), u',');
    }
    QStringList move(float x, float y)
    {
        // Clearing first means each call returns only the events of its own pass.
        sink.events.clear();
        PointerMove(state, table, x, y, sink);
        return sink.events;
    }
    ZoneTable table;
    HoverState state;
    RecordingSink sink{table};
};

// Five rows exist, so clears(2) yields clear 2, clear 3 and clear 4.
QStringList clears(int from)
{
    QStringList l;
    for (int r = from; r < 5; ++r)
        l << QStringLiteral("clear %1").arg(r);
    return l;
}

} // namespace

TEST(Hover, SamePositionChangesNothing)
{
    Fixture f({square(0, 0, 100, QStringLiteral("A"))});
    // Moving to (0, 0) before any other move produces no events.
    EXPECT_TRUE(f.move(0, 0).isEmpty()) << "the start position counts as the last one";
    EXPECT_FALSE(f.move(50, 50).isEmpty());
    const QString list = f.state.HighlightList;
    EXPECT_TRUE(f.move(50, 50).isEmpty());
    EXPECT_EQ(f.state.HighlightList, list);
}

TEST(Hover, OverlappingZonesFillRowsInZoneOrder)
{
    // (75, 75) lies inside A and B but not X. Hits take colours c1, c2 and rows 0, 1 in zone
    // order, and rows 2 to 4 are cleared.
    Fixture f({square(0, 0, 100, QStringLiteral("A")), square(500, 500, 10, QStringLiteral("X")),
               square(50, 50, 100, QStringLiteral("B"))});
    f.table.Zones[0].Description = QStringLiteral("Vite");
    f.table.Zones[0].Price = MUtil::Currency{125000};
    EXPECT_EQ(f.move(75, 75),
              QStringList({"draw 0 c1", "row 0 c1 A|Vite|125000", "draw 2 c2", "row 1 c2 B||0"}) +
                  clears(2));
    // Each outline drawn adds " index*", and these entries are what the next pass erases.
    EXPECT_EQ(f.state.HighlightList, QStringLiteral(" 0* 2*"));

    // The next pass first takes those outlines off, in their order.
    EXPECT_EQ(f.move(505, 505),
              QStringList({"draw 0 white", "draw 2 white", "draw 1 c1", "row 0 c1 X||0"}) +
                  clears(1));
    // Off every zone: erase and empty every row.
    EXPECT_EQ(f.move(1900, 1900), QStringList({"draw 1 white"}) + clears(0));
    // With the list empty, the next pass has nothing to erase.
    EXPECT_EQ(f.state.HighlightList, QString());
}

TEST(Hover, AtMostFiveRows)
{
    QStringList zones;
    // Six stacked zones Z0 to Z5 under the pointer, then zone 6 (code z5) and zone 7 (code z1) far
    // away.
    for (int i = 0; i < 6; ++i)
        zones << square(0, 0, 100, QStringLiteral("Z%1").arg(i));
    zones << square(900, 900, 10, QStringLiteral("z5")); // shares the sixth zone's code
    zones << square(900, 900, 10, QStringLiteral("z1"));
    Fixture f(zones);
    // Only the first five hits get rows. Z5 is neither listed nor outlined, so zone 6, which
    // matches only Z5's code, is never drawn. Zone 7 matches Z1 regardless of case and is drawn in
    // c2 right after zone 1.
    const QStringList ev = f.move(50, 50);
    EXPECT_EQ(ev.filter(QStringLiteral("row ")).size(), 5);
    EXPECT_FALSE(ev.contains(QStringLiteral("draw 5 c5")) || ev.join(u' ').contains(u"draw 5"))
        << "the sixth hit is neither listed nor outlined";
    EXPECT_FALSE(ev.join(u' ').contains(u"draw 6"));
    EXPECT_TRUE(ev.contains(QStringLiteral("draw 7 c2"))) << "same code as row 1";
    EXPECT_EQ(f.state.HighlightList, QStringLiteral(" 0* 1* 7* 2* 3* 4*"));
    EXPECT_TRUE(ev.filter(QStringLiteral("clear")).isEmpty());
}

TEST(Hover, EveryOutlineOfTheLastPassIsErasedBeyondAHundredAndOne)
{
    // Two hits on a part that occurs 60 times, then one on a part that occurs 41 times: 161
    // outlines are listed, and all of them come off at the next move.
    QStringList zones;
    // Zones 0 to 59 have code A and zones 60 to 100 have code B. Only zones 0, 1 and 60 sit under
    // the pointer, and the rest form a grid from (500, 500). Hits on zones 0 and 1 each outline
    // all 60 A zones, and the hit on zone 60 outlines the 41 B zones: 161 entries.
    for (int i = 0; i < 101; ++i) {
        const bool under = i == 0 || i == 1 || i == 60;
        zones << square(under ? 0 : 500 + (i % 10) * 100, under ? 0 : 500 + (i / 10) * 100, 50,
                        i < 60 ? QStringLiteral("A") : QStringLiteral("B"));
    }
    Fixture f(zones);
    f.move(25, 25);
    ASSERT_EQ(f.state.HighlightList.count(u'*'), 161);
    // Repeats are erased again, giving 161 erase events spread over 101 distinct zones.
    const QStringList erased = f.move(1990, 1990).filter(QStringLiteral(" white"));
    QSet<QString> distinct(erased.begin(), erased.end());
    EXPECT_EQ(erased.size(), 161);
    EXPECT_EQ(distinct.size(), 101) << "every zone's outline is taken off";
}

TEST(Hover, SameCodeRules)
{
    struct Case
    {
        const char *name;
        QStringList zones;
        float x, y;
        QStringList events;
        const char *list;
        // An optional hook that edits the table after loading and before the move.
        void (*edit)(ZoneTable &) = nullptr;
    };
    // The expected events show matching that ignores case, including straße matching STRASSE, and
    // ignores trailing blanks. When two same-code zones are both hit, each hit outlines the group
    // again in the next colour, starting with itself.
    const Case cases[] = {
        {"case differs",
         {square(0, 0, 100, "abc"), square(300, 0, 10, "x"), square(300, 0, 10, "y"),
          square(300, 0, 10, "z"), square(500, 0, 10, "ABC")},
         50,
         50,
         QStringList({"draw 0 c1", "draw 4 c1", "row 0 c1 abc||0"}) + clears(1),
         " 0* 4*"},
        {"trailing blank ignored",
         {square(0, 0, 100, "K-1"), square(500, 0, 10, "k-1")},
         50,
         50,
         QStringList({"draw 0 c1", "draw 1 c1", "row 0 c1 K-1 ||0"}) + clears(1),
         " 0* 1*",
         [](ZoneTable &t) { t.Zones[0].Code = QStringLiteral("K-1 "); }},
        {"leading blank counts",
         {square(0, 0, 100, "K"), square(500, 0, 10, "x K")},
         50,
         50,
         QStringList({"draw 0 c1", "row 0 c1 K||0"}) + clears(1),
         " 0*"},
        {"no code matches no code",
         {square(0, 0, 100), square(500, 0, 10, "Q"), square(700, 0, 10)},
         50,
         50,
         QStringList({"draw 0 c1", "draw 2 c1", "row 0 c1 ||0"}) + clears(1),
         " 0* 2*"},
        {"both same-code zones hit",
         {square(0, 0, 100, "P"), square(0, 0, 100, "p")},
         50,
         50,
         QStringList({"draw 0 c1", "draw 1 c1", "row 0 c1 P||0", "draw 1 c2", "draw 0 c2",
                      "row 1 c2 p||0"}) +
             clears(2),
         " 0* 1* 1* 0*"},
        {"non-ASCII letters",
         {square(0, 0, 100, QString::fromUtf8("straße")), square(500, 0, 10, "STRASSE")},
         50,
         50,
         QStringList({"draw 0 c1", "draw 1 c1", QString::fromUtf8("row 0 c1 straße||0")}) +
             clears(1),
         " 0* 1*"},
    };
    for (const Case &c : cases) {
        Fixture f(c.zones);
        if (c.edit) c.edit(f.table);
        EXPECT_EQ(f.move(c.x, c.y), c.events) << c.name;
        EXPECT_EQ(f.state.HighlightList, QString::fromUtf8(c.list)) << c.name;
    }
}

TEST(Hover, OpenOutlinesAreTakenOutAndNeverListed)
{
    // Zone 0 is not closed: DrawZone takes it out; the zone that moves into its place is tested
    // in turn, and no record past the new count (the stale copy of C) is listed.
    const QString open = QStringLiteral("5,0;0,100;0,100;100,0;100,0;1,OPEN");
    Fixture f(
        {open, square(0, 0, 100, QStringLiteral("B")), square(0, 0, 100, QStringLiteral("C"))});
    EXPECT_EQ(f.move(50, 50),
              QStringList({"skip 0", "draw 0 c1", "row 0 c1 B||0", "draw 1 c2", "row 1 c2 C||0"}) +
                  clears(2));
    EXPECT_EQ(f.table.ZoneCount, 2);
    EXPECT_EQ(f.state.HighlightList, QStringLiteral(" 0* 1*"));

    // An open zone sharing the hit zone's code, standing before it: removed while the same-code
    // zones are outlined; the hit zone's row still shows the hit zone.
    const QString openSame = QStringLiteral("5,500;500,600;500,600;600,500;600,500;501,S");
    Fixture g({openSame, square(900, 900, 10, QStringLiteral("T")),
               square(0, 0, 100, QStringLiteral("S")), square(700, 700, 10, QStringLiteral("s"))});
    // S is hit at index 2 and outlined in c1. The same-code pass then reaches the open zone 0,
    // removes it and shifts the rest down, so s, now at index 2, is drawn next.
    EXPECT_EQ(g.move(50, 50),
              QStringList({"draw 2 c1", "skip 0", "draw 2 c1", "row 0 c1 S||0"}) + clears(1))
        << "after the removal the hit zone sits at 1 and its twin at 2";
    EXPECT_EQ(g.table.ZoneCount, 3);
    EXPECT_EQ(g.state.HighlightList, QStringLiteral(" 1* 2*"))
        << "the list follows the records that moved down";
    // The erasure uses the shifted indices 1 and 2, and T is now at index 0.
    EXPECT_EQ(g.move(905, 905),
              QStringList({"draw 1 white", "draw 2 white", "draw 0 c1", "row 0 c1 T||0"}) +
                  clears(1));
}

TEST(Hover, ResetForgetsOutlinesOfTheEarlierDrawing)
{
    Fixture f({square(0, 0, 100, QStringLiteral("A"))});
    f.move(50, 50);
    ASSERT_EQ(f.state.HighlightList, QStringLiteral(" 0*"));
    // Emptying the list keeps the next pass from erasing outlines that belonged to an earlier
    // drawing.
    f.state.reset();
    EXPECT_EQ(f.state.HighlightList, QString());
    EXPECT_EQ(f.move(60, 60), QStringList({"draw 0 c1", "row 0 c1 A||0"}) + clears(1))
        << "nothing is erased after a reset";
}

TEST(Hover, PriceFormat)
{
    struct Case
    {
        int64_t tenThousandths;
        const char *en;
        const char *it;
    };
    // Ten-thousandths are rounded to hundredths half to even: 1250 is 0.125, which gives 0.12, and
    // 150 is 0.015, which gives 0.02. -40 rounds to 0.00 with no sign. INT64_MIN, one larger in
    // magnitude than INT64_MAX, still gives .58.
    const Case cases[] = {
        {0, "0.00", "0,00"},
        {125000, "12.50", "12,50"},
        {12345678912, "1,234,567.89", "1.234.567,89"},
        {1250, "0.12", "0,12"}, // half to even
        {1350, "0.14", "0,14"},
        {1351, "0.14", "0,14"},
        {1249, "0.12", "0,12"},
        {50, "0.00", "0,00"},
        {150, "0.02", "0,02"},
        {9990000, "999.00", "999,00"},
        {10000000, "1,000.00", "1.000,00"},
        {-12345000, "-1,234.50", "-1.234,50"},
        {-40, "0.00", "0,00"},
        {INT64_MAX, "922,337,203,685,477.58", "922.337.203.685.477,58"},
        {INT64_MIN, "-922,337,203,685,477.58", "-922.337.203.685.477,58"},
    };
    // Two locales check both the group separator and the decimal separator.
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale it(QLocale::Italian, QLocale::Italy);
    for (const Case &c : cases) {
        EXPECT_EQ(FormatPrice(MUtil::Currency{c.tenThousandths}, en), QString::fromUtf8(c.en))
            << c.tenThousandths;
        EXPECT_EQ(FormatPrice(MUtil::Currency{c.tenThousandths}, it), QString::fromUtf8(c.it))
            << c.tenThousandths;
    }
    // The C locale leaves groups out of plain numbers; the pattern keeps them.
    EXPECT_EQ(FormatPrice(MUtil::Currency{12345678912}, QLocale::c()),
              QStringLiteral("1,234,567.89"));
}
