/*
 * Tests xHttp's command path against local servers: the request document it builds, how it reads
 * the answer envelope, how refusals, broken answers, dead ports and stalls end, which encodings
 * answers are decoded from, the wait notices of slow requests, and the answers built offline from
 * list files in the data folder. The LinkTest fixture supplies the link, its server, local(),
 * log() and events. Server faults are set with rule strings and cleared afterwards. The offline
 * corpus test points the shared MUtil::context().DataFolder elsewhere and puts it back at its end.
 */
#include "TestFiles.h"
#include "control/link/xHttp.h"

#include "AnswerServer.h"
#include "LinkFixture.h"
#include "QtPrint.h"
#include "TestSupport.h"
#include "control/data/xmlRecordset.h"
#include "util/FileNames.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <ostream>

namespace {

using kxtest::LinkTest;
using kxtest::setTime;

// Tests without the fixture call this so a QCoreApplication exists before any xHttp is made.
QCoreApplication &app()
{
    return kxtest::linkTestApp();
}

// Checks the exact bytes the link sends for a command, then that a good answer gives back the DATI
// markup and clears the last error.
TEST_F(LinkTest, RequestDocumentAndAnswer)
{
    // CurrentLanguage is a callable read while each request is built; fixing it at 1 makes the
    // LINGUA element of every expected document predictable.
    link.CurrentLanguage = [] { return 1; };
    // The parameters alternate name and value. The second case shows names upper-cased ("Listino"
    // becomes LISTINO) while values keep their case, and only <, & and > are escaped, so ";"
    // passes through.
    struct Case
    {
        const char *what;
        QString comando;
        QStringList params;
        QByteArray sent;
    } cases[] = {
        {"no parameters",
         QStringLiteral("ELENCOIMMAGINI"),
         {},
         "<?xml version='1.0'?><RICHIESTA><COMANDO>ELENCOIMMAGINI</COMANDO><PARAMETRI>"
         "<LINGUA>1</LINGUA></PARAMETRI></RICHIESTA>"},
        {"names upper-cased, values unchanged, markup escaped",
         QStringLiteral("ELENCOARTICOLI"),
         {QStringLiteral("Listino"), QStringLiteral("0"), QStringLiteral("articoli"),
          QStringLiteral("a<b&c>;x;")},
         "<?xml version='1.0'?><RICHIESTA><COMANDO>ELENCOARTICOLI</COMANDO><PARAMETRI>"
         "<LINGUA>1</LINGUA><LISTINO>0</LISTINO><ARTICOLI>a&lt;b&amp;c&gt;;x;</ARTICOLI>"
         "</PARAMETRI></RICHIESTA>"},
        {"command sent as given",
         QStringLiteral("datiImmagine"),
         {QStringLiteral("codice"), QStringLiteral("t1")},
         "<?xml version='1.0'?><RICHIESTA><COMANDO>datiImmagine</COMANDO><PARAMETRI>"
         "<LINGUA>1</LINGUA><CODICE>t1</CODICE></PARAMETRI></RICHIESTA>"},
    };
    // The server keeps the body of the last command it received, so each document is compared byte
    // for byte, including the single-quoted XML declaration.
    for (const auto &c : cases) {
        link.RichiediDati(c.comando, c.params);
        EXPECT_EQ(server->get(QStringLiteral("/__last-command")).body, c.sent) << c.what;
    }

    // The language comes from the control at each request.
    int lingua = 3;
    // The lambda captures lingua by reference, so changing the variable would change the next
    // request without setting the callable again.
    link.CurrentLanguage = [&] { return lingua; };
    link.RichiediDati(QStringLiteral("ELENCOIMMAGINI"));
    EXPECT_TRUE(server->get(QStringLiteral("/__last-command")).body.contains("<LINGUA>3</LINGUA>"));

    // Answers: the markup of DATI, attributes read by position.
    link.CurrentLanguage = [] { return 1; };
    // A stale text is planted so the check after the call proves that a successful answer empties
    // UltimoErrore.
    link.UltimoErrore = QStringLiteral("stale");
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                {QStringLiteral("CODICE"), QStringLiteral("t2")}),
              QStringLiteral("<DATI><R><CODICE>T2</CODICE><IMMAGINE>t2.png</IMMAGINE>"
                             "<MEMO>n</MEMO></R></DATI>"));
    EXPECT_EQ(link.UltimoErrore, QString());
}

