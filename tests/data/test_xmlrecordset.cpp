/*
 * Checks the list reader xmlRecordset and the byte decoding under it (kx::xml::ToText and ToUtf8).
 * A list is loaded from text, UTF-8 bytes or a file, and each load replaces the one before. The
 * rows are the children of the parsed document's first node, and the public `riga` picks the row
 * that the field readers use. GetNodo finds a row by scanning and GetNodoIndexed through an index;
 * the tests require both to give the same markup or the same Failure, and a new load drops the
 * index. PreparaResXml unwraps an answer and leaves the loaded list alone.
 */
#include "control/data/XmlText.h"
#include "control/data/xmlRecordset.h"

#include "QtPrint.h"
#include "control/data/AnswerEnvelope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

namespace {

// Two rows: the first with A=1 and B=x, the second with only A=2.
const QString kTwoRows = QStringLiteral("<DATI><R><A>1</A><B>x</B></R><R><A>2</A></R></DATI>");

// One input of the load test: a label streamed on failure, the source text and the row count it
// must give.
struct LoadCase
{
    const char *what;
    QString src;
    int rows;
};

TEST(XmlRecordset, LoadAlwaysSucceedsAndCountsRowsOfTheFirstNode)
{
    // The 50 000-row list checks the count on a large input, not only on hand-written ones.
    const QString big = QStringLiteral("<DATI>") +
                        QStringLiteral("<R><C>v</C></R>").repeated(50000) +
                        QStringLiteral("</DATI>");
    // A text that does not parse, or whose first node is a declaration, comment or processing
    // instruction, gives 0 rows. Every child of the list node is a row, whatever its kind: the
    // comment-and-text case has R, a comment, a text and S, so 4.
    const LoadCase cases[] = {
        {"empty text", QString(), 0},
        {"list left open", QStringLiteral("<DATI><R><A>1</A></R>"), 0},
        {"declaration first", QStringLiteral("<?xml version='1.0'?><DATI><R/></DATI>"), 0},
        {"comment first", QStringLiteral("<!-- c --><DATI><R/></DATI>"), 0},
        {"processing instruction first", QStringLiteral("<?pi x?><DATI><R/></DATI>"), 0},
        {"not xml at all", QStringLiteral("hello"), 0},
        {"two top elements", QStringLiteral("<DATI><R/></DATI><DATI><R/></DATI>"), 0},
        {"two rows", kTwoRows, 2},
        {"white space between rows", QStringLiteral("<DATI>\n  <R><A>1</A></R>\n  <R/>\n</DATI>"),
         2},
        {"comment and text rows count", QStringLiteral("<DATI><R/><!--c-->text<S/></DATI>"), 4},
        {"empty list", QStringLiteral("<DATI/>"), 0},
        {"leading blank before root", QStringLiteral("  \n<DATI><R/></DATI>"), 1},
        {"big list", big, 50000},
    };
    for (const auto &c : cases) {
        xmlRecordset rs;
        // Carica returns true for every case here, even empty or broken text, so only nrRighe
        // tells whether anything was read.
        EXPECT_TRUE(rs.Carica(c.src)) << c.what;
        EXPECT_EQ(rs.nrRighe(), c.rows) << c.what;
        // With no rows, row 0 still reads as an empty row: no field text and no fields, with no
        // exception.
        if (c.rows == 0) {
            rs.riga = 0;
            EXPECT_EQ(rs.GetCampo(QStringLiteral("A")), QString()) << c.what;
            EXPECT_EQ(rs.GetNumeroCampi(), 0) << c.what;
        }
    }
}

TEST(XmlRecordset, FiftyMegabyteTexts)
{
    const QByteArray row = "<R><COD>0123456789</COD><DES>abcdefghijklmnopqrstuvwxyz</DES></R>";
    // Each row is 65 bytes (3+5+10+6+5+26+6+4), so (50 << 20) / 65 = 806596 rows, about 50 MiB of
    // list.
    const int rows = int((50 << 20) / row.size());
    QByteArray list = "<DATI>" + row.repeated(rows) + "</DATI>";
    xmlRecordset rs;
    EXPECT_TRUE(rs.CaricaUtf8(list));
    EXPECT_EQ(rs.nrRighe(), rows);
    // The last row, so the read reaches the far end of the list.
    rs.riga = rows - 1;
    EXPECT_EQ(rs.GetCampo(QStringLiteral("COD")), QStringLiteral("0123456789"));
    // A lookup with no match returns an empty string rather than throwing, because every row has
    // COD.
    EXPECT_EQ(rs.GetNodoIndexed(QStringLiteral("COD"), QStringLiteral("x")), QString());

    // "</DATI>" is 7 bytes, so the list is left open: the load still returns true but gives 0
    // rows.
    list.chop(7); // the list element left open
    EXPECT_TRUE(rs.CaricaUtf8(list));
    EXPECT_EQ(rs.nrRighe(), 0);
    // Closed again but with a declaration in front, the first node is the declaration, so the
    // count stays 0.
    EXPECT_TRUE(rs.Carica(QStringLiteral("<?xml version='1.0'?>") + QString::fromUtf8(list) +
                          QStringLiteral("</DATI>")));
    EXPECT_EQ(rs.nrRighe(), 0);
}

// A reload does not reset `riga`, so the old index is read against the new list.
TEST(XmlRecordset, ReloadReplacesTheListButKeepsRiga)
{
    xmlRecordset rs;
    rs.Carica(kTwoRows);
    rs.riga = 1;
    rs.Carica(QStringLiteral("<DATI><R><A>a</A></R><R><A>b</A></R><R/></DATI>"));
    EXPECT_EQ(rs.riga, 1);
    EXPECT_EQ(rs.nrRighe(), 3);
    EXPECT_EQ(rs.GetCampo(QStringLiteral("A")), QStringLiteral("b"));
    // A text that does not parse empties the list; the kept `riga` then reads an empty row.
    rs.Carica(QStringLiteral("<broken"));
    EXPECT_EQ(rs.nrRighe(), 0);
    EXPECT_EQ(rs.GetCampo(QStringLiteral("A")), QString());
}

TEST(XmlRecordset, FieldsOfTheCurrentRow)
{
    xmlRecordset rs;
    rs.Carica(kTwoRows);
    struct Case
    {
        // The row set into `riga` before the read; the rest are the field name and the text
        // expected.
        int riga;
        const char *name;
        const char *value;
    } cases[] = {
        {0, "A", "1"}, {0, "B", "x"}, {1, "A", "2"},
        {1, "B", ""},  {0, "a", ""},                   // names are case-sensitive
        {-1, "A", ""}, {2, "A", ""},  {1000, "A", ""}, // outside the rows: an empty row
    };
    for (const auto &c : cases) {
        rs.riga = c.riga;
        EXPECT_EQ(rs.GetCampo(QString::fromUtf8(c.name)), QString::fromUtf8(c.value))
            << c.riga << " " << c.name;
    }
    // Field count and names follow the current row; a name index outside 0..count-1 gives an empty
    // string.
    rs.riga = 0;
    EXPECT_EQ(rs.GetNumeroCampi(), 2);
    EXPECT_EQ(rs.GetNomeCampo(0), QStringLiteral("A"));
    EXPECT_EQ(rs.GetNomeCampo(1), QStringLiteral("B"));
    EXPECT_EQ(rs.GetNomeCampo(2), QString());
    EXPECT_EQ(rs.GetNomeCampo(-1), QString());
    rs.riga = 1;
    EXPECT_EQ(rs.GetNumeroCampi(), 1);
    rs.riga = 7;
    EXPECT_EQ(rs.GetNumeroCampi(), 0);
    EXPECT_EQ(rs.GetNomeCampo(0), QString());
}

TEST(XmlRecordset, FieldTextsPrefixesEscapesAndNesting)
{
    xmlRecordset rs;
    rs.Carica(QStringLiteral("<DATI><R><p:N>a &amp; b</p:N><X>uno <i>due</i> tre</X>"
                             "<Y><![CDATA[<c>]]></Y><N>primo</N><N>secondo</N>"
                             "<U>\u00e8\u4e2d</U><\u00c9>acc</\u00c9></R></DATI>"));
    // The name reported for `p:N` is its local part, yet the lookup below needs the qualified
    // name.
    EXPECT_EQ(rs.GetNomeCampo(0), QStringLiteral("N")); // local name, prefix dropped
    EXPECT_EQ(rs.GetCampo(QStringLiteral("p:N")), QStringLiteral("a & b"));
    // Mixed content reads as the concatenated texts of the field and of everything nested in it.
    EXPECT_EQ(rs.GetCampo(QStringLiteral("X")), QStringLiteral("uno due tre"));
    // CDATA content comes back literally, with no markup parsed inside it.
    EXPECT_EQ(rs.GetCampo(QStringLiteral("Y")), QStringLiteral("<c>"));
    // "N" does not match `p:N` even though that field reports its name as N; the first unprefixed
    // N wins.
    EXPECT_EQ(rs.GetCampo(QStringLiteral("N")), QStringLiteral("primo"));
    EXPECT_EQ(rs.GetCampo(QStringLiteral("U")), QStringLiteral("\u00e8\u4e2d"));
    EXPECT_EQ(rs.GetCampo(QStringLiteral("\u00c9")), QStringLiteral("acc"));
}

// A field whose content nests a million elements deep (a few MB of list or answer) reads as its
// text; reading, printing and dropping it never exhausts the stack.
TEST(XmlRecordset, FieldNestedAMillionDeep)
{
    // A million levels makes about 7 MB of `<i>` markup (3 + 4 bytes per level) inside one field.
    constexpr int depth = 1000000;
    const QByteArray deep =
        QByteArray("<i>").repeated(depth) + "x" + QByteArray("</i>").repeated(depth);
    const QByteArray list = "<DATI><R><K>k</K><F>a" + deep +
                            "b<j><k>c</k>d</j>e</F></R>"
                            "<R><K>z</K><F>plain</F></R></DATI>";
    {
        xmlRecordset rs;
        ASSERT_TRUE(rs.CaricaUtf8(list));
        ASSERT_EQ(rs.nrRighe(), 2);
        // The field text joins a, x, b, c, d and e, in document order.
        EXPECT_EQ(rs.GetCampo(QStringLiteral("F")), QStringLiteral("axbcde"));
        // GetRiga joins the texts of row 0's fields: "k" then "axbcde".
        EXPECT_EQ(rs.GetRiga(0), QStringLiteral("kaxbcde"));
        EXPECT_EQ(rs.GetNodo(QStringLiteral("K"), QStringLiteral("z")),
                  QStringLiteral("<R><K>z</K><F>plain</F></R>"));
        // The match is case-insensitive: "AXBCDE" finds row 0. The markup is millions of bytes
        // long, so only its two ends are compared.
        const QString first = rs.GetNodoIndexed(QStringLiteral("F"), QStringLiteral("AXBCDE"));
        EXPECT_TRUE(first.startsWith(QStringLiteral("<R><K>k</K><F>a<i><i>")));
        EXPECT_TRUE(first.endsWith(QStringLiteral("</i></i>b<j><k>c</k>d</j>e</F></R>")));
        rs.riga = 1;
        EXPECT_EQ(rs.GetCampo(QStringLiteral("F")), QStringLiteral("plain"));
    }
    // Left open a million deep: a text that does not parse.
    xmlRecordset open;
    // Left unclosed at full depth, the text does not parse: true, with 0 rows.
    EXPECT_TRUE(open.CaricaUtf8("<DATI><R><F>" + QByteArray("<i>").repeated(depth)));
    EXPECT_EQ(open.nrRighe(), 0);

    // The answer envelope and PreparaResXml print such a list without recursion too.
    const QByteArray answer =
        "<RISPOSTA a=\"1\" b=\"1\"><RISULTATO>" + list + "</RISULTATO></RISPOSTA>";
    const AnswerEnvelope e = AnswerEnvelope::read(answer);
    ASSERT_TRUE(e.hasDati);
    // The DATI part is printed back with exactly the length of the list as written.
    EXPECT_EQ(e.datiMarkup.size(), list.size());
    xmlRecordset rs;
    EXPECT_EQ(rs.PreparaResXml(QString::fromUtf8(answer)).size(), list.size());
}

TEST(XmlRecordset, MovesStopAtTheirLimits)
{
    xmlRecordset rs;
    rs.Carica(kTwoRows);
    rs.riga = 1;
    // From the last row, Successivo still moves, to nrRighe (here 2), and returns true; from there
    // it returns false and stays.
    EXPECT_TRUE(rs.Successivo());
    EXPECT_EQ(rs.riga, 2); // one past the last row, as the idiom allows
    EXPECT_FALSE(rs.Successivo());
    EXPECT_EQ(rs.riga, 2);
    EXPECT_TRUE(rs.Precedente());
    rs.riga = 0;
    // Precedente at row 0 returns false and leaves `riga` at 0; on an empty list both moves fail.
    EXPECT_FALSE(rs.Precedente());
    EXPECT_EQ(rs.riga, 0);

    xmlRecordset empty;
    EXPECT_FALSE(empty.Successivo());
    EXPECT_FALSE(empty.Precedente());
}

TEST(XmlRecordset, GetRigaJoinsTextsAndTurnsBlanksIntoTabs)
{
    xmlRecordset rs;
    rs.Carica(QStringLiteral("<DATI><R><A>a b</A></R><R><A>x</A><B>y z</B></R></DATI>"));
    // `riga` is set to 1 to show that GetRiga ignores it.
    rs.riga = 1; // GetRiga reads the row it is given, not the current one
    EXPECT_EQ(rs.GetRiga(0), QStringLiteral("a\tb"));
    // Field texts are joined with no separator and blanks inside them become tabs: "x" + "y\tz"
    // gives "xy\tz".
    EXPECT_EQ(rs.GetRiga(1), QStringLiteral("xy\tz"));
    EXPECT_EQ(rs.GetRiga(2), QString());
    EXPECT_EQ(rs.GetRiga(-1), QString());
}

TEST(XmlRecordset, GetNodoFindsTheFirstMatchWithoutRegardToCase)
{
    xmlRecordset rs;
    rs.Carica(kTwoRows);
    // The result is the whole row's markup; with no match but every row holding A, the result is
    // empty.
    EXPECT_EQ(rs.GetNodo(QStringLiteral("A"), QStringLiteral("2")),
              QStringLiteral("<R><A>2</A></R>"));
    EXPECT_EQ(rs.GetNodo(QStringLiteral("A"), QStringLiteral("3")), QString());
    // B = X: the first row matches before the second (which lacks B) is visited.
    EXPECT_EQ(rs.GetNodo(QStringLiteral("B"), QStringLiteral("X")),
              QStringLiteral("<R><A>1</A><B>x</B></R>"));

    // The markup wraps and loads again as a list of one row; escapes survive.
    xmlRecordset esc;
    // Escaped text is compared in decoded form and case-insensitively, also for non-ASCII letters
    // (À against à).
    esc.Carica(QStringLiteral("<DATI><R><C>a&lt;b&amp;c</C></R><R><C>\u00c0z</C></R></DATI>"));
    const QString m = esc.GetNodo(QStringLiteral("C"), QStringLiteral("a<B&C"));
    // The returned markup keeps its escapes, so it can be wrapped and loaded again.
    EXPECT_EQ(m, QStringLiteral("<R><C>a&lt;b&amp;c</C></R>"));
    EXPECT_EQ(esc.GetNodo(QStringLiteral("C"), QStringLiteral("\u00e0Z")),
              QStringLiteral("<R><C>\u00c0z</C></R>"));
    // Wrapped in DATI, the returned markup loads as a list of one row whose field decodes as
    // before.
    xmlRecordset again;
    again.Carica(QStringLiteral("<DATI>") + m + QStringLiteral("</DATI>"));
    EXPECT_EQ(again.nrRighe(), 1);
    EXPECT_EQ(again.GetCampo(QStringLiteral("C")), QStringLiteral("a<b&c"));
}

// Every case must throw Failure from both lookups: nothing loaded, a text that does not parse, or
// a row visited before any match that lacks the field, including a comment row.
TEST(XmlRecordset, GetNodoFailures)
{
    struct Case
    {
        const char *what;
        QString src;
        bool load;
        const char *name;
        const char *value;
    } cases[] = {
        {"nothing loaded", QString(), false, "A", "1"},
        {"text that does not parse", QStringLiteral("<DATI><R>"), true, "A", "1"},
        {"a row before the match lacks the field", kTwoRows, true, "B", "nomatch"},
        {"first row lacks the field", kTwoRows, true, "Z", "1"},
        {"a comment row has no field", QStringLiteral("<DATI><!--c--><R><A>1</A></R></DATI>"), true,
         "A", "1"},
    };
    for (const auto &c : cases) {
        xmlRecordset rs;
        if (c.load) rs.Carica(c.src);
        EXPECT_THROW(rs.GetNodo(QString::fromUtf8(c.name), QString::fromUtf8(c.value)),
                     xmlRecordset::Failure)
            << c.what;
        EXPECT_THROW(rs.GetNodoIndexed(QString::fromUtf8(c.name), QString::fromUtf8(c.value)),
                     xmlRecordset::Failure)
            << c.what;
    }
    // A declaration as the list node has no rows: no failure, no match.
    xmlRecordset decl;
    // A declaration as first node gives no rows to visit, so the result is empty with no throw.
    decl.Carica(QStringLiteral("<?xml version='1.0'?><DATI><R><A>1</A></R></DATI>"));
    EXPECT_EQ(decl.GetNodo(QStringLiteral("A"), QStringLiteral("1")), QString());
}

// Outcome of one lookup: the markup, or the failure.
QString outcome(const std::function<QString()> &f)
{
    // Turns a Failure into a marker string, so the scan and the index can be compared as strings
    // even when they fail.
    try {
        return f();
    } catch (const xmlRecordset::Failure &) {
        return QStringLiteral("<<failure>>");
    }
}

TEST(XmlRecordset, IndexedLookupAgreesWithTheScan)
{
    // Values drawn from a small alphabet with case variants and non-ASCII letters, so that
    // repeats, case-only differences and rows lacking the field all occur.
    const QStringList alphabet = {
        QStringLiteral("a"),      QStringLiteral("A"),      QStringLiteral("b"),
        QStringLiteral("\u00e8"), QStringLiteral("\u00c8"), QStringLiteral("\u03a3"),
        QStringLiteral("\u03c3"), QStringLiteral("1"),      QStringLiteral("\U0001F600")};
    // A fixed seed draws the same lists on every run, so a failure reproduces.
    QRandomGenerator rng(20240611);
    auto word = [&] {
        QString w;
        // A word has 0, 1 or 2 letters, so empty values and repeats both occur.
        const int n = rng.bounded(0, 3);
        for (int i = 0; i < n; ++i)
            w += alphabet[rng.bounded(qsizetype(alphabet.size()))];
        return w;
    };
    for (int round = 0; round < 60; ++round) {
        QString src = QStringLiteral("<DATI>");
        const int rows = rng.bounded(0, 40);
        // About one round in three may leave K out; in those rounds each row lacks K with a chance
        // of 1 in 15.
        const bool mayLack = rng.bounded(3) == 0;
        QStringList values;
        for (int r = 0; r < rows; ++r) {
            // X is in every row with the same value, so X lookups never fail once a row exists.
            src += QStringLiteral("<R><X>x</X>");
            if (!mayLack || rng.bounded(15) != 0) {
                const QString v = word();
                values << v;
                src += QStringLiteral("<K>") + v + QStringLiteral("</K>");
            }
            src += QStringLiteral("</R>");
        }
        src += QStringLiteral("</DATI>");
        xmlRecordset rs;
        rs.Carica(src);
        // The queries are every stored value plus ten fresh words, some of which match nothing.
        QStringList queries = values;
        for (int q = 0; q < 10; ++q)
            queries << word();
        for (const QString &q : queries) {
            for (const QString &field : {QStringLiteral("K"), QStringLiteral("X")}) {
                const QString scan = outcome([&] { return rs.GetNodo(field, q); });
                const QString fast = outcome([&] { return rs.GetNodoIndexed(field, q); });
                // The indexed lookup must equal the scan for every query and field, Failure
                // included; the source is printed to reproduce a mismatch.
                ASSERT_EQ(fast, scan) << "round " << round << " field " << field.toStdString()
                                      << " value " << q.toStdString() << "\n"
                                      << src.toStdString();
            }
        }
    }
}

TEST(XmlRecordset, IndexIsDroppedByANewLoad)
{
    xmlRecordset rs;
    rs.Carica(QStringLiteral("<DATI><R><K>a</K></R></DATI>"));
    EXPECT_EQ(rs.GetNodoIndexed(QStringLiteral("K"), QStringLiteral("a")),
              QStringLiteral("<R><K>a</K></R>"));
    rs.Carica(QStringLiteral("<DATI><R><K>b</K></R></DATI>"));
    // After the reload, "a" is gone from the index and "B" finds "b" case-insensitively.
    EXPECT_EQ(rs.GetNodoIndexed(QStringLiteral("K"), QStringLiteral("a")), QString());
    EXPECT_EQ(rs.GetNodoIndexed(QStringLiteral("K"), QStringLiteral("B")),
              QStringLiteral("<R><K>b</K></R>"));
}

TEST(XmlRecordset, PreparaResXmlUnwrapsOnlySuccessfulAnswers)
{
    // The attribute names vary, so the checks rest on attribute position. Only a second attribute
    // of "1" with a RISULTATO inside yields the inner markup; any other shape gives an empty
    // string.
    struct Case
    {
        const char *what;
        QString answer;
        QString result;
    } cases[] = {
        {"second attribute 1",
         QStringLiteral("<RISPOSTA a=\"0\" b=\"1\" c=\"\"><RISULTATO>"
                        "<DATI><R/></DATI></RISULTATO></RISPOSTA>"),
         QStringLiteral("<DATI><R/></DATI>")},
        {"second attribute not 1",
         QStringLiteral("<RISPOSTA a=\"1\" b=\"0\" c=\"e\"><RISULTATO>"
                        "<DATI/></RISULTATO></RISPOSTA>"),
         QString()},
        {"one attribute only",
         QStringLiteral("<RISPOSTA a=\"1\"><RISULTATO><DATI/>"
                        "</RISULTATO></RISPOSTA>"),
         QString()},
        {"no RISULTATO", QStringLiteral("<RISPOSTA a=\"1\" b=\"1\" c=\"\"/>"), QString()},
        {"no RISPOSTA", QStringLiteral("<OTHER a=\"1\" b=\"1\"/>"), QString()},
        {"not xml", QStringLiteral("<RISPOSTA"), QString()},
    };
    for (const auto &c : cases) {
        xmlRecordset rs;
        // A list is loaded first so that each case also shows PreparaResXml leaves it readable.
        rs.Carica(kTwoRows);
        EXPECT_EQ(rs.PreparaResXml(c.answer), c.result) << c.what;
        // The list read before stays readable.
        rs.riga = 1;
        EXPECT_EQ(rs.GetCampo(QStringLiteral("A")), QStringLiteral("2")) << c.what;
    }
}

TEST(XmlRecordset, LoadsFilesInUtf8OrTheirLegacyCodePage)
{
    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // é as two UTF-8 bytes in the first file and as one 8-bit byte in the second; both must read
    // as é.
    const QString utf8 = write("u.xml", "<DATI><R><D>perch\xc3\xa9</D></R></DATI>");
    const QString legacy = write("l.xml", "<DATI><R><D>perch\xe9</D></R></DATI>");
    const QString empty = write("e.xml", "");

    xmlRecordset rs;
    EXPECT_TRUE(rs.CaricaFile(utf8));
    EXPECT_EQ(rs.GetCampo(QStringLiteral("D")), QStringLiteral("perch\u00e9"));
    EXPECT_TRUE(rs.CaricaFile(legacy));
    EXPECT_EQ(rs.GetCampo(QStringLiteral("D")), QStringLiteral("perch\u00e9"));
    bool decoderUsed = false;
    // A decoder passed in is called, and its text, not the built-in reading, is what loads.
    EXPECT_TRUE(rs.CaricaFile(legacy, [&](const QByteArray &b) {
        decoderUsed = true;
        return QString::fromLatin1(b).replace(QStringLiteral("perch"), QStringLiteral("via "));
    }));
    EXPECT_TRUE(decoderUsed);
    EXPECT_EQ(rs.GetCampo(QStringLiteral("D")), QStringLiteral("via \u00e9"));
    // An empty file loads with success and no rows.
    EXPECT_TRUE(rs.CaricaFile(empty));
    EXPECT_EQ(rs.nrRighe(), 0);
    rs.CaricaFile(utf8);
    // A missing file returns false and empties the list, so GetNodo then throws as if nothing had
    // been loaded.
    EXPECT_FALSE(rs.CaricaFile(dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_EQ(rs.nrRighe(), 0);
    EXPECT_THROW(rs.GetNodo(QStringLiteral("D"), QString()), xmlRecordset::Failure);
}

// The step before parsing: every text is read in the encoding its mark or declaration names.
TEST(XmlText, DecodedByMarkOrDeclaration)
{
    const QString text = QStringLiteral("<D>è € Œ</D>");
    // Writes each UTF-16 code unit as two bytes, low byte first when `le` is set, with no
    // byte-order mark.
    auto utf16 = [](const QString &s, bool le) {
        QByteArray out;
        for (const QChar c : s) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            out.append(le ? lo : hi);
            out.append(le ? hi : lo);
        }
        return out;
    };
    const struct
    {
        const char *label;
        QByteArray bytes;
        // When the encoding is not supported, `want` is empty and `unsupported` holds the name the
        // decoder must report; in every other case `unsupported` is empty.
        QString want; // "" with `unsupported` set: the answer fails
        const char *unsupported;
    } cases[] = {
        {"UTF-8, nothing named", text.toUtf8(), text, ""},
        {"UTF-8 mark", "\xef\xbb\xbf" + text.toUtf8(), text, ""},
        {"UTF-16LE mark", "\xff\xfe" + utf16(text, true), text, ""},
        {"UTF-16BE mark", "\xfe\xff" + utf16(text, false), text, ""},
        {"UTF-16LE without a mark", utf16(text, true), text, ""},
        {"windows-1252 declared",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><D>\xe8 \x80 \x8c</D>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + text, ""},
        {"ISO-8859-1 read as windows-1252",
         "<?xml version='1.0' encoding='iso-8859-1'?><D>\xe8 \x80 \x8c</D>",
         "<?xml version='1.0' encoding='iso-8859-1'?>" + text, ""},
        {"ISO-8859-15", "<?xml version=\"1.0\" encoding = \"ISO-8859-15\" ?><D>\xe8 \xa4 \xbc</D>",
         "<?xml version=\"1.0\" encoding = \"ISO-8859-15\" ?>" + text, ""},
        {"windows-1250 through the converter",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><D>\x9a</D>",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1250\"?><D>\u0161</D>"), ""},
        {"nothing named, not UTF-8: the fallback", "<D>\xe8 \x80 \x8c</D>", text, ""},
        {"UTF-8 named, not UTF-8: the fallback",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D>\xe8 \x80 \x8c</D>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text, ""},
        {"UTF-16 named over 8-bit bytes",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + text.toUtf8(),
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + text, ""},
        {"unknown", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><D>\xe8</D>", QString(),
         "x-unknown"},
    };
    for (const auto &c : cases) {
        QByteArray unsupported;
        // ToText and ToUtf8 must agree on every case. The declaration stays in the text. Bytes
        // that are not UTF-8 fall back to the windows-1252 reading, bytes under a UTF-16 name read
        // as UTF-8, and ISO-8859-1 reads as windows-1252.
        EXPECT_EQ(kx::xml::ToText(c.bytes, {}, &unsupported), c.want) << c.label;
        EXPECT_EQ(unsupported, QByteArray(c.unsupported)) << c.label;
        // Cleared so that the second check sees only what ToUtf8 reports.
        unsupported.clear();
        EXPECT_EQ(QString::fromUtf8(kx::xml::ToUtf8(c.bytes, {}, &unsupported)), c.want) << c.label;
        EXPECT_EQ(unsupported, QByteArray(c.unsupported)) << c.label;
    }
    // A list file in UTF-16 with its mark (as Notepad saves "Unicode") loads like any other.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("l.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A UTF-16LE file with its mark must load through CaricaFile like any UTF-8 list.
    f.write("\xff\xfe" +
            utf16(QStringLiteral("<DATI><R>") + text + QStringLiteral("</R></DATI>"), true));
    f.close();
    xmlRecordset rs;
    EXPECT_TRUE(rs.CaricaFile(f.fileName()));
    EXPECT_EQ(rs.GetCampo(QStringLiteral("D")), QStringLiteral("è € Œ"));
}

} // namespace
