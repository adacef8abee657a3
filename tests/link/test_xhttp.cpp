#include "TestFiles.h"
#include "control/link/xHttp.h"

#include "AnswerServer.h"
#include "LinkTestFiles.h"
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

using kxtest::make7z;
using kxtest::setTime;

QCoreApplication &app()
{
    return kxtest::linkTestApp();
}

// The failures the link reports to the viewer, as "number-description".
struct FailureRecorder
{
    QStringList texts;
    QList<int> numbers;
};

// A small catalogue served by a real kestrix-server with fault injection, a data folder, and a
// link pointed at both.
class LinkTest : public ::testing::Test
{
protected:
    QTemporaryDir root;
    QString catalogue;
    QString data;
    std::unique_ptr<kxtest::ServerProcess> server;
    FailureRecorder messages;
    xHttp link;
    QStringList events;

    static QString dati(const QString &name) { return QStringLiteral("/dati/") + name; }

    void SetUp() override
    {
        app();
        catalogue = root.filePath(QStringLiteral("catalogue"));
        data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        kxtest::writeFile(catalogue + QStringLiteral("/catalogue.ini"),
                          "[catalogue]\ntitle=Prova\nlistino=0\n");
        kxtest::writeFile(catalogue + QStringLiteral("/lists/1/menu.xml"),
                          "<DATI><R><CODICE>T1</CODICE><CAT></CAT><DES>x</DES>"
                          "<IMMAGINE>t1.png</IMMAGINE></R></DATI>");
        kxtest::writeFile(
            catalogue + QStringLiteral("/lists/1/immagini.xml"),
            "<DATI><R><CODICE>T1</CODICE><IMMAGINE>t1.png</IMMAGINE><MEMO>m</MEMO></R>"
            "<R><CODICE>T2</CODICE><IMMAGINE>t2.png</IMMAGINE><MEMO>n</MEMO></R></DATI>");
        kxtest::writeFile(catalogue + QStringLiteral("/lists/1/articoli-0.xml"),
                          "<DATI><R><COD>A</COD><DES>uno</DES><PR>1.5</PR></R></DATI>");
        kxtest::writeFile(catalogue + QStringLiteral("/dati/plain.txt"), "plain from the server");
        kxtest::writeFile(catalogue + QStringLiteral("/dati/Mixed.TXT"), "mixed case name");
        kxtest::writeFile(catalogue + QStringLiteral("/dati/big.bin"), QByteArray(300000, 'b'));
        kxtest::writeFile(catalogue + QStringLiteral("/dati/packed.txt"), "plain copy of packed");
        make7z(catalogue + QStringLiteral("/dati/packed.txt.7z"),
               {{QStringLiteral("packed.txt"), "packed copy from the archive"}});
        kxtest::writeFile(catalogue + QStringLiteral("/dati/wrong.txt"), "plain copy of wrong");
        make7z(catalogue + QStringLiteral("/dati/wrong.txt.7z"),
               {{QStringLiteral("other.txt"), "not the file asked for"}});
        kxtest::writeFile(catalogue + QStringLiteral("/dati/corrupt.txt"), "plain copy of corrupt");
        kxtest::writeFile(catalogue + QStringLiteral("/dati/corrupt.txt.7z"), "7z? not really");
        kxtest::writeFile(catalogue + QStringLiteral("/dati/only.7z"), "an archive file name");
        kxtest::writeFile(catalogue + QStringLiteral("/dati/empty.txt"), QByteArray());
        // A whole archive whose packed data was damaged: it lists, but does not unpack.
        kxtest::writeFile(catalogue + QStringLiteral("/dati/damaged.txt"), "plain copy of damaged");
        QByteArray packed;
        for (int i = 0; i < 400; ++i)
            packed += QByteArray::number(i * 7919) + ' ';
        const QString damaged = catalogue + QStringLiteral("/dati/damaged.txt.7z");
        make7z(damaged, {{QStringLiteral("damaged.txt"), packed}});
        QByteArray bytes = kxtest::readFile(damaged);
        ASSERT_GT(bytes.size(), 200);
        for (int i = 40; i < 48; ++i)
            bytes[i] = char(~bytes[i]);
        kxtest::writeFile(damaged, bytes);

        server = std::make_unique<kxtest::ServerProcess>(catalogue,
                                                         QStringList{QStringLiteral("--faults")});
        ASSERT_TRUE(server->isRunning()) << server->errorOutput().toStdString();

        MUtil::context().DataFolder = data;
        link.AppUrl = server->baseUrl();
        link.TimeoutSeconds = 10;
        QObject::connect(&link, &xHttp::OnDownload, [this](const QString &n) { events << n; });
        QObject::connect(&link, &xHttp::OnFileError, [this](int n, const QString &what) {
            messages.numbers << n;
            messages.texts << QString::number(n) + u'-' + what;
        });
        clearLog();
    }