// Covers requests refused before sending, answers the server refuses or breaks, and a port with
// nothing behind it.
TEST_F(LinkTest, RequestFailures)
{
    // Arguments that cannot form a request: nothing is sent.
    const QStringList bad[] = {
        {QStringLiteral("CODICE")},
        {QStringLiteral("CODICE"), QStringLiteral("T1"), QStringLiteral("LISTINO")},
        {QStringLiteral("A B"), QStringLiteral("1")},
        {QStringLiteral("X><Y"), QStringLiteral("1")},
        {QString(), QStringLiteral("1")},
    };
    // The bad lists are an odd count of items (one and three), a name with a blank, a name with
    // markup and an empty name; each returns an empty string and a "number - description" error.
    for (const QStringList &p : bad) {
        EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"), p), QString());
        EXPECT_TRUE(link.UltimoErrore.contains(QStringLiteral(" - ")))
            << p.join(u',').toStdString();
    }
    // The fixture's log stays empty, so none of the malformed requests reached the server.
    EXPECT_EQ(log(), QStringList());

    // The server's refusals and broken answers.
    struct Case
    {
        const char *what;
        QString faults;
        QString comando;
        // An empty expected error means only the "number - description" form is checked, for
        // failures whose text comes from the link rather than the server.
        QString error; // "" = any "number - description"
    } cases[] = {
        {"unknown command refused", QString(), QStringLiteral("NOSUCH"),
         QStringLiteral("unknown command: NOSUCH")},
        {"refused by rule", QStringLiteral("mode=refuse;path=ELENCOIMMAGINI"),
         QStringLiteral("ELENCOIMMAGINI"), QStringLiteral("refused: ELENCOIMMAGINI")},
        {"malformed answer", QStringLiteral("mode=malformed;path=ELENCOIMMAGINI"),
         QStringLiteral("ELENCOIMMAGINI"), QString()},
        {"HTTP 500 with text", QStringLiteral("mode=500;path=ELENCOIMMAGINI"),
         QStringLiteral("ELENCOIMMAGINI"), QString()},
        {"body cut short", QStringLiteral("mode=cut;path=ELENCOIMMAGINI"),
         QStringLiteral("ELENCOIMMAGINI"), QString()},
    };
    for (const auto &c : cases) {
        // Each rule names a mode and the command it applies to; setFaults reports whether the
        // server accepted the rule text.
        ASSERT_TRUE(server->setFaults(c.faults)) << c.what;
        // Cleared before every case so a message left by the previous case cannot satisfy this
        // one's check.
        link.UltimoErrore.clear();
        EXPECT_EQ(link.RichiediDati(c.comando), QString()) << c.what;
        if (c.error.isEmpty()) {
            EXPECT_TRUE(link.UltimoErrore.contains(QRegularExpression(QStringLiteral("^\\d+ - "))))
                << c.what << ": " << link.UltimoErrore.toStdString();
        } else {
            EXPECT_EQ(link.UltimoErrore, c.error) << c.what;
        }
    }
    // The rules are cleared so the server answers normally again.
    server->setFaults(QString());

    // No server at all.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    link.AppUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    EXPECT_TRUE(link.UltimoErrore.contains(QRegularExpression(QStringLiteral("^\\d+ - "))))
        << link.UltimoErrore.toStdString();
}

// A stalled command must end near the one-second time-out, well before the 7-second bound, and
// leave an error text.
TEST_F(LinkTest, AServerThatStopsAnsweringTimesOut)
{
    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=slow;path=ELENCOIMMAGINI;arg=8000")));
    link.TimeoutSeconds = 1;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    EXPECT_LT(t.elapsed(), 7000);
    EXPECT_FALSE(link.UltimoErrore.isEmpty());
}

