// The catalogue server as its clients see it: a real process on 127.0.0.1, real HTTP.
#include "SharedNames.h"
#include "TestSupport.h"
#include "util/FileNames.h"
#include "util/TextCodec.h"
#include "util/Utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <httplib.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

using kxtest::HttpAnswer;
using kxtest::SampleCatalogue;
using kxtest::ServerProcess;

namespace {

// A command answer read as the viewer reads it: attributes by position, then the rows of DATI.
struct Answer
{
    // True only when the body is XML with a RISPOSTA root.
    bool parsed = false;
    QString flag;  // first attribute of RISPOSTA
    QString error; // third attribute
    // Tells an empty DATI, which has no rows, apart from a missing one.
    bool hasDati = false;
    // One map per child of DATI, from element name to its text; a repeated name keeps its last
    // value.
    std::vector<std::map<std::string, std::string>> rows;

    // A row out of range gives the marker "<no row>", so a short answer fails the comparison
    // instead of reading past the end. A missing field gives an empty string.
    QString field(size_t row, const char *name) const
    {
        if (row >= rows.size()) return QStringLiteral("<no row>");
        const auto it = rows[row].find(name);
        return it == rows[row].end() ? QString() : QString::fromStdString(it->second);
    }
};

// Attributes are taken by position, as the viewer takes them, so their order matters here and
// their names do not. A body that does not parse, or has another root, leaves parsed false and
// every other field empty.
Answer readAnswer(const QByteArray &body)
{
    Answer a;
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), size_t(body.size()))) return a;
    const pugi::xml_node root = doc.child("RISPOSTA");
    if (!root) return a;
    a.parsed = true;
    int i = 0;
    for (pugi::xml_attribute at = root.first_attribute(); at; at = at.next_attribute(), ++i) {
        if (i == 0) a.flag = QString::fromUtf8(at.value());
        if (i == 2) a.error = QString::fromUtf8(at.value());
    }
    // In pugixml, child() of a missing node gives an empty node, so a missing RISULTATO or DATI
    // leads to hasDati false and no rows.
    const pugi::xml_node dati = root.child("RISULTATO").child("DATI");
    a.hasDati = bool(dati);
    for (pugi::xml_node row = dati.first_child(); row; row = row.next_sibling()) {
        std::map<std::string, std::string> fields;
        for (pugi::xml_node f = row.first_child(); f; f = f.next_sibling())
            fields[f.name()] = f.child_value();
        a.rows.push_back(std::move(fields));
    }
    return a;
}

// A missing fixture gives a text that no served file holds, so the comparison fails instead of
// matching an empty body.
QByteArray fixtureFile(const QString &name)
{
    QFile f(kxtest::sourceDir() + QStringLiteral("/tests/server/fixture/dati/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture file>");
}

// One HTTP/1.1 exchange on an open socket: the status, the headers and the body as far as the
// server sent it before closing or completing Content-Length.
struct RawAnswer
{
    int status = 0;
    // Stays -1 while no Content-Length header has been read.
    long long contentLength = -1;
    QByteArray body;
    // True when the socket was found disconnected before the body was complete.
    bool closed = false;
};

// Sends one GET, then reads until the body reaches Content-Length, the connection closes, or 15 s
// pass.
RawAnswer rawGet(QTcpSocket &s, const QByteArray &path)
{
    RawAnswer r;
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    if (!s.waitForBytesWritten(5000)) return r;
    QByteArray buf;
    int headerEnd = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        if (headerEnd < 0) {
            // The headers end at the first blank line; until it arrives only the buffer grows.
            headerEnd = buf.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
                // The status is the second space-separated word of the first line, so "HTTP/1.1
                // 404 Not Found" gives 404.
                r.status = lines.value(0).split(' ').value(1).toInt();
                for (const QByteArray &l : lines) {
                    // Compared in lower case. "content-length:" is 15 characters long, so mid(15)
                    // is the number.
                    if (l.toLower().startsWith("content-length:"))
                        r.contentLength = l.mid(15).trimmed().toLongLong();
                }
            }
        }
        // The body counts from after the four bytes of the blank line. Without Content-Length this
        // never holds, and the loop runs until the close or the time limit.
        if (headerEnd >= 0 && r.contentLength >= 0 && buf.size() - headerEnd - 4 >= r.contentLength)
            break;
        // Waits up to 2 s for more data. A silent socket that is still connected keeps the loop
        // going until the 15 s run out, while a disconnected one ends as closed.
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(2000)) {
            if (s.state() != QAbstractSocket::ConnectedState) {
                r.closed = true;
                break;
            }
        }
        buf += s.readAll();
    }
    // The body is whatever followed the headers; it stays empty when no complete header arrived.
    if (headerEnd >= 0) r.body = buf.mid(headerEnd + 4);
    return r;
}