    void clearLog() { server->post(QStringLiteral("/__requests"), QByteArray()); }
    QStringList log() const
    {
        const QString s = QString::fromUtf8(server->get(QStringLiteral("/__requests")).body);
        return s.split(u'\n', Qt::SkipEmptyParts);
    }
    QString local(const QString &name) const { return data + u'/' + name; }
};

TEST_F(LinkTest, RequestDocumentAndAnswer)
{
    link.CurrentLanguage = [] { return 1; };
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
    for (const auto &c : cases) {
        link.RichiediDati(c.comando, c.params);
        EXPECT_EQ(server->get(QStringLiteral("/__last-command")).body, c.sent) << c.what;
    }

    // The language comes from the control at each request.
    int lingua = 3;
    link.CurrentLanguage = [&] { return lingua; };
    link.RichiediDati(QStringLiteral("ELENCOIMMAGINI"));
    EXPECT_TRUE(server->get(QStringLiteral("/__last-command")).body.contains("<LINGUA>3</LINGUA>"));

    // Answers: the markup of DATI, attributes read by position.
    link.CurrentLanguage = [] { return 1; };
    link.UltimoErrore = QStringLiteral("stale");
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                {QStringLiteral("CODICE"), QStringLiteral("t2")}),
              QStringLiteral("<DATI><R><CODICE>T2</CODICE><IMMAGINE>t2.png</IMMAGINE>"
                             "<MEMO>n</MEMO></R></DATI>"));
    EXPECT_EQ(link.UltimoErrore, QString());
}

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
    for (const QStringList &p : bad) {
        EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"), p), QString());
        EXPECT_TRUE(link.UltimoErrore.contains(QStringLiteral(" - ")))
            << p.join(u',').toStdString();
    }
    EXPECT_EQ(log(), QStringList());

    // The server's refusals and broken answers.
    struct Case
    {
        const char *what;
        QString faults;
        QString comando;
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
        ASSERT_TRUE(server->setFaults(c.faults)) << c.what;
        link.UltimoErrore.clear();
        EXPECT_EQ(link.RichiediDati(c.comando), QString()) << c.what;
        if (c.error.isEmpty()) {
            EXPECT_TRUE(link.UltimoErrore.contains(QRegularExpression(QStringLiteral("^\\d+ - "))))
                << c.what << ": " << link.UltimoErrore.toStdString();
        } else {
            EXPECT_EQ(link.UltimoErrore, c.error) << c.what;
        }
    }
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
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(xHttp::DatiOfAnswer(c.answer, &error), c.result) << c.what;
        if (c.error == QStringLiteral("#")) {
            EXPECT_TRUE(error.contains(QRegularExpression(QStringLiteral("^\\d+ - .+"))))
                << c.what << ": " << error.toStdString();
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

QByteArray corpus(const char *rel)
{
    QFile f(kxtest::sourceDir() + QStringLiteral("/tests/corpus/windows/") + QLatin1String(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Field `name` of row `row` of a list text.
QString fieldOf(const QString &list, int row, const char *name)
{
    xmlRecordset rs;
    rs.Carica(list);
    rs.riga = row;
    return rs.GetCampo(QString::fromLatin1(name));
}

// Answers of a server made for Windows, over HTTP from a server of the test's own: each is read
// in the encoding it declares or marks, every accented letter and "€" as sent.
TEST(LinkCorpus, AnswersAreReadInTheEncodingTheyName)
{
    app();
    kxtest::AnswerServer server;
    xHttp link;
    link.AppUrl = server.baseUrl();
    link.TimeoutSeconds = 10;
    const QString category = QStringLiteral("Riduttori e giunti è €");
    const QString windows = QStringLiteral("Giunto elastico – «Qualità» € 12");
    // A list made on Windows sent as it is: no declaration, windows-1252 bytes.
    const QByteArray undeclared = "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO>" +
                                  corpus("lists/menu.xml") + "</RISULTATO></RISPOSTA>";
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
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    EXPECT_TRUE(link.UltimoErrore.contains(QStringLiteral("x-kestrix-unknown")))
        << link.UltimoErrore.toStdString();
    // A number of its own: 1008 says an answer was too large.
    EXPECT_TRUE(link.UltimoErrore.startsWith(QStringLiteral("1011 - ")))
        << link.UltimoErrore.toStdString();
    EXPECT_EQ(server.commands.size(), 5);
}

// The offline answers from lists made on Windows (windows-1252, no declaration).
TEST(LinkCorpus, OfflineAnswersFromListsMadeOnWindows)
{
    QTemporaryDir dir;
    for (const char *name : {"menu.xml", "immagini.xml", "articoli.xml"})
        ASSERT_TRUE(kxtest::writeFile(dir.filePath(QLatin1String(name)),
                                      corpus((QByteArray("lists/") + name).constData())));
    const QString saved = MUtil::context().DataFolder;
    MUtil::context().DataFolder = dir.path();
    xHttp link;
    link.Offline = true;
    EXPECT_EQ(fieldOf(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), 1, "CAT"),
              QStringLiteral("Riduttori e giunti è €"));
    EXPECT_EQ(fieldOf(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                        {QStringLiteral("CODICE"), QStringLiteral("rg-2")}),
                      0, "DES"),
              QStringLiteral("Riduttore coassiale Œuvre ½"));
    const QString arts = link.RichiediDati(QStringLiteral("ELENCOARTICOLI"),
                                           {QStringLiteral("LISTINO"), QStringLiteral("0"),
                                            QStringLiteral("ARTICOLI"), QStringLiteral("A2;A1;")});
    EXPECT_EQ(fieldOf(arts, 0, "DES"), QStringLiteral("Cuscinetto «ß» Œ"));
    EXPECT_EQ(fieldOf(arts, 1, "DES"), QStringLiteral("Guarnizione è € – perché"));
    MUtil::context().DataFolder = saved;
}

TEST_F(LinkTest, CacheRuleCountsWholeMinutes)
{
    const QDateTime base(QDate(2024, 3, 5), QTime(10, 0, 0));
    struct Case
    {
        const char *what;
        QDateTime server;
        QDateTime local;
        bool fetched;
    } cases[] = {
        {"same time", base, base, false},
        {"29 minutes newer", base.addSecs(29 * 60), base, false},
        {"29 minutes 59 seconds newer", base.addSecs(29 * 60 + 59), base, false},
        {"30 minute boundaries in 29 minutes 2 seconds", base.addSecs(30 * 60 + 1),
         base.addSecs(59), true},
        {"30 minutes newer", base.addSecs(30 * 60), base, true},
        {"45 minutes newer", base.addSecs(45 * 60), base, true},
        {"server copy older", base.addSecs(-3 * 3600), base, false},
    };
    const QString name = QStringLiteral("plain.txt");
    for (const auto &c : cases) {
        setTime(catalogue + dati(name), c.server);
        kxtest::writeFile(local(name), "an older local copy that is longer than the server's");
        setTime(local(name), c.local);
        events.clear();
        EXPECT_TRUE(link.GetFile(name, QString(), false)) << c.what;
        EXPECT_EQ(kxtest::readFileOrMissing(local(name)),
                  c.fetched ? QByteArray("plain from the server")
                            : QByteArray("an older local copy that is "
                                         "longer than the server's"))
            << c.what;
        // A renewed file is asked for as an archive first; there is none, so the file follows.
        const QStringList expected =
            c.fetched ? QStringList{name + QStringLiteral(".7z"), name} : QStringList();
        EXPECT_EQ(events, expected) << c.what;
    }
    EXPECT_EQ(messages.texts, QStringList());
}

TEST_F(LinkTest, FetchRoutesAndEvents)
{
    struct Case
    {
        const char *what;
        QString name;
        bool forza;
        QStringList events;
        QByteArray content;
        QStringList requests; // the server's log, when checked
    } cases[] = {
        {"archive preferred",
         QStringLiteral("packed.txt"),
         false,
         {QStringLiteral("packed.txt.7z")},
         "packed copy from the archive",
         {QStringLiteral("GET /dati/PACKED.TXT.7Z")}},
        {"archive without the file falls back",
         QStringLiteral("wrong.txt"),
         false,
         {QStringLiteral("wrong.txt.7z"), QStringLiteral("wrong.txt")},
         "plain copy of wrong",
         {}},
        {"corrupt archive falls back",
         QStringLiteral("corrupt.txt"),
         false,
         {QStringLiteral("corrupt.txt.7z"), QStringLiteral("corrupt.txt")},
         "plain copy of corrupt",
         {}},
        {"no archive: 404, then the file",
         QStringLiteral("mixed.txt"),
         false,
         {QStringLiteral("mixed.txt.7z"), QStringLiteral("mixed.txt")},
         "mixed case name",
         {QStringLiteral("GET /dati/MIXED.TXT.7Z"), QStringLiteral("GET /dati/MIXED.TXT")}},
        {"an archive name is fetched directly",
         QStringLiteral("only.7z"),
         false,
         {QStringLiteral("only.7z")},
         "an archive file name",
         {QStringLiteral("GET /dati/ONLY.7Z")}},
        {"forced: one download, no stamp, no archive",
         QStringLiteral("packed.txt"),
         true,
         {QStringLiteral("packed.txt")},
         "plain copy of packed",
         {QStringLiteral("GET /dati/PACKED.TXT")}},
    };
    for (const auto &c : cases) {
        QFile::remove(local(c.name));
        events.clear();
        clearLog();
        EXPECT_TRUE(link.GetFile(c.name, QString(), c.forza)) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(kxtest::readFileOrMissing(local(c.name)), c.content) << c.what;
        if (!c.requests.isEmpty()) {
            EXPECT_EQ(log(), c.requests) << c.what;
        }
    }
    // The archive stays beside the file; the local copy keeps the caller's case.
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("packed.txt.7z"))));
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("mixed.txt"))));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("MIXED.TXT"))));

    // A kept copy: the stamp is asked for with the upper-cased name, nothing is downloaded.
    clearLog();
    events.clear();
    setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addSecs(3600));
    EXPECT_TRUE(link.GetFile(QStringLiteral("mixed.txt"), QString(), false));
    EXPECT_EQ(log(), QStringList{QStringLiteral("POST /gestione.aspx FILEINFO")});
    EXPECT_TRUE(server->get(QStringLiteral("/__last-command"))
                    .body.contains("<FILE>./dati/MIXED.TXT</FILE>"));
    EXPECT_EQ(events, QStringList());

    // Missing on the server: false, silently, and no file appears.
    EXPECT_FALSE(link.GetFile(QStringLiteral("absent.jpg"), QString(), false));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("absent.jpg"))));
    // A forced download that fails keeps the copy that was there.
    kxtest::writeFile(local(QStringLiteral("gone.ini")), "user's settings");
    EXPECT_FALSE(link.GetFile(QStringLiteral("gone.ini"), QString(), true));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("gone.ini"))),
              QByteArray("user's settings"));
    EXPECT_EQ(messages.texts, QStringList());
    // Nothing but the fetched files is left in the data folder.
    const QStringList left =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &n : left)
        EXPECT_FALSE(n.startsWith(u'.')) << n.toStdString();
}

