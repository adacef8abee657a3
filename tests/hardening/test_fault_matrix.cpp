// The viewer online against a hostile catalogue served by kestrix-server with fault rules: slow,
// cut, refused, malformed, truncated and huge answers, pictures that are no pictures or claim an
// absurd size, corrupt, escaping and bomb archives, file names that try to leave the data folder,
// a MEMO of 10 MB and fields nested a million elements deep. After every step the viewer is still
// up and shows the drawing, the placeholder or nothing, no file in the data folder changed but
// those the step may replace, nothing was written outside it, and a plain drawing still loads once
// the fault is gone. Offline, a drawing of any shape, or a picture that is none, prints on one
// sheet.
#include "PdfSheets.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "control/link/xHttp.h"
#include "control/pages/PageSchemes.h"
#include "control/pages/PrintPage.h"
#include "control/pages/frmBrowser.h"
#include "control/ui/UiServices.h"

#include "util/FileNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// Answers every message box with OK and keeps its text.
class RecordingUi : public kx::ui::UiServices
{
public:
    QStringList messages;
    int messageBox(QWidget *, const QString &text, int, const QString &) override
    {
        messages << text;
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

// path (relative to `root`) -> SHA-1 of every file below it.
std::map<QString, QByteArray> hashTree(const QString &root)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QCryptographicHash h(QCryptographicHash::Sha1);
        if (f.open(QIODevice::ReadOnly)) h.addData(&f);
        out[QDir(root).relativeFilePath(path)] = h.result();
    }
    return out;
}

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG header that claims 100 000 x 100 000 pixels, with valid chunk checksums.
QByteArray giantPng()
{
    auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        const QByteArray body = type + data;
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(crc32Of(body), crc.data());
        return out + crc;
    };
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(100000, ihdr.data());
    qToBigEndian<quint32>(100000, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // truecolour
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", QByteArray::fromHex("789c636000000002000155")) + chunk("IEND", {});
}

// A real JPEG whose frame header is patched to claim 65 535 x 65 535 pixels (the most the
// format can say).
QByteArray giantJpeg(const QByteArray &jpeg)
{
    QByteArray out = jpeg;
    for (qsizetype i = 2; i + 9 < out.size(); ++i) {
        if (uchar(out[i]) == 0xFF && (uchar(out[i + 1]) == 0xC0 || uchar(out[i + 1]) == 0xC2)) {
            for (int k = 5; k <= 8; ++k)
                out[i + k] = char(0xFF);
            break;
        }
    }
    return out;
}

int sevenZip(const QStringList &args, const QString &workDir)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(MUtil::SevenZipProgram(), args);
    if (!p.waitForFinished(60000)) return -1;
    return p.exitCode();
}

// Unreadable: a picture that arrived but does not decode shows an empty surface without zones.
enum class Shows { Drawing, Placeholder, Nothing, Unreadable, Either };

struct Step
{
    const char *name;
    QString drawing; // the menu code clicked
    QString faults;  // server fault rules for this step
    Shows shows;
    QStringList mayChange; // data-folder files this step is allowed to create or replace
};

} // namespace