// Every ServerTest shares one catalogue and one server, both started once for the suite, so
// anything one test changed would be seen by the next.
class ServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Files are added before the server starts, so it sees them from the first request.
        sCatalogue = std::make_unique<SampleCatalogue>();
        ASSERT_TRUE(sCatalogue->fromFixture());
        // A known local time for FILEINFO.
        QFile f(sCatalogue->path() + QStringLiteral("/dati/d100.jpg"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A fixed local time. FILEINFO gives it as 14 digits: year, month, day, hour, minute and
        // second.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::LocalTime),
                                  QFileDevice::FileModificationTime));
        f.close();
        // A name outside ASCII, asked for in upper case as the viewer does.
        QFile accented(sCatalogue->path() + QStringLiteral("/dati/Vite \u00e8.txt"));
        ASSERT_TRUE(accented.open(QIODevice::WriteOnly));
        accented.write("accented");
        accented.close();
        // Links in dati/: one that stays inside, two that leave it.
        const QString dati = sCatalogue->path() + QStringLiteral("/dati/");
        // same.jpg must be served as d100.jpg, while pw.txt and cat.ini, which lead out of dati/,
        // must not be served.
        ASSERT_TRUE(QFile::link(QStringLiteral("d100.jpg"), dati + QStringLiteral("same.jpg")));
        ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), dati + QStringLiteral("pw.txt")));
        ASSERT_TRUE(
            QFile::link(QStringLiteral("../catalogue.ini"), dati + QStringLiteral("cat.ini")));
        // Started after every file exists. An empty base URL means the start failed, and the
        // server's error output is printed.
        sServer = std::make_unique<ServerProcess>(sCatalogue->path());
        ASSERT_FALSE(sServer->baseUrl().isEmpty()) << sServer->errorOutput().toStdString();
    }
    static void TearDownTestSuite()
    {
        // The server goes before the catalogue folder it serves.
        sServer.reset();
        sCatalogue.reset();
    }
    static ServerProcess &server() { return *sServer; }

    static std::unique_ptr<SampleCatalogue> sCatalogue;
    static std::unique_ptr<ServerProcess> sServer;
};

std::unique_ptr<SampleCatalogue> ServerTest::sCatalogue;
std::unique_ptr<ServerProcess> ServerTest::sServer;

// ---------------------------------------------------------------------------------------------

TEST_F(ServerTest, CommandsAnswerTheRowsAsked)
{
    struct Case
    {
        const char *what;
        QString comando;
        // Parameter names and values, alternating.
        QStringList pairs;
        int lingua;
        const char *field;           // field compared row by row
        std::vector<QString> values; // expected values of that field, in row order
    };
    // The case "articles in request order" asks for b-2;A-1;B-2;zz;C-3;a-1; and gets B-2, A-1,
    // c-3. Codes match in any case, repeats are dropped, the unknown zz is skipped, and each row
    // keeps the catalogue's own spelling, as with c-3.
    const Case cases[] = {
        // Whole lists first: the look-ups below must work on lists they loaded.
        {"all drawings", "IMMAGINI", {}, 1, "IMMAGINE", {"d100.jpg", "D101.JPG", "t200.png"}},
        {"all articles",
         "ARTICOLI",
         {"LISTINO", "0"},
         1,
         "DES",
         {"Vite M6 <zincata>", "Rondella \u00e8", "Cuscinetto"}},
        {"drawing list", "ELENCOIMMAGINI", {}, 1, "CODICE", {"D-100", "D-101", "T-200"}},
        {"drawing list, language 2",
         "ELENCOIMMAGINI",
         {},
         2,
         "DES",
         {"Engine", "Engine", "Transmission & brakes"}},
        {"language without lists falls back to 1",
         "ELENCOIMMAGINI",
         {},
         3,
         "DES",
         {"Motore", "Motore", "Trasmissione & freni"}},
        {"command in lower case", "elencoimmagini", {}, 1, "CODICE", {"D-100", "D-101", "T-200"}},
        {"one drawing, code in another case",
         "DATIIMMAGINE",
         {"CODICE", "d-101"},
         1,
         "MEMO",
         {"5,10;10,90;10,90;90,10;90,10;10,B-2"}},
        {"unknown drawing: empty list", "DATIIMMAGINE", {"CODICE", "X-999"}, 1, "CODICE", {}},
        {"articles in request order, each once",
         "ELENCOARTICOLI",
         {"LISTINO", "0", "ARTICOLI", "b-2;A-1;B-2;zz;C-3;a-1;"},
         1,
         "COD",
         {"B-2", "A-1", "c-3"}},
        {"articles of price list 1",
         "ELENCOARTICOLI",
         {"LISTINO", "1", "ARTICOLI", "A-1;c-3;"},
         1,
         "PR",
         {"1,73"}},
        {"articles, empty code list",
         "ELENCOARTICOLI",
         {"LISTINO", "0", "ARTICOLI", ""},
         1,
         "COD",
         {}},
        {"all articles, language 2",
         "ARTICOLI",
         {"LISTINO", "0"},
         2,
         "DES",
         {"Screw M6 <zinc>", "Washer", "Bearing"}},
        {"assemblies", "ASSIEMI", {"LISTINO", "0"}, 1, "RIFERIMENTO", {"1", "2", "3 albero"}},
        {"file time stamp", "FILEINFO", {"FILE", "./dati/D100.JPG"}, 1, nullptr, {}},
    };
    // Each answer must succeed, with flag 1 and no error, and must carry DATI even when it lists
    // no rows. FILEINFO has no field to compare; its stamp is checked in the next test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = readAnswer(server().command(c.comando, c.pairs, c.lingua).body);
        ASSERT_TRUE(a.parsed);
        EXPECT_EQ(a.flag, "1");
        EXPECT_EQ(a.error, "");
        ASSERT_TRUE(a.hasDati);
        if (!c.field) continue;
        // The row count is checked first, so the loop never asks for a row the answer lacks.
        ASSERT_EQ(a.rows.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(a.field(i, c.field), c.values[i]) << "row " << i;
    }
}