// DatiOfAnswer is static, so the envelope is tested without a server. The attributes are read by
// position, not name: the first is the success flag and the third the error text.
TEST(LinkAnswer, EnvelopeIsReadByPosition)
{
    struct Case
    {
        const char *what;
        QByteArray answer;
        QString result;
        QString error; // exact, or "#" for "number - description"
    } cases[] = {
        {"success",
         "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO><DATI><R><C>1</C></R></DATI>"
         "</RISULTATO></RISPOSTA>",
         QStringLiteral("<DATI><R><C>1</C></R></DATI>"), QString()},
        {"names of attributes are not read",
         "<?xml version=\"1.0\"?><RISPOSTA z=\"1\" y=\"q\" "
         "x=\"w\"><RISULTATO><DATI>20240101120000</DATI>"
         "</RISULTATO></RISPOSTA>",
         QStringLiteral("<DATI>20240101120000</DATI>"), QString()},
        {"empty DATI",
         "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO><DATI/></RISULTATO>"
         "</RISPOSTA>",
         QStringLiteral("<DATI/>"), QString()},
        {"refusal", "<RISPOSTA a=\"0\" b=\"7\" c=\"no such list\"/>", QString(),
         QStringLiteral("no such list")},
        {"flag with a leading zero", "<RISPOSTA a=\"01\" b=\"0\" c=\"e1\"/>", QString(),
         QStringLiteral("e1")},
        {"flag with a blank", "<RISPOSTA a=\" 1\" b=\"0\" c=\"e2\"/>", QString(),
         QStringLiteral("e2")},
        {"success without DATI", "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO/></RISPOSTA>",
         QString(), QStringLiteral("#")},
        {"success without RISULTATO", "<RISPOSTA a=\"1\" b=\"0\" c=\"\"/>", QString(),
         QStringLiteral("#")},
        {"refusal with two attributes", "<RISPOSTA a=\"0\" b=\"0\"/>", QString(),
         QStringLiteral("#")},
        {"no attributes", "<RISPOSTA><RISULTATO><DATI/></RISULTATO></RISPOSTA>", QString(),
         QStringLiteral("#")},
        {"other root", "<ANSWER a=\"1\"><RISULTATO><DATI/></RISULTATO></ANSWER>", QString(),
         QStringLiteral("#")},
        {"not XML", "Internal Server Error", QString(), QStringLiteral("#")},
        {"empty body", "", QString(), QStringLiteral("#")},
    };
    // A flag of "01" or " 1" counts as a refusal, so the third attribute comes back as the error.
    // A refusal lacking the third attribute gets a numbered error instead.
    for (const auto &c : cases) {
        QString error;
        // The result is compared first; the error is then compared exactly, or matched against the
        // numbered form when the case holds "#".
        EXPECT_EQ(xHttp::DatiOfAnswer(c.answer, &error), c.result) << c.what;
        if (c.error == QStringLiteral("#")) {
            EXPECT_TRUE(error.contains(QRegularExpression(QStringLiteral("^\\d+ - .+"))))
                << c.what << ": " << error.toStdString();
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

// Reads a file from the source tree's Windows corpus; a missing or unreadable file gives an empty
// array, which the callers' checks then reject.
QByteArray corpus(const char *rel)
{
    QFile f(kxtest::sourceDir() + QStringLiteral("/tests/corpus/windows/") + QLatin1String(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Field `name` of row `row` of a list text.
QString fieldOf(const QString &list, int row, const char *name)
{
    // Loads the whole list text, moves the record set to the row and reads the field there.
    xmlRecordset rs;
    rs.Carica(list);
    rs.riga = row;
    return rs.GetCampo(QString::fromLatin1(name));
}

// Answers of a server made for Windows, over HTTP from a server of the test's own: each is read
// in the encoding it declares or marks, every accented letter and "€" as sent.
TEST(LinkCorpus, AnswersAreReadInTheEncodingTheyName)
{
    // The app must exist before the server and the link are made, since this test has no fixture.
    app();
    kxtest::AnswerServer server;
    xHttp link;
    link.AppUrl = server.baseUrl();
    // A generous time-out, so a slow machine does not turn an encoding check into a time-out
    // failure.
    link.TimeoutSeconds = 10;
    const QString category = QStringLiteral("Riduttori e giunti è €");
    const QString windows = QStringLiteral("Giunto elastico – «Qualità» € 12");
    // A list made on Windows sent as it is: no declaration, windows-1252 bytes.
    const QByteArray undeclared = "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO>" +
                                  corpus("lists/menu.xml") + "</RISULTATO></RISPOSTA>";
    // first and second are the DES fields of rows 0 and 1. The ISO-8859-15 file's own text differs
    // from the others, so its expected strings differ too.
    struct Case
    {
        const char *what;
        QByteArray body;
        QString first, second;
    } cases[] = {
        {"windows-1252", corpus("answers/elencoimmagini-windows-1252.xml"), windows,
         QStringLiteral("Riduttore coassiale Œuvre ½")},
        {"ISO-8859-15", corpus("answers/elencoimmagini-iso-8859-15.xml"),
         QStringLiteral("Giunto elastico - \"Qualità\" € 12"),
         QStringLiteral("Riduttore coassiale Œuvre 1/2")},
        {"UTF-16 with its mark", corpus("answers/elencoimmagini-utf-16.xml"), windows,
         QStringLiteral("Riduttore coassiale Œuvre ½ Ω 3 kΩ")},
        {"windows-1252 without a declaration", undeclared, windows,
         QStringLiteral("Riduttore coassiale Œuvre ½")},
    };
    // Every case must arrive intact: the category of row 0 is the same text whatever encoding
    // carried it.
    for (const auto &c : cases) {
        ASSERT_FALSE(c.body.isEmpty()) << c.what;
        server.setAnswer(QStringLiteral("ELENCOIMMAGINI"), c.body);
        const QString dati = link.RichiediDati(QStringLiteral("ELENCOIMMAGINI"));
        EXPECT_EQ(link.UltimoErrore, QString()) << c.what;
        EXPECT_EQ(fieldOf(dati, 0, "CAT"), category) << c.what;
        EXPECT_EQ(fieldOf(dati, 0, "DES"), c.first) << c.what;
        EXPECT_EQ(fieldOf(dati, 1, "DES"), c.second) << c.what;
    }

    // An encoding nobody can decode fails the answer and names it; nothing garbled comes back.
    server.setAnswer(QStringLiteral("ELENCOIMMAGINI"),
                     corpus("answers/elencoimmagini-unknown.xml"));
    // An encoding name the link cannot decode fails the whole answer instead of returning garbled
    // text.
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    EXPECT_TRUE(link.UltimoErrore.contains(QStringLiteral("x-kestrix-unknown")))
        << link.UltimoErrore.toStdString();
    // A number of its own: 1008 says an answer was too large.
    EXPECT_TRUE(link.UltimoErrore.startsWith(QStringLiteral("1011 - ")))
        << link.UltimoErrore.toStdString();
    // All five answers reached the link: the four decoded cases and the undecodable one. The last
    // therefore failed while being read, not before the request was sent.
    EXPECT_EQ(server.commands.size(), 5);
}

// The offline answers from lists made on Windows (windows-1252, no declaration).
TEST(LinkCorpus, OfflineAnswersFromListsMadeOnWindows)
{
    // The three lists are copied byte for byte from the corpus, so offline reading meets the
    // windows-1252 bytes without a declaration.
    QTemporaryDir dir;
    for (const char *name : {"menu.xml", "immagini.xml", "articoli.xml"})
        ASSERT_TRUE(kxtest::writeFile(dir.filePath(QLatin1String(name)),
                                      corpus((QByteArray("lists/") + name).constData())));
    // The data folder belongs to the shared context, so it is saved and restored around this test.
    const QString saved = MUtil::context().DataFolder;
    MUtil::context().DataFolder = dir.path();
    xHttp link;
    // Offline, RichiediDati builds answers from menu.xml, immagini.xml and articoli.xml in the
    // data folder.
    link.Offline = true;
    EXPECT_EQ(fieldOf(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), 1, "CAT"),
              QStringLiteral("Riduttori e giunti è €"));
    EXPECT_EQ(fieldOf(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                        {QStringLiteral("CODICE"), QStringLiteral("rg-2")}),
                      0, "DES"),
              QStringLiteral("Riduttore coassiale Œuvre ½"));
    // The code list "A2;A1;" asks for A2 first, and the rows come back in that order, as the two
    // DES checks show.
    const QString arts = link.RichiediDati(QStringLiteral("ELENCOARTICOLI"),
                                           {QStringLiteral("LISTINO"), QStringLiteral("0"),
                                            QStringLiteral("ARTICOLI"), QStringLiteral("A2;A1;")});
    EXPECT_EQ(fieldOf(arts, 0, "DES"), QStringLiteral("Cuscinetto «ß» Œ"));
    EXPECT_EQ(fieldOf(arts, 1, "DES"), QStringLiteral("Guarnizione è € – perché"));
    MUtil::context().DataFolder = saved;
}

// ended; a quick one says nothing.
TEST_F(LinkTest, SlowRequestsSayWhatTheyFetch)
{
    // A request lasting longer than 100 ms emits OnWait with what it fetches, then once more with
    // an empty text when it ends.
    link.WaitNoticeMs = 100;
    QStringList said;
    QList<xHttp::WaitFor> kinds;
    // Only non-empty notices add a kind, so kinds has one entry per slow request.
    QObject::connect(&link, &xHttp::OnWait, [&](const QString &what, xHttp::WaitFor kind) {
        said << what;
        if (!what.isEmpty()) kinds << kind;
    });
    // The local copy is dated an hour ahead, so GetFile keeps it and only asks the server for the
    // file's time stamp.
    kxtest::writeFile(local(QStringLiteral("plain.txt")), "kept local copy");
    setTime(local(QStringLiteral("plain.txt")), QDateTime::currentDateTime().addSecs(3600));

    EXPECT_FALSE(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                   {QStringLiteral("CODICE"), QStringLiteral("T1")})
                     .isEmpty());
    EXPECT_TRUE(link.GetFile(QStringLiteral("plain.txt"), QString(), false));
    // Both requests finish within 100 ms, so no notice is given.
    EXPECT_EQ(said, QStringList());

    // Three rules, one per line, slow the drawing record, the stamp query and the drawing list
    // past the notice delay.
    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=slow;path=DATIIMMAGINE;arg=600\n"
                                                 "mode=slow;path=FILEINFO;arg=600\n"
                                                 "mode=slow;path=ELENCOIMMAGINI;arg=600")));
    EXPECT_FALSE(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                   {QStringLiteral("CODICE"), QStringLiteral("T1")})
                     .isEmpty());
    // The notice names the drawing's code, T1, rather than the command.
    EXPECT_EQ(said, (QStringList{QStringLiteral("T1"), QString()}));
    said.clear();
    // The picture's time stamp is asked before it is kept: the file is named.
    EXPECT_TRUE(link.GetFile(QStringLiteral("plain.txt"), QString(), false));
    // The file keeps its local content: a slow stamp query replaces nothing.
    EXPECT_EQ(said, (QStringList{QStringLiteral("plain.txt"), QString()}));
    EXPECT_EQ(kxtest::readFile(local(QStringLiteral("plain.txt"))), QByteArray("kept local copy"));
    said.clear();
    EXPECT_FALSE(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")).isEmpty());
    EXPECT_EQ(said, (QStringList{QStringLiteral("ELENCOIMMAGINI"), QString()}));
    // The record and the list are fetched; of the picture only the time stamp is asked.
    EXPECT_EQ(kinds, (QList<xHttp::WaitFor>{xHttp::WaitFor::Fetch, xHttp::WaitFor::StampCheck,
                                            xHttp::WaitFor::Fetch}));
    // The slow requests succeed, so the fixture records no events.
    EXPECT_TRUE(events.isEmpty());
}