TEST_F(LinkTest, ManyFilesAtOnceFollowTheSameRoutes)
{
    // Kept copies: one current (kept), one outdated (fetched anew).
    kxtest::writeFile(local(QStringLiteral("plain.txt")), "kept local copy");
    setTime(local(QStringLiteral("plain.txt")), QDateTime::currentDateTime().addSecs(3600));
    kxtest::writeFile(local(QStringLiteral("mixed.txt")), "outdated copy");
    setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addDays(-9));
    kxtest::writeFile(local(QStringLiteral("big.bin")), "old big");
    setTime(local(QStringLiteral("big.bin")), QDateTime::currentDateTime().addDays(-9));
    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=cut;path=/dati/BIG.BIN")));
    const QStringList names = {
        QStringLiteral("packed.txt"), QStringLiteral("wrong.txt"),  QStringLiteral("plain.txt"),
        QStringLiteral("mixed.txt"),  QStringLiteral("absent.jpg"), QStringLiteral("corrupt.txt"),
        QStringLiteral("big.bin"),    QStringLiteral("../x"),       QStringLiteral("only.7z"),
        QStringLiteral("empty.txt"),  QStringLiteral("damaged.txt")};
    const QList<QPair<bool, QByteArray>> expected = {
        {true, "packed copy from the archive"},
        {true, "plain copy of wrong"},
        {true, "kept local copy"},
        {true, "mixed case name"},
        {false, "<missing>"},
        {true, "plain copy of corrupt"},
        {false, "old big"}, // cut: the old copy stays
        {false, "<missing>"},
        {true, "an archive file name"},
        {true, ""}, // an empty file is a file
        {true, "plain copy of damaged"},
    };
    for (int connections : {4, 1}) {
        link.Connections = connections;
        QFile::remove(local(QStringLiteral("packed.txt")));
        QFile::remove(local(QStringLiteral("wrong.txt")));
        QFile::remove(local(QStringLiteral("empty.txt")));
        QFile::remove(local(QStringLiteral("damaged.txt")));
        QList<int> seen(names.size(), 0);
        QList<bool> ok(names.size(), false);
        link.GetFiles(names, [&](int i, bool r) {
            ++seen[i];
            ok[i] = r;
        });
        for (int i = 0; i < names.size(); ++i) {
            const std::string what =
                names[i].toStdString() + " with " + std::to_string(connections) + " connections";
            EXPECT_EQ(seen[i], 1) << what;
            EXPECT_EQ(ok[i], expected[i].first) << what;
            if (i != 7) {
                EXPECT_EQ(kxtest::readFileOrMissing(local(names[i])), expected[i].second) << what;
            }
        }
        setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addDays(-9));
    }
    // Failures are told through the callback only, one at a time or not: the caller says them.
    EXPECT_EQ(messages.texts, QStringList());
    const QStringList left =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &n : left)
        EXPECT_FALSE(n.startsWith(u'.')) << n.toStdString();
}