TEST_F(ServerTest, FileInfoGivesTheLocalModificationTime)
{
    // The viewer reads the stamp as characters 7..20 of the DATI markup.
    const HttpAnswer h = server().command(
        QStringLiteral("FILEINFO"), {QStringLiteral("FILE"), QStringLiteral("./dati/D100.JPG")});
    // The 27 bytes are 6 for "<DATI>", 14 for the stamp set in SetUpTestSuite and 7 for "</DATI>".
    const int at = h.body.indexOf("<DATI>");
    ASSERT_GE(at, 0) << h.body.constData();
    EXPECT_EQ(h.body.mid(at, 6 + 14 + 7), QByteArray("<DATI>20230405060708</DATI>"));
}

// One answer tells a client, for every file it names (or every file of dati/), what FILEINFO would
// say and whether an archive of it is there: never a file the single commands would not serve.
TEST_F(ServerTest, FileListGivesEachStampAndArchiveInOneAnswer)
{
    struct Row
    {
        QString name, stamp, archive;
    };
    const auto rowsOf = [](const Answer &a) {
        std::vector<Row> rows;
        for (size_t i = 0; i < a.rows.size(); ++i)
            rows.push_back({a.field(i, "NOME"), a.field(i, "DATA"), a.field(i, "ARCHIVIO")});
        return rows;
    };
    // Nine entries, one of them empty. The empty one is dropped, which leaves 8 rows; the
    // "./dati/" prefix is stripped and each name comes back as asked.
    const Answer asked = readAnswer(
        server()
            .command(QStringLiteral("ELENCOFILE"),
                     {QStringLiteral("FILE"),
                      QStringLiteral("./dati/D100.JPG;t200.png;;nope.jpg;../catalogue.ini;"
                                     "pw.txt;cat.ini;same.jpg;VITE \u00c8.TXT")})
            .body);
    ASSERT_TRUE(asked.parsed);
    EXPECT_EQ(asked.flag, "1");
    const std::vector<Row> rows = rowsOf(asked);
    ASSERT_EQ(rows.size(), 8u);
    // An empty stamp marks a name that is missing, outside dati/, or a link leading out of it.
    // same.jpg follows its link inside and gets d100.jpg's stamp. Only D100.JPG has ARCHIVIO 1,
    // with d100.jpg.7z beside it. "*" accepts any stamp of 14 characters.
    const Row expected[] = {
        {"D100.JPG", "20230405060708", "1"}, {"t200.png", "*", "0"},        {"nope.jpg", "", "0"},
        {"../catalogue.ini", "", "0"},       {"pw.txt", "", "0"},           {"cat.ini", "", "0"},
        {"same.jpg", "20230405060708", "0"}, {"VITE \u00c8.TXT", "*", "0"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(rows[i].name, expected[i].name);
        if (expected[i].stamp == u"*")
            EXPECT_EQ(rows[i].stamp.size(), 14);
        else
            EXPECT_EQ(rows[i].stamp, expected[i].stamp);
        EXPECT_EQ(rows[i].archive, expected[i].archive);
    }

    // Without names: every file served, in byte order, and nothing a link takes out of dati/.
    const Answer all = readAnswer(server().command(QStringLiteral("ELENCOFILE"), {}).body);
    ASSERT_TRUE(all.parsed);
    QStringList names;
    for (const Row &r : rowsOf(all)) {
        names << r.name;
        EXPECT_EQ(r.stamp.size(), 14) << r.name.toStdString();
        EXPECT_EQ(r.archive, r.name == u"d100.jpg" ? u"1" : u"0") << r.name.toStdString();
    }
    // Byte order puts capitals before small letters, so D101.JPG, Fixture.ini, SetupQuarvel.exe
    // and "Vite è.txt" come before d100.jpg. pw.txt and cat.ini are absent, and the archive itself
    // is listed with ARCHIVIO 0.
    EXPECT_EQ(names,
              (QStringList{"D101.JPG", "Fixture.ini", "SetupQuarvel.exe", "Vite \u00e8.txt",
                           "d100.jpg", "d100.jpg.7z", "dettaglio.htm", "null.jpg", "ricerca.htm",
                           "same.jpg", "stampa.htm", "stile.css", "t200.png"}));
}

TEST_F(ServerTest, BadRequestsAreRefusedWithAReason)
{
    struct Case
    {
        const char *what;
        QByteArray body;
    };
    // Builds a well-formed request from the command and the raw markup of its parameters.
    const auto doc = [](const QByteArray &comando, const QByteArray &params) {
        return "<?xml version=\"1.0\"?><RICHIESTA><COMANDO>" + comando + "</COMANDO><PARAMETRI>" +
               params + "</PARAMETRI></RICHIESTA>";
    };
    // These are unreadable bodies as well as well-formed requests that name nothing valid. A
    // language or price list written as a path must be refused, not resolved.
    const Case cases[] = {
        {"not XML", "this is not a request"},
        {"XML cut short", "<RICHIESTA><COMANDO>ELENCOIMMAGINI</COMANDO><PARAMETRI>"},
        {"another root", "<QUERY><COMANDO>ELENCOIMMAGINI</COMANDO></QUERY>"},
        {"empty body", ""},
        {"no command", doc("", "<LINGUA>1</LINGUA>")},
        {"unknown command", doc("CANCELLA", "<LINGUA>1</LINGUA>")},
        {"no language", doc("ELENCOIMMAGINI", "")},
        {"language not a number", doc("ELENCOIMMAGINI", "<LINGUA>../1</LINGUA>")},
        {"drawing without code", doc("DATIIMMAGINE", "<LINGUA>1</LINGUA>")},
        {"articles without price list", doc("ARTICOLI", "<LINGUA>1</LINGUA>")},
        {"unknown price list", doc("ARTICOLI", "<LINGUA>1</LINGUA><LISTINO>9</LISTINO>")},
        {"price list naming a path",
         doc("ASSIEMI", "<LINGUA>1</LINGUA><LISTINO>../../lists/1/assiemi-0</LISTINO>")},
        {"article list without codes",
         doc("ELENCOARTICOLI", "<LINGUA>1</LINGUA><LISTINO>0</LISTINO>")},
        {"file info without file", doc("FILEINFO", "<LINGUA>1</LINGUA>")},
        {"file info of a missing file",
         doc("FILEINFO", "<LINGUA>1</LINGUA><FILE>./dati/NOPE.JPG</FILE>")},
        {"file info outside dati",
         doc("FILEINFO", "<LINGUA>1</LINGUA><FILE>./dati/../CATALOGUE.INI</FILE>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Refusals still come as HTTP 200; the refusal shows only in flag 0 and in a non-empty
        // third attribute.
        const HttpAnswer h = server().post(QStringLiteral("/gestione.aspx"), c.body);
        EXPECT_EQ(h.status, 200);
        const Answer a = readAnswer(h.body);
        ASSERT_TRUE(a.parsed) << h.body.constData();
        EXPECT_EQ(a.flag, "0");
        EXPECT_FALSE(a.error.isEmpty());
    }
    // The server is still there and still right.
    const Answer a = readAnswer(server().command(QStringLiteral("ELENCOIMMAGINI")).body);
    EXPECT_EQ(a.flag, "1");
    EXPECT_EQ(a.rows.size(), 3u);
}

TEST_F(ServerTest, FilesAreServedWithoutRegardToCaseAndNeverFromOutsideDati)
{
    struct Case
    {
        const char *path;
        int status;
        QByteArray file; // fixture file expected as the body
        const char *type;
    };
    // The case of both folder and file name is ignored, so /DATI/d100.JPG works. An encoded .., a
    // backslash, a NUL, an absolute path, a link leading out of dati/, or anything outside /dati/
    // gets 404.
    const Case cases[] = {
        {"/dati/D100.JPG", 200, fixtureFile("d100.jpg"), "image/jpeg"},
        {"/dati/d101.jpg", 200, fixtureFile("D101.JPG"), "image/jpeg"},
        {"/dati/T200.PNG", 200, fixtureFile("t200.png"), "image/png"},
        {"/dati/D100.JPG.7Z", 200, fixtureFile("d100.jpg.7z"), "application/x-7z-compressed"},
        {"/dati/FIXTURE.INI", 200, fixtureFile("Fixture.ini"), "text/plain"},
        {"/dati/VITE%20%C3%88.TXT", 200, "accented", "text/plain"},
        {"/DATI/d100.JPG", 200, fixtureFile("d100.jpg"), "image/jpeg"},
        {"/dati/NOPE.JPG", 404, {}, nullptr},
        {"/dati/", 404, {}, nullptr},
        {"/dati/..%2Fcatalogue.ini", 404, {}, nullptr},
        {"/dati/%2e%2e/catalogue.ini", 404, {}, nullptr},
        {"/dati/..", 404, {}, nullptr},
        {"/dati/x%5C..%5Ccatalogue.ini", 404, {}, nullptr},
        {"/dati/d100.jpg%00.png", 404, {}, nullptr},
        {"/dati/%2Fetc%2Fpasswd", 404, {}, nullptr},
        {"/dati/SAME.JPG", 200, fixtureFile("d100.jpg"), "image/jpeg"},
        {"/dati/PW.TXT", 404, {}, nullptr},
        {"/dati/CAT.INI", 404, {}, nullptr},
        {"/catalogue.ini", 404, {}, nullptr},
        {"/lists/1/menu.xml", 404, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Raw request: the path reaches the server exactly as written.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(server().port()));
        ASSERT_TRUE(s.waitForConnected(5000));
        const RawAnswer r = rawGet(s, c.path);
        EXPECT_EQ(r.status, c.status);
        // Even a 404 must carry Content-Length, because rawGet finds the end of an answer only
        // through it.
        EXPECT_GE(r.contentLength, 0);
        if (c.status == 200) {
            EXPECT_EQ(r.contentLength, c.file.size());
            EXPECT_EQ(r.body, c.file);
            // The content type is read through the helper's own client; fromLatin1 keeps the
            // percent escapes exactly as written.
            EXPECT_TRUE(server().get(QString::fromLatin1(c.path)).contentType.startsWith(c.type));
        }
    }
}

// The viewer asks for dati/NAME only when its own rule takes NAME: the server serves exactly those
// names, and refuses the others even where such a file exists.
TEST(ServerNames, AnswerAsTheViewersRuleJudges)
{
    // Uses a catalogue of its own, so the files it adds stay out of the shared ServerTest
    // catalogue.
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    const std::string dati = (cat.path() + QStringLiteral("/dati/")).toStdString();
    const auto cases = kxtest::sharedNames();
    for (const auto &c : cases) {
        // Cases with no onDisk name create no file, but they are still requested below.
        if (c.onDisk.empty()) continue;
        const size_t slash = c.onDisk.find('/');
        // At most one level of subfolder: only the part before the first slash is created.
        if (slash != std::string::npos) ::mkdir((dati + c.onDisk.substr(0, slash)).c_str(), 0755);
        // POSIX calls write the name's bytes to disk exactly as given. Each file's content is its
        // case's description, which shows which file was served.
        const int fd = ::open((dati + c.onDisk).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_EQ(::write(fd, c.what, std::strlen(c.what)), ssize_t(std::strlen(c.what)));
        ::close(fd);
    }
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty()) << server.errorOutput().toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray asked = QByteArray::fromStdString(c.asked);
        // The name is read as the viewer reads it, as UTF-8 when valid and windows-1252 otherwise.
        // The case's plain flag must agree with IsPlainFileName before the server is judged
        // against it.
        const QString text =
            MUtil::IsUtf8(c.asked) ? QString::fromUtf8(asked) : MUtil::Decode1252(asked);
        ASSERT_EQ(MUtil::IsPlainFileName(text), c.plain);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(server.port()));
        ASSERT_TRUE(s.waitForConnected(5000));
        // Upper case, as the viewer asks.
        const std::string path = "/dati/" + MUtil::PercentEncode(MUtil::UpperUtf8(c.asked));
        const RawAnswer r = rawGet(s, QByteArray::fromStdString(path));
        // Plain names are served with their own file's content; the others get 404 even when such
        // a file exists.
        EXPECT_EQ(r.status, c.plain ? 200 : 404) << path;
        if (c.plain) {
            EXPECT_EQ(r.body, QByteArray(c.what));
        }
    }
}

// Twenty requests on one socket, alternating a missing file and a picture. Even requests get 404
// and odd ones 200, and neither kind may close the connection.
TEST_F(ServerTest, OneConnectionCarriesManyRequests)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(server().port()));
    ASSERT_TRUE(s.waitForConnected(5000));
    const QByteArray picture = fixtureFile("d100.jpg");
    for (int i = 0; i < 20; ++i) {
        const RawAnswer r = rawGet(s, i % 2 ? "/dati/D100.JPG" : "/dati/NOPE.JPG");
        ASSERT_EQ(r.status, i % 2 ? 200 : 404) << "request " << i;
        ASSERT_FALSE(r.closed);
        if (i % 2) {
            EXPECT_EQ(r.body, picture);
        }
    }
    EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ServerTest, IdleKeptAliveConnectionsDoNotStarveNewClients)
{
    // A browser and the viewer keep many connections open between requests.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Each socket makes one request and then stays open in idle until the test ends. After 24 of
    // them, one more client must still get its answer.
    for (int i = 0; i < 24; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), quint16(server().port()));
        ASSERT_TRUE(s->waitForConnected(5000));
        ASSERT_EQ(rawGet(*s, "/dati/t200.png").status, 200) << "connection " << i;
        idle.push_back(std::move(s));
    }
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(server().port()));
    ASSERT_TRUE(s.waitForConnected(5000));
    EXPECT_EQ(rawGet(s, "/dati/t200.png").status, 200);
}