// Offline answers for each command from small hand-made lists, including the matching rules for
// case and repeated codes.
TEST_F(LinkTest, OfflineAnswers)
{
    link.Offline = true;
    kxtest::writeFile(local(QStringLiteral("menu.xml")), "<DATI><R><CODICE>T1</CODICE></R></DATI>");
    kxtest::writeFile(local(QStringLiteral("immagini.xml")),
                      "<DATI><R><CODICE>T1</CODICE><MEMO>uno</MEMO></R>"
                      "<R><CODICE>t2</CODICE><MEMO>due</MEMO></R></DATI>");
    kxtest::writeFile(local(QStringLiteral("articoli.xml")),
                      "<DATI><R><COD>A</COD><DES>a</DES></R><R><COD>B</COD><DES>b</DES></R>"
                      "<R><COD>C</COD><DES>A</DES></R></DATI>");
    const QString rowA = QStringLiteral("<R><COD>A</COD><DES>a</DES></R>");
    const QString rowB = QStringLiteral("<R><COD>B</COD><DES>b</DES></R>");
    const QString rowC = QStringLiteral("<R><COD>C</COD><DES>A</DES></R>");
    auto dati = [](const QString &s) {
        return QStringLiteral("<DATI>") + s + QStringLiteral("</DATI>");
    };
    struct Case
    {
        const char *what;
        QString comando;
        QStringList params;
        QString answer;
    } cases[] = {
        {"drawing list as stored",
         QStringLiteral("ELENCOIMMAGINI"),
         {},
         QStringLiteral("<DATI><R><CODICE>T1</CODICE></R></DATI>")},
        {"lower-case command",
         QStringLiteral("elencoimmagini"),
         {},
         QStringLiteral("<DATI><R><CODICE>T1</CODICE></R></DATI>")},
        {"drawing by code, any case",
         QStringLiteral("DATIIMMAGINE"),
         {QStringLiteral("CODICE"), QStringLiteral("T2")},
         dati(QStringLiteral("<R><CODICE>t2</CODICE><MEMO>due</MEMO></R>"))},
        {"no such drawing",
         QStringLiteral("DatiImmagine"),
         {QStringLiteral("CODICE"), QStringLiteral("T9")},
         dati(QString())},
        {"articles in list order, repeats once",
         QStringLiteral("ELENCOARTICOLI"),
         {QStringLiteral("LISTINO"), QStringLiteral("0"), QStringLiteral("ARTICOLI"),
          QStringLiteral("A;B;A;")},
         dati(rowA + rowB)},
        {"unknown codes append nothing",
         QStringLiteral("ELENCOARTICOLI"),
         {QStringLiteral("LISTINO"), QStringLiteral("0"), QStringLiteral("ARTICOLI"),
          QStringLiteral("Z;b;")},
         dati(rowB)},
        // "A" already stands as >A< in the description of C, so A is not added after it.
        {"repeat test looks at the markup",
         QStringLiteral("ELENCOARTICOLI"),
         {QStringLiteral("LISTINO"), QStringLiteral("0"), QStringLiteral("ARTICOLI"),
          QStringLiteral("C;A;a;")},
         dati(rowC + rowA)},
        {"other command",
         QStringLiteral("ARTICOLI"),
         {QStringLiteral("LISTINO"), QStringLiteral("0")},
         QString()},
    };
    // "No such drawing" gives an empty DATI element, while an unknown command gives an empty
    // string.
    for (const auto &c : cases)
        EXPECT_EQ(link.RichiediDati(c.comando, c.params), c.answer) << c.what;
    // Nothing reached the server while offline.
    EXPECT_EQ(log(), QStringList()); // no network access

    // The record sets keep the files as they were at first use; the drawing list is read anew.
    kxtest::writeFile(local(QStringLiteral("immagini.xml")), "<DATI></DATI>");
    kxtest::writeFile(local(QStringLiteral("menu.xml")), "<DATI/>");
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                {QStringLiteral("CODICE"), QStringLiteral("T1")}),
              dati(QStringLiteral("<R><CODICE>T1</CODICE><MEMO>uno</MEMO></R>")));
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QStringLiteral("<DATI/>"));

    // Files: existence only, no event.
    EXPECT_TRUE(link.GetFile(QStringLiteral("menu.xml"), QString(), false));
    EXPECT_FALSE(link.GetFile(QStringLiteral("nothing.jpg"), QString(), true));
    EXPECT_EQ(events, QStringList());
}