class FaultMatrix : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ui = new RecordingUi;
        kx::ui::setUiServices(ui);
        sample = new SampleCatalogue;
        ASSERT_TRUE(sample->fromDemo());
        buildHostileCatalogue(sample->path());
        server = new ServerProcess(sample->path(), {u"--faults"_s});
        ASSERT_TRUE(server->isRunning()) << qPrintable(server->errorOutput());
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete sample;
        kx::ui::setUiServices(nullptr);
        delete ui;
    }

    // The drawings of the hostile catalogue: one plain, the rest each carrying one attack.
    static void buildHostileCatalogue(const QString &root)
    {
        const QString dati = root + u"/dati"_s;
        const QByteArray jpeg = kxtest::readFile(dati + u"/RD-120.jpg"_s);
        ASSERT_FALSE(jpeg.isEmpty());
        writeFile(dati + u"/notapicture.jpg"_s, "<html><body>not a picture</body></html>\n");
        writeFile(dati + u"/giant.png"_s, giantPng());
        writeFile(dati + u"/giant.jpg"_s, giantJpeg(jpeg));
        writeFile(dati + u"/cutme.jpg"_s, jpeg);
        writeFile(dati + u"/corrupt.jpg"_s, jpeg);
        writeFile(dati + u"/corrupt.jpg.7z"_s,
                  QByteArray("7z\xBC\xAF\x27\x1C\0\x04", 8) + QByteArray(300, '\x5a'));
        writeFile(dati + u"/escape7z.jpg"_s, jpeg);
        // An archive of escape7z.jpg whose one entry climbs out of the folder it is put in.
        QTemporaryDir work;
        writeFile(work.filePath(u"escape7z.jpg"_s), "escaped through the archive\n");
        ASSERT_EQ(sevenZip({u"a"_s, u"e.7z"_s, u"escape7z.jpg"_s}, work.path()), 0);
        ASSERT_EQ(
            sevenZip({u"rn"_s, u"e.7z"_s, u"escape7z.jpg"_s, u"../../escape7z.jpg"_s}, work.path()),
            0);
        QFile::remove(dati + u"/escape7z.jpg.7z"_s);
        ASSERT_TRUE(QFile::copy(work.filePath(u"e.7z"_s), dati + u"/escape7z.jpg.7z"_s));
        // An archive bomb: a few hundred bytes that unpack to more than the limit set below.
        writeFile(dati + u"/bomb.jpg"_s, jpeg);
        QTemporaryDir bombWork;
        writeFile(bombWork.filePath(u"bomb.jpg"_s), QByteArray(3 << 20, '\0'));
        ASSERT_EQ(sevenZip({u"a"_s, u"b.7z"_s, u"bomb.jpg"_s}, bombWork.path()), 0);
        QFile::remove(dati + u"/bomb.jpg.7z"_s);
        ASSERT_TRUE(QFile::copy(bombWork.filePath(u"b.7z"_s), dati + u"/bomb.jpg.7z"_s));
        SettingsStore::SaveSetting(SettingsStore::App, u"rete"_s, u"maxarchivio"_s, u"1"_s);

        const QString zone = u"5,100;100,900;100,900;900,100;900,100;100,KX-10139"_s;
        QString bigMemo;
        while (bigMemo.size() < 10 * 1024 * 1024)
            bigMemo += zone + u'|';
        const QString longName = QString(300, u'n') + u".jpg"_s;
        // A field nested a million elements deep, in the drawing list and in a MEMO.
        const auto nested = [](const QString &text) {
            constexpr int depth = 1000000;
            return QString(u"<i>"_s).repeated(depth) + text + QString(u"</i>"_s).repeated(depth);
        };
        const std::vector<std::pair<QString, QString>> drawings = {
            {u"H-PLAIN"_s, u"RD-110.jpg"_s},
            {u"H-NOPIC"_s, u"notapicture.jpg"_s},
            {u"H-GIANTPNG"_s, u"giant.png"_s},
            {u"H-GIANTJPG"_s, u"giant.jpg"_s},
            {u"H-CUT"_s, u"cutme.jpg"_s},
            {u"H-CORRUPT7Z"_s, u"corrupt.jpg"_s},
            {u"H-ESCAPE7Z"_s, u"escape7z.jpg"_s},
            {u"H-DOTDOT"_s, u"../../escape.jpg"_s},
            {u"H-SLASH"_s, u"sub/RD-110.jpg"_s},
            {u"H-ABSOLUTE"_s, u"/etc/hostname"_s},
            {u"H-LONG"_s, longName},
            {u"H-BIGMEMO"_s, u"RD-110.jpg"_s},
            {u"H-DEEP"_s, u"RD-110.jpg"_s},
            {u"H-BOMB7Z"_s, u"bomb.jpg"_s},
        };
        QByteArray menu = "<DATI>";
        QByteArray immagini = "<DATI>";
        for (const auto &[code, picture] : drawings) {
            const bool deep = code == u"H-DEEP"_s;
            menu += "<R><CODICE>" + code.toUtf8() + "</CODICE><CAT>H</CAT><DES>" +
                    (deep ? nested(u"Prove"_s) : u"Prove"_s).toUtf8() + "</DES></R>";
            const QString memo = code == u"H-BIGMEMO"_s ? bigMemo : deep ? nested(zone) : zone;
            immagini += "<R><CODICE>" + code.toUtf8() + "</CODICE><IMMAGINE>" +
                        picture.toHtmlEscaped().toUtf8() + "</IMMAGINE><MEMO>" + memo.toUtf8() +
                        "</MEMO></R>";
        }
        menu += "</DATI>";
        immagini += "</DATI>";
        for (int lang = 1; lang <= 5; ++lang) {
            const QString dir = root + u"/lists/"_s + QString::number(lang);
            if (!QFileInfo::exists(dir)) continue;
            for (const QString &name : {u"menu.xml"_s, u"immagini.xml"_s})
                QFile::remove(dir + u'/' + name); // the demo shares these between languages
            writeFile(dir + u"/menu.xml"_s, menu);
            writeFile(dir + u"/immagini.xml"_s, immagini);
        }
    }

    static inline RecordingUi *ui = nullptr;
    static inline SampleCatalogue *sample = nullptr;
    static inline ServerProcess *server = nullptr;
};