TEST_F(ServerTest, HostPageHoldsTheViewerAndTheFormTheViewerUses)
{
    const HttpAnswer h = server().get(QStringLiteral("/"));
    ASSERT_EQ(h.status, 200);
    const QString page = QString::fromUtf8(h.body);
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Fixture</title>")));

    // Without DotMatchesEverythingOption the dot stops at a line break, so the object and its
    // params must sit on one line for this match.
    static const QRegularExpression object(
        QStringLiteral("<object\\b[^>]*id=\"xRicambi1\"[^>]*data-progid=\"Kestrix\\.xRicambi\""
                       "[^>]*>(.*?)</object>"));
    const auto m = object.match(page);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(m.captured(1).contains(QStringLiteral("<param name=\"Listino\" value=\"0\">")));
    EXPECT_TRUE(m.captured(1).contains(QStringLiteral("<param name=\"Offline\" value=\"false\">")));

    // The first form's direct children, in order (the page nests nothing inside them).
    const int formStart = page.indexOf(QStringLiteral("<form"));
    const int formEnd = page.indexOf(QStringLiteral("</form>"), formStart);
    ASSERT_GT(formEnd, formStart);
    const QString form = page.mid(formStart, formEnd - formStart);
    EXPECT_TRUE(form.startsWith(QStringLiteral("<form id=\"frm\"")));
    // Only input, button, a and span elements with an id are counted. The first five ids are the
    // children the viewer fills and clicks by index.
    static const QRegularExpression child(
        QStringLiteral("<(input|button|a|span)\\b[^>]*\\bid=\"([^\"]*)\""));
    QStringList ids;
    for (auto it = child.globalMatch(form); it.hasNext();)
        ids << it.next().captured(2);
    EXPECT_EQ(ids, (QStringList{"img", "lng", "lst", "ricerca", "stampa", "setup", "lbl"}));
    EXPECT_TRUE(form.contains(QStringLiteral("<a id=\"setup\" href=\"/dati/SetupQuarvel.exe\"")));
    // The search and print pages must both be named, quoted, in the page.
    EXPECT_TRUE(page.contains(QStringLiteral("'/ricerca.aspx'")));
    EXPECT_TRUE(page.contains(QStringLiteral("'/stampa.aspx'")));
}

