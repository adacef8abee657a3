// MEMO parsing into the zone table, table limits, DrawZone's removal rule and the price match.
#include "QtPrint.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kx;

namespace {

// Uses "|" between zones and the given separator between fields, and returns the code list.
QString load(ZoneTable &t, const QString &memo, QChar sep = u',')
{
    return LoadZones(t, memo, QStringLiteral("|"), sep);
}

// Copies only the first PointCount points. The max with 0 guards the case where PointCount is
// negative, as in the "-1" memo.
std::vector<ZonePoint> pointsOf(const HotZone &z)
{
    return std::vector<ZonePoint>(z.Points.begin(),
                                  z.Points.begin() + std::max<int>(0, z.PointCount));
}

// Builds a zone with the given number of points plus an optional code. For example, zoneText(2,
// "C") gives "2,0;1,1;2,C".
QString zoneText(int points, const QString &code)
{
    QString s = QString::number(points);
    for (int i = 0; i < points; ++i)
        s += QStringLiteral(",%1;%2").arg(i).arg(i + 1);
    if (!code.isEmpty()) s += u',' + code;
    return s;
}

} // namespace

TEST(Zones, ReadingRules)
{
    const std::vector<ZonePoint> rect{{100, 100}, {300, 100}, {300, 250}, {100, 250}, {100, 100}};
    struct Case
    {
        const char *memo;
        QChar sep;
        int zoneCount;
        int pointCount; // of zone 0
        std::vector<ZonePoint> points;
        const char *code;
        const char *codes;
    };
    // A memo is a count, then x;y points, then an optional code, and the last extra field is taken
    // as the code. A fractional count rounds half to even, so 4.5 becomes 4 and 5.5 becomes 6.
    // Points the memo lacks, or numbers that cannot be read, become 0. Every code in the returned
    // list is followed by ";".
    const Case cases[] = {
        {"5,100;100,300;100,300;250,100;250,100;100,A-123", u',', 1, 5, rect, "A-123", "A-123;"},
        {"5,100;100,300;100,300;250,100;250,100;100", u',', 1, 5, rect, "", ""},
        {"3,1;1,2;2,1;1,X,Y", u',', 1, 3, {{1, 1}, {2, 2}, {1, 1}}, "Y", "Y;"},
        {"3, 1 ; 1 ,2;2, 1;1", u',', 1, 3, {{1, 1}, {2, 2}, {1, 1}}, "", ""},
        {"1,12.5;7", u',', 1, 1, {{12.5f, 7}}, "", ""},
        {"2,12,5;7", u',', 1, 2, {{12, 0}, {5, 7}}, "", ""},
        {"4.5,1;1,2;2,3;3,4;4,5;5", u',', 1, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, "5;5", "5;5;"},
        {"5.5,1;1", u',', 1, 6, {{1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, "", ""},
        {"", u',', 0, 0, {}, "", ""},
        {"   ", u',', 0, 0, {}, "", ""},
        {"3/1.5;2/ 2 ; 1 /1;0/K 9 ", u'/', 1, 3, {{1.5f, 2}, {2, 1}, {1, 0}}, "K 9", "K 9;"},
        {"-1", u',', 1, -1, {}, "-1", "-1;"},
        {"3,1;1,abc;2,;", u',', 1, 3, {{1, 1}, {0, 2}, {0, 0}}, "", ""},
    };
    for (const Case &c : cases) {
        ZoneTable t;
        const QString codes = load(t, QString::fromUtf8(c.memo), c.sep);
        SCOPED_TRACE(c.memo);
        EXPECT_EQ(t.ZoneCount, c.zoneCount);
        EXPECT_EQ(codes, QString::fromUtf8(c.codes));
        // An empty or blank memo gives no zone to inspect.
        if (c.zoneCount == 0) continue;
        EXPECT_EQ(t.Zones[0].PointCount, c.pointCount);
        EXPECT_EQ(pointsOf(t.Zones[0]), c.points);
        EXPECT_EQ(t.Zones[0].Code, QString::fromUtf8(c.code));
        // Description and price stay empty until ApplyZonePrices fills them.
        EXPECT_TRUE(t.Zones[0].Description.isEmpty());
        EXPECT_EQ(t.Zones[0].Price, MUtil::Currency{});
    }
}

TEST(Zones, CodeListKeepsZoneOrderAndDuplicates)
{
    ZoneTable t;
    const QString codes =
        load(t, QStringLiteral("3,0;0,1;1,0;0,B|3,0;0,1;1,0;0|3,0;0,1;1,0;0,A| 3,0;0,1;1,0;0,B"));
    EXPECT_EQ(t.ZoneCount, 4);
    // The zone with no code adds nothing to the list, and the duplicate B keeps its place. The
    // blank before the fourth zone is tolerated.
    EXPECT_EQ(codes, QStringLiteral("B;A;B;"));
    EXPECT_EQ(t.Zones[1].Code, QString());
    EXPECT_EQ(t.Zones[3].Code, QStringLiteral("B"));
}

TEST(Zones, TextBeyondTheTableIsCut)
{
    // 300 zones: only 101 fit.
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << zoneText(3, QStringLiteral("C%1").arg(i));
    ZoneTable t;
    QString codes = load(t, many.join(u'|'));
    // The table holds 101 zones, so zones C101 to C299 are dropped from both the table and the
    // code list.
    EXPECT_EQ(t.ZoneCount, 101);
    EXPECT_EQ(t.Zones[100].Code, QStringLiteral("C100"));
    EXPECT_TRUE(codes.endsWith(QStringLiteral("C100;")));
    EXPECT_EQ(codes.count(u';'), 101);

    // 150 points announced and present: 100 tokens of points fit, no room for a code.
    load(t, zoneText(150, QStringLiteral("Z")));
    // Only 100 point tokens fit: the count is cut to 100 and there is no room left for a code.
    EXPECT_EQ(t.Zones[0].PointCount, 100);
    EXPECT_EQ(t.Zones[0].Points[99], (ZonePoint{99, 100}));
    EXPECT_EQ(t.Zones[0].Points[100], (ZonePoint{0, 0})) << "the last slot is never written";
    EXPECT_EQ(t.Zones[0].Code, QString());

    // 99 points leave room for the code; 100 do not.
    load(t, zoneText(99, QStringLiteral("Z")));
    EXPECT_EQ(t.Zones[0].PointCount, 99);
    EXPECT_EQ(t.Zones[0].Code, QStringLiteral("Z"));
    // With exactly 100 points there is no room left for the code.
    load(t, zoneText(100, QStringLiteral("Z")));
    EXPECT_EQ(t.Zones[0].PointCount, 100);
    EXPECT_EQ(t.Zones[0].Code, QString());
}

TEST(Zones, ReadingStopsAtANumberThatDoesNotFit)
{
    ZoneTable t;
    // The count 40000 cannot be read, so parsing stops there and the code list comes back empty.
    // The table still reports 3 zones, and the third has no code.
    const QString codes = load(t, QStringLiteral("3,1;1,2;2,1;1,A|40000,1;1,B|3,1;1,2;2,1;1,C"));
    EXPECT_EQ(codes, QString()) << "no price lookup after a failure";
    EXPECT_EQ(t.ZoneCount, 3);
    EXPECT_EQ(t.Zones[0].Code, QStringLiteral("A")) << "what was read stays";
    EXPECT_EQ(t.Zones[2].Code, QString());

    // A point value of 1e300 also stops the reading before the code.
    load(t, QStringLiteral("2,1e300;1,2;2,Q"));
    EXPECT_EQ(t.Zones[0].Code, QString());

    // A second load starts from a clean table.
    load(t, QStringLiteral("3,1;1,2;2,1;1,A"));
    EXPECT_EQ(t.ZoneCount, 1);
    // A new load clears earlier data, so slot 1 no longer has the points loaded before.
    EXPECT_EQ(t.Zones[1].PointCount, 0);
}

TEST(Zones, DrawZoneDrawsClosedOutlinesAndRemovesOpenOnes)
{
    ZoneTable t;
    // Zone A is closed because its first point equals its last. Zone B ends at 1;1 instead of 0;0,
    // so it is open.
    load(t, QStringLiteral("4,0;0,9;0,9;9,0;0,A|4,0;0,9;0,9;9,1;1,B|4,5;5,6;6,7;7,5;5,C"));
    ASSERT_EQ(t.ZoneCount, 3);
    EXPECT_EQ(DrawZoneStep(t, 0), DrawZoneOutcome::Draw);
    // Removing zone B shifts the later zones down one place and lowers the count.
    EXPECT_EQ(DrawZoneStep(t, 1), DrawZoneOutcome::Removed);
    EXPECT_EQ(t.ZoneCount, 2);
    EXPECT_EQ(t.Zones[0].Code, QStringLiteral("A"));
    EXPECT_EQ(t.Zones[1].Code, QStringLiteral("C"));
    EXPECT_EQ(t.Zones[2].Code, QString()) << "old last place loses its code";
    EXPECT_EQ(t.Zones[2].PointCount, 4) << "and keeps its points";
    EXPECT_EQ(t.Zones[2].Points[0], (ZonePoint{5, 5}));
    // The stale record beyond the count still draws: the rule looks only at its points.
    EXPECT_EQ(DrawZoneStep(t, 2), DrawZoneOutcome::Draw);

    struct Case
    {
        const char *memo;
        DrawZoneOutcome outcome;
        int countAfter;
    };
    // A zone with fewer than three points is removed even if it is closed. A count of 0 or below
    // does nothing. Points are compared exactly, so 0.5 against 0 counts as open.
    const Case cases[] = {
        {"2,0;0,0;0|3,0;0,1;1,0;0", DrawZoneOutcome::Removed, 1},
        {"1,0;0|3,0;0,1;1,0;0", DrawZoneOutcome::Removed, 1},
        {"0|3,0;0,1;1,0;0", DrawZoneOutcome::Nothing, 2},
        {"-3|3,0;0,1;1,0;0", DrawZoneOutcome::Nothing, 2},
        {"3,0;0,1;1,0;0.5|3,0;0,1;1,0;0", DrawZoneOutcome::Removed, 1},
    };
    for (const Case &c : cases) {
        load(t, QString::fromUtf8(c.memo));
        EXPECT_EQ(DrawZoneStep(t, 0), c.outcome) << c.memo;
        EXPECT_EQ(t.ZoneCount, c.countAfter) << c.memo;
    }

    // Indices outside the table or the count.
    load(t, QStringLiteral("2,0;0,1;1"));
    // 101 is one past the last slot of the table, so it counts as outside, as do -1 and 5000.
    for (int16_t i : {int16_t(-1), int16_t(101), int16_t(5000)})
        EXPECT_EQ(DrawZoneStep(t, i), DrawZoneOutcome::Nothing) << i;
    // A slot past the count is never removed, even though it has points.
    t.Zones[50].PointCount = 2;
    EXPECT_EQ(DrawZoneStep(t, 50), DrawZoneOutcome::Nothing) << "no removal past the count";
    EXPECT_EQ(t.ZoneCount, 1);
    t.ZoneCount = 0;
    EXPECT_EQ(DrawZoneStep(t, 0), DrawZoneOutcome::Nothing);
}

// Removing index 100, the last slot of a full table, clears its code. Removing index 0 then shifts
// every later zone down one place.
TEST(Zones, RemovingTheLastZoneOfAFullTable)
{
    QStringList many;
    for (int i = 0; i < 101; ++i)
        many << QStringLiteral("2,0;0,1;1,C%1").arg(i);
    ZoneTable t;
    load(t, many.join(u'|'));
    ASSERT_EQ(t.ZoneCount, 101);
    EXPECT_EQ(DrawZoneStep(t, 100), DrawZoneOutcome::Removed);
    EXPECT_EQ(t.ZoneCount, 100);
    EXPECT_EQ(t.Zones[100].Code, QString());
    EXPECT_EQ(DrawZoneStep(t, 0), DrawZoneOutcome::Removed);
    EXPECT_EQ(t.Zones[0].Code, QStringLiteral("C1"));
    EXPECT_EQ(t.Zones[98].Code, QStringLiteral("C99"));
    EXPECT_EQ(t.ZoneCount, 99);
}

TEST(Zones, PricesMatchCodesWithoutRegardToCase)
{
    ZoneTable t;
    load(t, QStringLiteral("2,0;0,1;1,a-1|2,0;0,1;1,B|2,0;0,1;1,C|2,0;0,1;1,D|2,0;0,1;1,E|"
                           "2,0;0,1;1,F|2,0;0,1;1|2,0;0,1;1,G"));
    xmlRecordset rows;
    // Codes match without regard to case, and the first matching row wins, so zone B gets Dado
    // rather than the second B row. The code "E " with a trailing blank does not match E.
    rows.Carica(QStringLiteral("<DATI>"
                               "<R><COD>A-1</COD><DES>Vite</DES><PR>12,50</PR></R>"
                               "<R><COD>b</COD><DES>Dado</DES><PR>1.234,56</PR></R>"
                               "<R><COD>B</COD><DES>second B</DES><PR>99</PR></R>"
                               "<R><COD>C</COD><DES>Rondella</DES><PR></PR></R>"
                               "<R><COD>D</COD><DES>x</DES><PR>n/d</PR></R>"
                               "<R><COD>E </COD><DES>trailing blank</DES><PR>5</PR></R>"
                               "<R><COD>F</COD><DES>tiny</DES><PR>0.00005</PR></R>"
                               "</DATI>"));
    EXPECT_TRUE(ApplyZonePrices(t, rows));
    struct Expect
    {
        int zone;
        const char *description;
        int64_t tenThousandths;
    };
    // Prices are stored in ten-thousandths: "12,50" gives 125000 and "1.234,56" gives 12340. An
    // empty price, "n/d" and 0.00005 all give 0. Zone 6 has no code and G has no row, so both stay
    // empty.
    const Expect expected[] = {
        {0, "Vite", 125000}, {1, "Dado", 12340}, {2, "Rondella", 0}, {3, "x", 0},
        {4, "", 0},          {5, "tiny", 0},     {6, "", 0},         {7, "", 0},
    };
    for (const Expect &e : expected) {
        EXPECT_EQ(t.Zones[e.zone].Description, QString::fromUtf8(e.description)) << e.zone;
        EXPECT_EQ(t.Zones[e.zone].Price.tenThousandths, e.tenThousandths) << e.zone;
    }
}

TEST(Zones, PriceOverflowEndsTheLookup)
{
    ZoneTable t;
    load(t, QStringLiteral("2,0;0,1;1,A|2,0;0,1;1,B|2,0;0,1;1,C"));
    xmlRecordset rows;
    rows.Carica(QStringLiteral("<DATI><R><COD>A</COD><DES>a</DES><PR>3</PR></R>"
                               "<R><COD>B</COD><DES>b</DES><PR>1e300</PR></R>"
                               "<R><COD>C</COD><DES>c</DES><PR>4</PR></R></DATI>"));
    // The price 1e300 overflows, so the lookup returns false. B keeps price 0, and C is never
    // reached.
    EXPECT_FALSE(ApplyZonePrices(t, rows));
    EXPECT_EQ(t.Zones[0].Price.tenThousandths, 30000);
    EXPECT_EQ(t.Zones[1].Price.tenThousandths, 0);
    EXPECT_EQ(t.Zones[2].Description, QString()) << "zones after the failure are not reached";

    // A failed request gives no rows: every zone keeps "" and 0.
    ZoneTable u;
    load(u, QStringLiteral("2,0;0,1;1,A"));
    xmlRecordset empty;
    empty.Carica(QString());
    // An empty recordset is not a failure: the call returns true and changes nothing.
    EXPECT_TRUE(ApplyZonePrices(u, empty));
    EXPECT_EQ(u.Zones[0].Description, QString());
}

// The quick number path used while parsing must read exactly what the full reader reads.
#include "control/core/TextViews.h"

#include <cstring>
#include <random>

TEST(Zones, QuickNumberReadingEqualsTheFullReader)
{
    auto same = [](const QString &s) {
        const double a = detail::leadingNumberFast(s), b = MUtil::LeadingNumber(s);
        // memcmp compares the bits, so -0 and 0 count as different, which == would not detect.
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // Covers signs, partial decimals, 15- and 16-digit numbers, decimals that are not exact in
    // binary, junk and repeated dots, and a value just past the range where every integer is exact
    // in a double.
    for (const char *s : {"0",
                          "-0",
                          "+5",
                          "12.5",
                          "5.",
                          ".5",
                          "-.5",
                          "123456789012345",
                          "1234567890123456",
                          "0.1",
                          "0.3",
                          "1999.999",
                          "-1e3",
                          "1 2",
                          "12,5",
                          "",
                          "-",
                          ".",
                          "abc",
                          "1.2.3",
                          "00012.50000",
                          "9007199254740993"})
        EXPECT_TRUE(same(QString::fromLatin1(s))) << s;

    // A fixed seed makes the random strings the same on every run.
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("0123456789.-+ e;");
    for (int i = 0; i < 200000; ++i) {
        QString s;
        const int len = std::uniform_int_distribution<int>(0, 20)(rng);
        for (int k = 0; k < len; ++k) {
            // Mostly digits, so long plain decimals are common.
            const int pick = std::uniform_int_distribution<int>(0, 40)(rng);
            // About 25 of every 41 picks are digits; the rest come from the alphabet, which adds
            // dots, signs, blanks, e and ;.
            s += pick < 25 ? QChar(u'0' + pick % 10) : alphabet[pick % alphabet.size()];
        }
        // ASSERT stops at the first mismatch, so one failing pattern does not produce thousands of
        // failure messages.
        ASSERT_TRUE(same(s)) << s.toStdString();
    }
}