TEST_F(FaultMatrix, ViewerStaysUpAndTheDataFolderKeepsItsFiles)
{
    TestPage page(sample->title(), server->baseUrl() + u"/index.htm"_s);
    xRicambi v;
    v.setHostPage(&page);
    v.show();
    v.resize(1000, 700);
    v.readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
    v.site()->TimeoutSeconds = 2;
    const QString folder = MUtil::context().DataFolder;
    ASSERT_TRUE(folder.startsWith(gHome->dataHome()));
    auto *tree = v.findChild<QTreeWidget *>(u"tvImmagini"_s);
    auto *surface = v.findChild<QWidget *>(u"Picture1"_s);
    ASSERT_TRUE(tree && surface);
    ASSERT_TRUE(findNode(tree, u"H-PLAIN"_s)) << "the hostile drawing list did not load";

    auto click = [&](const QString &code) {
        QTreeWidgetItem *node = findNode(tree, code);
        ASSERT_TRUE(node) << qPrintable(code);
        clickNode(tree, node);
    };
    // The plain drawing first, so the folder holds a picture, the placeholder and the INI file.
    click(u"H-PLAIN"_s);
    ASSERT_EQ(kx::viewerState().CurrentImageFile, u"RD-110.jpg"_s);
    // An older copy of the picture the cut step fetches: a failed renewal must keep it.
    writeFile(folder + u"/cutme.jpg"_s, "an older copy\n");
    QFile old(folder + u"/cutme.jpg"_s);
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                QFileDevice::FileModificationTime));
    old.close();

    const QStringList cut7z = {u"cutme.jpg.7z"_s};
    const std::vector<Step> steps = {
        {"command slower than the time-out",
         u"H-PLAIN"_s,
         u"mode=slow;path=DATIIMMAGINE;arg=6000"_s,
         Shows::Nothing,
         {}},
        {"command cut mid-body", u"H-PLAIN"_s, u"mode=cut;path=DATIIMMAGINE"_s, Shows::Nothing, {}},
        {"command answered with 500",
         u"H-PLAIN"_s,
         u"mode=500;path=/gestione.aspx"_s,
         Shows::Nothing,
         {}},
        {"command refused", u"H-PLAIN"_s, u"mode=refuse;path=DATIIMMAGINE"_s, Shows::Nothing, {}},
        {"malformed answer",
         u"H-PLAIN"_s,
         u"mode=malformed;path=DATIIMMAGINE"_s,
         Shows::Nothing,
         {}},
        {"truncated answer",
         u"H-PLAIN"_s,
         u"mode=truncated;path=DATIIMMAGINE"_s,
         Shows::Nothing,
         {}},
        {"answer of 100 MB",
         u"H-PLAIN"_s,
         u"mode=huge;path=DATIIMMAGINE;arg=100"_s,
         Shows::Either,
         {}},
        {"picture cut mid-body", u"H-CUT"_s, u"mode=cut;path=/dati/CUTME.JPG"_s, Shows::Placeholder,
         cut7z},
        {"picture slower than the time-out", u"H-CUT"_s,
         u"mode=slow;path=/dati/CUTME.JPG;arg=6000"_s, Shows::Placeholder, cut7z},
        {"picture answered with 500", u"H-CUT"_s, u"mode=500;path=/dati/CUTME.JPG"_s,
         Shows::Placeholder, cut7z},
        {"picture refused", u"H-CUT"_s, u"mode=refuse;path=/dati/CUTME.JPG"_s, Shows::Placeholder,
         cut7z},
        {"picture truncated",
         u"H-CUT"_s,
         u"mode=truncated;path=/dati/CUTME.JPG"_s,
         Shows::Either,
         {u"cutme.jpg"_s, u"cutme.jpg.7z"_s}},
        {"not a picture", u"H-NOPIC"_s, {}, Shows::Unreadable, {u"notapicture.jpg"_s}},
        {"PNG claiming 100000 x 100000", u"H-GIANTPNG"_s, {}, Shows::Unreadable, {u"giant.png"_s}},
        {"JPEG claiming 65535 x 65535", u"H-GIANTJPG"_s, {}, Shows::Unreadable, {u"giant.jpg"_s}},
        {"corrupt archive",
         u"H-CORRUPT7Z"_s,
         {},
         Shows::Drawing,
         {u"corrupt.jpg"_s, u"corrupt.jpg.7z"_s}},
        {"archive escaping its folder",
         u"H-ESCAPE7Z"_s,
         {},
         Shows::Drawing,
         {u"escape7z.jpg"_s, u"escape7z.jpg.7z"_s}},
        {"picture name with ..", u"H-DOTDOT"_s, {}, Shows::Placeholder, {}},
        {"picture name with /", u"H-SLASH"_s, {}, Shows::Placeholder, {}},
        {"absolute picture name", u"H-ABSOLUTE"_s, {}, Shows::Placeholder, {}},
        {"picture name of 300 characters", u"H-LONG"_s, {}, Shows::Placeholder, {}},
        {"MEMO of 10 MB", u"H-BIGMEMO"_s, {}, Shows::Drawing, {}},
        {"MEMO nested a million deep", u"H-DEEP"_s, {}, Shows::Drawing, {}},
        {"archive bomb", u"H-BOMB7Z"_s, {}, Shows::Drawing, {u"bomb.jpg"_s, u"bomb.jpg.7z"_s}},
    };

    const auto outsideBefore = hashTree(gHome->path());
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Start every step from the plain drawing, with no fault in force.
        ASSERT_TRUE(server->setFaults({}));
        click(u"H-PLAIN"_s);
        ASSERT_EQ(kx::viewerState().CurrentImageFile, u"RD-110.jpg"_s);

        const auto before = hashTree(folder);
        ui->messages.clear();
        ASSERT_TRUE(server->setFaults(s.faults));
        QElapsedTimer clock;
        clock.start();
        click(s.drawing);
        const qint64 ms = clock.elapsed();
        ASSERT_TRUE(server->setFaults({}));

        // The viewer is up and shows what it should.
        EXPECT_TRUE(v.isVisible());
        const QString shown = surface->isVisible() ? kx::viewerState().CurrentImageFile : QString();
        switch (s.shows) {
        case Shows::Drawing:
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_NE(shown, u"null.jpg"_s);
            EXPECT_GT(kx::viewerState().zones.ZoneCount, 0) << "the picture did not decode";
            break;
        case Shows::Placeholder:
            EXPECT_EQ(shown, u"null.jpg"_s);
            break;
        case Shows::Nothing:
            EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown);
            break;
        case Shows::Unreadable:
            EXPECT_EQ(kx::viewerState().zones.ZoneCount, 0)
                << "zones over a picture that is not there";
            break;
        case Shows::Either:
            break;
        }
        EXPECT_LE(kx::viewerState().zones.ZoneCount, kx::MaxZones);
        // A time-out of 2 s per request bounds a step, slow server or not.
        EXPECT_LT(ms, 30000) << "the step took " << ms << " ms";

        // Every file that was there is there unchanged, unless the step may replace it; no
        // half-written temporary stays behind.
        const auto after = hashTree(folder);
        for (const auto &[name, hash] : before) {
            if (s.mayChange.contains(name)) continue;
            const auto it = after.find(name);
            ASSERT_NE(it, after.end()) << qPrintable(name) << " disappeared";
            EXPECT_EQ(it->second, hash) << qPrintable(name) << " changed";
        }
        for (const auto &[name, hash] : after) {
            if (before.count(name) || s.mayChange.contains(name) || name == u"null.jpg"_s) continue;
            ADD_FAILURE() << "new file " << qPrintable(name);
        }
        for (const QString &m : ui->messages)
            std::printf("  [%s] message: %s\n", s.name, qPrintable(m.left(200)));
    }
    // Nothing was written outside the data folder.
    const auto outsideAfter = hashTree(gHome->path());
    const QString prefix = QDir(gHome->path()).relativeFilePath(folder) + u'/';
    for (const auto &[name, hash] : outsideAfter) {
        if (name.startsWith(prefix) || outsideBefore.count(name)) continue;
        if (name.startsWith(u"config/"_s) || name.startsWith(u"cache/"_s))
            continue; // settings store and Qt's own caches
        ADD_FAILURE() << "file written outside the data folder: " << qPrintable(name);
    }
    EXPECT_FALSE(QFileInfo::exists(gHome->dataHome() + u"/escape.jpg"_s));
    // The bomb was refused unopened and the plain picture fetched instead.
    EXPECT_EQ(kxtest::readFile(folder + u"/bomb.jpg"_s),
              kxtest::readFile(sample->path() + u"/dati/bomb.jpg"_s));
    EXPECT_FALSE(QFileInfo::exists(gHome->dataHome() + u"/Quarvel/escape7z.jpg"_s));

    // A plain drawing still loads, and the hover pass works on it.
    click(u"H-PLAIN"_s);
    EXPECT_EQ(kx::viewerState().CurrentImageFile, u"RD-110.jpg"_s);
    movePointer(surface, QPoint(surface->width() / 4, surface->height() / 4));
    v.grab().save(kxtest::binaryDir() + u"/screens/fault-matrix-end.png"_s);

    // The server gone: the viewer keeps its drawing list and shows nothing for a new drawing.
    const auto beforeStop = hashTree(folder);
    server->stop();
    click(u"H-CORRUPT7Z"_s);
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(hashTree(folder), beforeStop);
    EXPECT_GT(tree->topLevelItemCount(), 0);
}