TEST_F(ServerTest, SearchPageFiltersAssembliesAndEscapesCatalogueText)
{
    struct Case
    {
        const char *query;
        QStringList present;
        QStringList absent;
    };
    // Each case lists text that must appear and text that must not. img=* takes every drawing, an
    // empty img does not limit by drawing, and cod and des narrow further. Catalogue text and the
    // echoed img value are HTML-escaped.
    const Case cases[] = {
        {"img=*&lng=1&lst=0", {"<td>A-1</td>", "<td>B-2</td>", "<td>c-3</td>"}, {}},
        {"img=d-100&lng=1&lst=0", {"<td>A-1</td>"}, {"<td>B-2</td>", "<td>c-3</td>"}},
        {"img=&cod=C-&lng=1&lst=0", {"<td>c-3</td>"}, {"<td>A-1</td>"}},
        {"img=*&des=ALBERO&lng=1&lst=0", {"<td>c-3</td>"}, {"<td>A-1</td>"}},
        {"img=*&lng=1&lst=0", {"Vite M6 &lt;zincata&gt;", "1,234.50"}, {"<zincata>"}},
        {"img=%3Cscript%3E&lng=1&lst=0", {"value=\"&lt;script&gt;\""}, {"<script>", "<td>A-1"}},
        {"img=*&lng=2&lst=0", {"<th>Part</th>", "<td>A-1</td>"}, {}},
        {"img=*&lng=1&lst=..%2F1", {}, {"<td>A-1</td>"}},
        // The viewer's wildcards, in the code and the description.
        {"img=*&cod=%3F-%23&lng=1&lst=0", {"<td>A-1</td>", "<td>B-2</td>", "<td>c-3</td>"}, {}},
        {"img=*&cod=%5BAB%5D-&lng=1&lst=0", {"<td>A-1</td>", "<td>B-2</td>"}, {"<td>c-3</td>"}},
        {"img=*&cod=%5B!AB%5D-&lng=1&lst=0", {"<td>c-3</td>"}, {"<td>A-1</td>"}},
        {"img=*&des=vite*zinc&lng=1&lst=0", {"<td>A-1</td>"}, {"<td>B-2</td>"}},
        {"img=*&cod=%5BA&lng=1&lst=0", {}, {"<td>A-1</td>", "<td>c-3</td>"}},
        // Each row opens its drawing at its part in the viewer.
        {"img=t-200&lng=1&lst=0", {"<a href=\"xproc:apri/T-200/c-3\">T-200</a>"}, {}},
    };
    // The cases show the wildcards. ? matches any one character and # one digit (?-# takes A-1,
    // B-2 and c-3); [AB] matches one of a set and [!AB] none of it; * matches any run, in any case
    // (vite*zinc takes "Vite M6 <zincata>"). An unclosed [ matches nothing, and a price list
    // written as a path lists no rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const HttpAnswer h = server().get(QStringLiteral("/ricerca.aspx?") + c.query);
        ASSERT_EQ(h.status, 200);
        const QString page = QString::fromUtf8(h.body);
        for (const QString &p : c.present)
            EXPECT_TRUE(page.contains(p)) << p.toStdString();
        for (const QString &p : c.absent)
            EXPECT_FALSE(page.contains(p)) << p.toStdString();
        // Every answer keeps the three search fields, whatever the query.
        for (const char *id : {"txtIMG", "txtArt", "txtDes"})
            EXPECT_TRUE(page.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(id))));
    }
}