// A request that keeps the window waiting says what it fetches, and says it no more once it
// ended; a quick one says nothing.
TEST_F(LinkTest, SlowRequestsSayWhatTheyFetch)
{
    link.WaitNoticeMs = 100;
    QStringList said;
    QList<xHttp::WaitFor> kinds;
    QObject::connect(&link, &xHttp::OnWait, [&](const QString &what, xHttp::WaitFor kind) {
        said << what;
        if (!what.isEmpty()) kinds << kind;
    });
    kxtest::writeFile(local(QStringLiteral("plain.txt")), "kept local copy");
    setTime(local(QStringLiteral("plain.txt")), QDateTime::currentDateTime().addSecs(3600));

    EXPECT_FALSE(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                   {QStringLiteral("CODICE"), QStringLiteral("T1")})
                     .isEmpty());
    EXPECT_TRUE(link.GetFile(QStringLiteral("plain.txt"), QString(), false));
    EXPECT_EQ(said, QStringList());

    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=slow;path=DATIIMMAGINE;arg=600\n"
                                                 "mode=slow;path=FILEINFO;arg=600\n"
                                                 "mode=slow;path=ELENCOIMMAGINI;arg=600")));
    EXPECT_FALSE(link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                                   {QStringLiteral("CODICE"), QStringLiteral("T1")})
                     .isEmpty());
    EXPECT_EQ(said, (QStringList{QStringLiteral("T1"), QString()}));
    said.clear();
    // The picture's time stamp is asked before it is kept: the file is named.
    EXPECT_TRUE(link.GetFile(QStringLiteral("plain.txt"), QString(), false));
    EXPECT_EQ(said, (QStringList{QStringLiteral("plain.txt"), QString()}));
    EXPECT_EQ(kxtest::readFile(local(QStringLiteral("plain.txt"))), QByteArray("kept local copy"));
    said.clear();
    EXPECT_FALSE(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")).isEmpty());
    EXPECT_EQ(said, (QStringList{QStringLiteral("ELENCOIMMAGINI"), QString()}));
    // The record and the list are fetched; of the picture only the time stamp is asked.
    EXPECT_EQ(kinds, (QList<xHttp::WaitFor>{xHttp::WaitFor::Fetch, xHttp::WaitFor::StampCheck,
                                            xHttp::WaitFor::Fetch}));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(LinkTest, NamesThatLeaveTheDataFolderAreRefused)
{
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    kxtest::writeFile(outside, "outside");
    const QString names[] = {
        QStringLiteral("../outside.txt"),
        QStringLiteral("sub/x.txt"),
        QStringLiteral("sub\\x.txt"),
        outside,
        QStringLiteral(".."),
        QStringLiteral("."),
        QString(),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("line\nbreak"),
        QString(300, u'n'),
    };
    for (const QString &n : names) {
        for (bool offline : {false, true}) {
            link.Offline = offline;
            EXPECT_FALSE(link.GetFile(n, QString(), false)) << n.toStdString();
            if (!n.isEmpty()) { // an empty local name means the server's name
                EXPECT_FALSE(link.GetFile(QStringLiteral("plain.txt"), n, true)) << n.toStdString();
            }
        }
    }
    link.Offline = false;
    EXPECT_EQ(kxtest::readFileOrMissing(outside), QByteArray("outside"));
    EXPECT_EQ(log(), QStringList());
    EXPECT_EQ(events, QStringList());
    // A name with dots inside is an ordinary name.
    EXPECT_TRUE(MUtil::IsPlainFileName(QStringLiteral("tav..1.jpg")));
}

TEST_F(LinkTest, ACutDownloadKeepsTheOldCopy)
{
    kxtest::writeFile(local(QStringLiteral("big.bin")), "the old copy");
    setTime(local(QStringLiteral("big.bin")), QDateTime::currentDateTime().addDays(-2));
    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=cut;path=/dati/BIG.BIN")));
    EXPECT_FALSE(link.GetFile(QStringLiteral("big.bin"), QString(), false));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("big.bin"))),
              QByteArray("the old copy"));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_NE(messages.numbers[0], 0) << messages.texts[0].toStdString();

    // Unreachable server: one message for the archive, one for the file; the copy stays.
    messages = {};
    server->stop();
    EXPECT_FALSE(link.GetFile(QStringLiteral("big.bin"), QString(), false));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("big.bin"))),
              QByteArray("the old copy"));
    EXPECT_EQ(messages.texts.size(), 2);
    const QStringList left =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("big.bin")});
}