// The link itself refuses names that would leave the folder, before any request.
TEST(FaultMatrixLink, FileNamesThatLeaveTheFolderAreRefused)
{
    const QString folder = gHome->dataHome() + u"/Quarvel/LinkOnly"_s;
    QDir().mkpath(folder);
    const std::vector<QString> names = {
        u".."_s,       u"../x.jpg"_s,      u"a/b.jpg"_s,
        u"a\\b.jpg"_s, u"/etc/hostname"_s, u"x"_s + QChar(0) + u"y.jpg"_s,
        u"x\ny.jpg"_s, QString(300, u'n'), u""_s,
        u"."_s,
    };
    for (const QString &n : names)
        EXPECT_FALSE(MUtil::IsPlainFileName(n))
            << qPrintable(QString(n).replace(QChar(0), u"\\0"_s));
    for (const QString &n : {u"RD-110.jpg"_s, u"null.jpg"_s, u"a b.jpg"_s, u"Demo.ini"_s})
        EXPECT_TRUE(MUtil::IsPlainFileName(n)) << qPrintable(n);
}

// The "FILEINFO" stamp: 14 ASCII digits behind "<DATI>" forming a real date and time, its
// fields kept as written; anything else is no stamp (and the fetch keeps its copy).
TEST(FaultMatrixLink, FileStampIsReadOnlyWhenItIsARealDateAndTime)
{
    const QDateTime some(QDate(2026, 12, 13), QTime(10, 15, 0), Qt::UTC);
    const QDateTime leapDay(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC);
    const std::vector<std::pair<QString, std::optional<QDateTime>>> cases = {
        {u"<DATI>20261213101500</DATI>"_s, some},
        {u"<DATI>20261213101500"_s, some},
        {u"<DATI>20240229235959</DATI>"_s, leapDay},
        {u"<DATI>20230229120000</DATI>"_s, std::nullopt}, // no 29 February that year
        {u"<DATI>20261213240000</DATI>"_s, std::nullopt},
        {u"<DATI>20261301000000</DATI>"_s, std::nullopt},
        {u"<DATI>00000101000000</DATI>"_s, std::nullopt}, // there is no year 0
        {u"<DATI>2026121310150</DATI>"_s, std::nullopt},  // 13 digits
        {u"<DATI>2026-12-13 10:15</DATI>"_s, std::nullopt},
        {u"<DATI>2026\u0661\u0662\u0661\u0663101500</DATI>"_s, std::nullopt}, // other digits
        {u"<DATI></DATI>"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &[markup, expected] : cases) {
        const std::optional<QDateTime> got = xHttp::StampOfMarkup(markup);
        ASSERT_EQ(got.has_value(), expected.has_value()) << qPrintable(markup);
        if (expected) {
            EXPECT_EQ(got->date(), expected->date()) << qPrintable(markup);
            EXPECT_EQ(got->time(), expected->time()) << qPrintable(markup);
        }
    }
}

// Offline print of drawings of awkward shapes and pictures that are no pictures, through the
// catalogue's print template (whose style asks for landscape sheets and a picture as wide as the
// sheet): every one prints on one sheet, turned to suit the drawing, and never a blank sheet
// where there is a drawing.
TEST(FaultMatrixPrint, EveryDrawingPrintsOnOneSheet)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The browser window shows files of the data folder only.
    const QString dataFolder = std::exchange(MUtil::context().DataFolder, folder);
    const auto restore = qScopeGuard([&] { MUtil::context().DataFolder = dataFolder; });
    const QString demo = kxtest::sourceDir() + QStringLiteral("/demo/catalogue/dati/");
    for (const char *f : {"stampa.htm", "stile.css", "logo.bmp"})
        ASSERT_TRUE(QFile::copy(demo + QLatin1String(f), folder + u'/' + QLatin1String(f)));
    const auto png = [](QSize size) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(0, 160, 0));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes;
    };
    const QByteArray viewBoxOnly =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 200\">"
        "<rect width=\"300\" height=\"200\" fill=\"#00a000\"/></svg>";
    const struct
    {
        const char *name;
        const char *picture;
        QByteArray bytes;
        std::optional<bool> landscape; // nullopt: either way
        bool drawn;
    } rows[] = {
        {"panorama 10:1", "panorama.png", png({3000, 300}), true, true},
        {"strip 1:10", "strip.png", png({300, 3000}), false, true},
        {"picture of 16 x 12 pixels", "tiny.png", png({16, 12}), true, true},
        {"SVG with a viewBox only", "viewbox.svg", viewBoxOnly, true, true},
        {"not a picture", "notapicture.jpg", "<html><body>not a picture</body></html>", {}, false},
        {"picture missing", "missing.jpg", {}, {}, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const QString picture = QLatin1String(r.picture);
        if (!r.bytes.isEmpty()) writeFile(folder + u'/' + picture, r.bytes);
        const auto page = kx::pages::MakePrintPage(folder, picture);
        ASSERT_TRUE(page);
        kx::pages::frmBrowser w;
        w.show();
        ASSERT_TRUE(w.ShowPrintPage(*page, picture));
        QSignalSpy loaded(w.browser(), &QWebEngineView::loadFinished);
        ASSERT_TRUE(loaded.wait(20000));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(folder + u'/' + picture + u".pdf"_s);
        ASSERT_TRUE(w.printPage(printer));
        const auto sheets = ReadPdfSheets(printer.outputFileName());
        ASSERT_EQ(sheets.size(), 1);
        if (r.landscape) {
            EXPECT_EQ(sheets.first().landscape(), *r.landscape);
        }
        const PdfSheet &s = sheets.first();
        // The drawing (all green) fitted: as wide as the sheet allows, or as tall.
        const QRect drawn = s.bounds([](QRgb c) { return qGreen(c) > 120 && qRed(c) < 60; });
        EXPECT_EQ(drawn.isNull(), !r.drawn);
        const QSizeF inner = s.points - QSizeF(2 * 28.3, 2 * 28.3); // 10 mm margins
        if (r.drawn) {
            EXPECT_TRUE(drawn.width() > 0.93 * inner.width() ||
                        drawn.height() > 0.75 * inner.height())
                << drawn.width() << "x" << drawn.height();
        }
    }
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    kxRegisterPageSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QDir().mkpath(kxtest::binaryDir() + u"/screens"_s);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