TEST_F(ServerTest, PrintPageShowsOnlyPicturesOfTheFileFolder)
{
    // A name inside dati/ becomes an img under /dati/ with the name as asked. A name that leaves
    // the folder still gets a page, but with no img.
    HttpAnswer h = server().get(QStringLiteral("/stampa.aspx?img=D100.jpg&lng=1&lst=0"));
    ASSERT_EQ(h.status, 200);
    EXPECT_TRUE(h.body.contains("<img src=\"/dati/D100.jpg\""));
    h = server().get(QStringLiteral("/stampa.aspx?img=..%2Fcatalogue.ini&lng=1&lst=0"));
    ASSERT_EQ(h.status, 200);
    EXPECT_FALSE(h.body.contains("<img"));
}

// ---------------------------------------------------------------------------------------------

TEST(ServerFaults, AreOffUnlessAskedFor)
{
    // Without --faults no rule can be set and the request log does not exist, while files are
    // served as usual.
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());
    EXPECT_FALSE(server.setFaults(QStringLiteral("mode=500")));
    EXPECT_EQ(server.get(QStringLiteral("/__requests")).status, 404);
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).status, 200);
}

TEST(ServerFaults, EachModeBreaksTheAnswerAsDocumented)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path(), {QStringLiteral("--faults")});
    ASSERT_FALSE(server.baseUrl().isEmpty());
    const QByteArray picture = fixtureFile("d100.jpg");

    // cut: the full length announced, half of it sent, the connection dropped.
    ASSERT_TRUE(server.setFaults(QStringLiteral("mode=cut;path=/dati/d100.jpg")));
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(server.port()));
        ASSERT_TRUE(s.waitForConnected(5000));
        const RawAnswer r = rawGet(s, "/dati/D100.JPG");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentLength, picture.size());
        // Half the announced length, by integer division.
        EXPECT_EQ(r.body, picture.left(picture.size() / 2));
        EXPECT_TRUE(r.closed);
    }
    // Other files are untouched by that rule.
    EXPECT_EQ(server.get(QStringLiteral("/dati/t200.png")).body, fixtureFile("t200.png"));

    // Command answers.
    struct Case
    {
        const char *rule;
        int status;
        bool parses;
        QString flag;
    };
    // A rule selects a path or a command name in any case. Each new rule replaces the previous
    // one: after the truncated rule, a refuse rule for DATIIMMAGINE leaves this command at flag 1.
    const Case cases[] = {
        {"mode=refuse;path=ELENCOIMMAGINI", 200, true, "0"},
        {"mode=500;path=/gestione.aspx", 500, false, ""},
        {"mode=malformed;path=elencoimmagini", 200, false, ""},
        {"mode=truncated;path=ELENCOIMMAGINI", 200, false, ""},
        {"mode=refuse;path=DATIIMMAGINE", 200, true, "1"}, // another command: untouched
        {"mode=huge;path=ELENCOIMMAGINI;arg=2", 200, true, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(server.setFaults(QString::fromLatin1(c.rule)));
        const HttpAnswer h = server.command(QStringLiteral("ELENCOIMMAGINI"));
        EXPECT_EQ(h.status, c.status);
        const Answer a = readAnswer(h.body);
        EXPECT_EQ(a.parsed, c.parses) << h.body.left(200).constData();
        EXPECT_EQ(a.flag, c.flag);
    }
    // Sent under the huge rule left from the last case: arg 2 gives a body of at least 2 MiB.
    const HttpAnswer huge = server.command(QStringLiteral("ELENCOIMMAGINI"));
    EXPECT_GE(huge.body.size(), 2 * 1024 * 1024);

    // times: a rule used up after N requests; a bad rule is rejected and changes nothing.
    ASSERT_TRUE(server.setFaults(QStringLiteral("mode=500;path=/dati/;times=2")));
    // The bad rule is rejected and the times rule set just before stays active, as the next
    // answers show.
    EXPECT_FALSE(server.setFaults(QStringLiteral("mode=explode")));
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).status, 500);
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).status, 500);
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).status, 200);

    // slow: the answer comes, later.
    ASSERT_TRUE(server.setFaults(QStringLiteral("mode=slow;path=/dati/;arg=300")));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).body, picture);
    // A 300 ms delay must take at least 250 ms, which leaves some room for timer precision.
    EXPECT_GE(t.elapsed(), 250);

    // The request log and the echo of the last command document.
    ASSERT_TRUE(server.setFaults(QString()));
    // The empty rule set has cleared the faults. The parameter sent here as Codice must be echoed
    // as CODICE.
    server.command(QStringLiteral("DATIIMMAGINE"),
                   {QStringLiteral("Codice"), QStringLiteral("D-100")});
    const QByteArray echo = server.get(QStringLiteral("/__last-command")).body;
    EXPECT_TRUE(echo.contains("<CODICE>D-100</CODICE>")) << echo.constData();
    // Each request is logged with its method, its path and, for commands, the command name.
    EXPECT_TRUE(server.get(QStringLiteral("/__requests"))
                    .body.contains("POST /gestione.aspx DATIIMMAGINE"));
}