// Missing list files offline, and lists or parameters that cannot give an answer.
TEST_F(LinkTest, OfflineMissingListsFailForTheLifeOfTheLink)
{
    link.Offline = true;
    link.UltimoErrore = QStringLiteral("earlier");
    // With no menu.xml the answer is empty and the earlier error text is left as it was.
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    EXPECT_EQ(link.UltimoErrore, QStringLiteral("earlier")); // offline does not clear it
    const QStringList find = {QStringLiteral("CODICE"), QStringLiteral("T1")};
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"), find), QString());
    // A missing immagini.xml, unlike a missing menu.xml, sets a numbered error.
    EXPECT_TRUE(link.UltimoErrore.contains(QRegularExpression(QStringLiteral("^\\d+ - "))));
    // The file that appears later is not looked at: a failed load is not repeated.
    kxtest::writeFile(local(QStringLiteral("immagini.xml")),
                      "<DATI><R><CODICE>T1</CODICE></R></DATI>");
    // The failed load of immagini.xml is remembered, so the file written since is never read.
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"), find), QString());

    // A row lacking the field before the match fails the answer; a missing code list too.
    kxtest::writeFile(local(QStringLiteral("articoli.xml")),
                      "<DATI><R><X>1</X></R><R><COD>A</COD></R></DATI>");
    // Cleared so the checks below prove that each failure sets its own error text.
    link.UltimoErrore.clear();
    // The first row has no COD field, so the search for A fails before reaching the row that
    // matches.
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOARTICOLI"),
                                {QStringLiteral("LISTINO"), QStringLiteral("0"),
                                 QStringLiteral("ARTICOLI"), QStringLiteral("A;")}),
              QString());
    EXPECT_FALSE(link.UltimoErrore.isEmpty());
    link.UltimoErrore.clear();
    // LISTINO has no value and ARTICOLI is absent, so there is no code list to answer for.
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOARTICOLI"), {QStringLiteral("LISTINO")}),
              QString());
    EXPECT_FALSE(link.UltimoErrore.isEmpty());
}

} // namespace