TEST_F(LinkTest, WriteFailureIsReported)
{
    MUtil::context().DataFolder = data + QStringLiteral("/no-such-folder");
    EXPECT_FALSE(link.GetFile(QStringLiteral("plain.txt"), QString(), true));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.numbers[0], 1007) << messages.texts[0].toStdString();
    messages = {};
    // A file missing on the server stays a silent failure.
    EXPECT_FALSE(link.GetFile(QStringLiteral("absent.jpg"), QString(), true));
    EXPECT_EQ(messages.texts, QStringList());
}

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
    for (const auto &c : cases)
        EXPECT_EQ(link.RichiediDati(c.comando, c.params), c.answer) << c.what;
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

TEST_F(LinkTest, OfflineMissingListsFailForTheLifeOfTheLink)
{
    link.Offline = true;
    link.UltimoErrore = QStringLiteral("earlier");
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    EXPECT_EQ(link.UltimoErrore, QStringLiteral("earlier")); // offline does not clear it
    const QStringList find = {QStringLiteral("CODICE"), QStringLiteral("T1")};
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"), find), QString());
    EXPECT_TRUE(link.UltimoErrore.contains(QRegularExpression(QStringLiteral("^\\d+ - "))));
    // The file that appears later is not looked at: a failed load is not repeated.
    kxtest::writeFile(local(QStringLiteral("immagini.xml")),
                      "<DATI><R><CODICE>T1</CODICE></R></DATI>");
    EXPECT_EQ(link.RichiediDati(QStringLiteral("DATIIMMAGINE"), find), QString());

    // A row lacking the field before the match fails the answer; a missing code list too.
    kxtest::writeFile(local(QStringLiteral("articoli.xml")),
                      "<DATI><R><X>1</X></R><R><COD>A</COD></R></DATI>");
    link.UltimoErrore.clear();
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOARTICOLI"),
                                {QStringLiteral("LISTINO"), QStringLiteral("0"),
                                 QStringLiteral("ARTICOLI"), QStringLiteral("A;")}),
              QString());
    EXPECT_FALSE(link.UltimoErrore.isEmpty());
    link.UltimoErrore.clear();
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOARTICOLI"), {QStringLiteral("LISTINO")}),
              QString());
    EXPECT_FALSE(link.UltimoErrore.isEmpty());
}

} // namespace