TEST(ServerFaults, StopEndsTheServerAfterTheGivenNumberOfRequests)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    // stop:/dati/:2 ends the process after two requests under /dati/; commands do not count toward
    // the two.
    ServerProcess server(cat.path(), {QStringLiteral("--fault"), QStringLiteral("stop:/dati/:2")});
    ASSERT_FALSE(server.baseUrl().isEmpty());
    EXPECT_EQ(server.command(QStringLiteral("ELENCOIMMAGINI")).status, 200); // not counted
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).status, 200);
    EXPECT_EQ(server.get(QStringLiteral("/dati/t200.png")).status, 200);
    EXPECT_TRUE(server.waitForExit(5000));
    // Status 0 means nothing listens any more.
    EXPECT_EQ(server.get(QStringLiteral("/dati/d100.jpg")).status, 0);
}

TEST(ServerLists, AChangedListFileIsReadAgain)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());
    EXPECT_EQ(readAnswer(server.command(QStringLiteral("ELENCOIMMAGINI")).body).rows.size(), 3u);

    // The list is rewritten while the server runs. The next command must see the single new row,
    // not the three it read before.
    QFile menu(cat.path() + QStringLiteral("/lists/1/menu.xml"));
    ASSERT_TRUE(menu.open(QIODevice::WriteOnly | QIODevice::Truncate));
    menu.write("<DATI><R><CODICE>N-1</CODICE><CAT>X</CAT><DES>Nuovo</DES>"
               "<IMMAGINE>n1.jpg</IMMAGINE></R></DATI>");
    menu.close();
    const Answer a = readAnswer(server.command(QStringLiteral("ELENCOIMMAGINI")).body);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.field(0, "CODICE"), "N-1");
}

TEST(ServerLists, ListsWrittenInWindows1252AreServedAsUtf8)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    QFile f(cat.path() + QStringLiteral("/lists/1/articoli-0.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // These bytes are not valid UTF-8. They are read as windows-1252 and come back as the UTF-8
    // characters the expectation names.
    f.write("<DATI><R><COD>E-1</COD><DES>Guarnizione \xe8 \x80</DES><PR>2</PR></R></DATI>");
    f.close();
    ServerProcess server(cat.path());
    const Answer a = readAnswer(
        server.command(QStringLiteral("ARTICOLI"), {QStringLiteral("LISTINO"), QStringLiteral("0")})
            .body);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.field(0, "DES"), QStringLiteral("Guarnizione \u00e8 \u20ac"));
}

// catalogue.ini and the catalogue's own INI file are read by the shared INI rules: names in any
// case, blanks and one pair of quotes dropped, windows-1252 text; catalogue.ini also allows a
// comment after a value.
TEST(ServerCatalogue, SettingsAreReadAsTheViewerReadsItsFiles)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    QFile ini(cat.path() + QStringLiteral("/catalogue.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Tests each rule: a comment line, blanks around =, quotes, a comment after each value, and
    // keys in a case other than the one read. Title names the INI file in dati/ whose LINGUA1
    // title the page shows.
    ini.write("; the publisher's notes\r\n[Catalogue]\r\nTitle = \"Ricambi \xE8\" ; names its INI "
              "file\r\nlistino = 1 ; the second price list\r\n");
    ini.close();
    QFile own(cat.path() + QStringLiteral("/dati/Ricambi \u00e8.ini"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // This file is written in UTF-8 and is shown the same.
    own.write("[LINGUA1]\ntitolo programma = \"Parti \xC3\xA8\"\n");
    own.close();
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty()) << server.errorOutput().toStdString();
    const HttpAnswer h = server.get(QStringLiteral("/"));
    ASSERT_EQ(h.status, 200);
    const QString page = QString::fromUtf8(h.body);
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Ricambi \u00e8</title>"))) << h.body.data();
    // listino = 1 reaches the viewer's Listino param.
    EXPECT_TRUE(page.contains(QStringLiteral("<param name=\"Listino\" value=\"1\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"sub\">Parti \u00e8</span>")));
}

TEST(ServerDemo, EveryDrawingOfTheDemoCatalogueCanBeShown)
{
    // The road of one drawing, for each drawing of the bundled demo: its record, its picture
    // (and its time stamp), and the articles of its zones.
    SampleCatalogue cat;
    // Skipped when the checkout has no demo catalogue.
    if (!cat.fromDemo()) GTEST_SKIP() << "no demo catalogue in this checkout";
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());
    const QString ini = cat.title() + QStringLiteral(".ini");
    // The catalogue's INI file, asked for in upper case as the viewer asks.
    EXPECT_EQ(server.get(QStringLiteral("/dati/") + ini.toUpper()).status, 200);

    // Languages 1 to 5, each with every drawing of its menu.
    for (int lingua = 1; lingua <= 5; ++lingua) {
        SCOPED_TRACE(lingua);
        const Answer menu =
            readAnswer(server.command(QStringLiteral("ELENCOIMMAGINI"), {}, lingua).body);
        ASSERT_EQ(menu.flag, "1");
        ASSERT_FALSE(menu.rows.empty());
        for (size_t i = 0; i < menu.rows.size(); ++i) {
            const QString code = menu.field(i, "CODICE");
            SCOPED_TRACE(code.toStdString());
            const Answer drawing = readAnswer(server
                                                  .command(QStringLiteral("DATIIMMAGINE"),
                                                           {QStringLiteral("CODICE"), code}, lingua)
                                                  .body);
            ASSERT_EQ(drawing.rows.size(), 1u);
            // Upper-cased, as the viewer asks for pictures.
            const QString picture = drawing.field(0, "IMMAGINE").trimmed().toUpper();
            EXPECT_EQ(server.get(QStringLiteral("/dati/") + picture).status, 200);
            EXPECT_EQ(readAnswer(server
                                     .command(QStringLiteral("FILEINFO"),
                                              {QStringLiteral("FILE"),
                                               QStringLiteral("./dati/") + picture})
                                     .body)
                          .flag,
                      "1");
            // Zone codes: the last token of each zone.
            QString codes;
            int zones = 0;
            // Zones are separated by | and each ends in its article code, so "5,10;...;10,B-2"
            // gives B-2.
            for (const QString &zone : drawing.field(0, "MEMO").split(QLatin1Char('|'))) {
                codes += zone.section(QLatin1Char(','), -1) + QLatin1Char(';');
                ++zones;
            }
            const Answer articles =
                readAnswer(server
                               .command(QStringLiteral("ELENCOARTICOLI"),
                                        {QStringLiteral("LISTINO"), QStringLiteral("0"),
                                         QStringLiteral("ARTICOLI"), codes},
                                        lingua)
                               .body);
            EXPECT_EQ(articles.flag, "1");
            EXPECT_FALSE(articles.rows.empty());
            // Each code is answered at most once, so there can be no more rows than zones.
            EXPECT_LE(articles.rows.size(), size_t(zones));
        }
    }
}

TEST(ServerCommandLine, WrongStartsEndWithAMessageAndAnExitCode)
{
    const QString fixture = kxtest::sourceDir() + QStringLiteral("/tests/server/fixture");
    struct Case
    {
        const char *what;
        QStringList args;
        int exitCode;
    };
    // Wrong arguments exit with 2, and a catalogue folder that cannot be served exits with 1.
    // Every case writes to stderr and nothing to stdout.
    const Case cases[] = {
        {"no catalogue", {"--listen", "127.0.0.1:0"}, 2},
        {"catalogue is not a folder", {"--catalogue", fixture + "/catalogue.ini"}, 1},
        {"folder without dati", {"--catalogue", fixture + "/lists"}, 1},
        {"listen without port", {"--catalogue", fixture, "--listen", "127.0.0.1"}, 2},
        {"port out of range", {"--catalogue", fixture, "--listen", "127.0.0.1:70000"}, 2},
        {"unknown fault mode", {"--catalogue", fixture, "--fault", "explode:/"}, 2},
        {"unknown option", {"--catalogue", fixture, "--public"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.start(kxtest::programPath(QStringLiteral("kestrix-server")), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

// A global environment, so a QCoreApplication exists throughout every test. argc and argv are
// static because Qt keeps references to them for the application's whole life.
struct QtApp : ::testing::Environment
{
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_server";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QCoreApplication> app;
};
// Google Test takes ownership of the environment and runs its SetUp before the first test.
const auto *const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

} // namespace
