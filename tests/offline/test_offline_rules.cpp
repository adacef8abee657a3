// Rules of the offline life cycle without a window: the offline program's command line and
// names, the setup program's name from the page, when a list answer may replace a list file,
// and which downloaded files may be opened with the desktop's program.
#include "TestFiles.h"
#include "control/tasks/DownloadRules.h"
#include "offline/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

} // namespace

// Table-driven tests of the offline program's start-up rules. Each row hands a command line, an
// argument list or a link to the parser and compares the returned kind, folder, drawing, part,
// catalogue and error. Further tables check whether a display is reported for a platform name and
// two session flags, which name a page href yields, which archive a setup folder offers, when a
// list answer replaces the stored list, how a failure message is laid out, and which written files
// count as openable documents. Every check streams its input, so a failure names its row.
TEST(OfflineRules, CommandLine)
{
    using K = quarvel::Invocation;
    // Each row is one whole line in the string form; every Setup row expects the folder with a
    // trailing slash added.
    const struct
    {
        QString line;
        K::Kind kind;
        // Expected empty in every row whose kind is not Setup.
        QString folder;
    } cases[] = {
        {u""_s, K::Normal, {}},
        {u"/SETUP /media/cd"_s, K::Setup, u"/media/cd/"_s},
        {u"  /  setup  /  media/cd  "_s, K::Setup, u"/media/cd/"_s},
        {u"/Setup //media/cd/"_s, K::Setup, u"/media/cd/"_s},
        {u"/SETUP / /media/my cd"_s, K::Setup, u"/media/my cd/"_s},
        {u"x/SETUP/tmp/a/b"_s, K::Setup, u"/tmp/a/b/"_s}, // part 0 is free
        {u"/SETUP /"_s, K::Setup, u"/"_s},
        {u"/SETUP"_s, K::Quit, {}},
        {u"SETUP /media/cd"_s, K::Quit, {}},
        {u"/INSTALL /media/cd"_s, K::Quit, {}},
        {u"/SETUPX /media/cd"_s, K::Quit, {}},
        {u"--help"_s, K::Quit, {}},
    };
    // The rows show that the keyword matches in any case, blanks around slashes and words are
    // dropped, doubled slashes collapse, and a blank inside the folder stays. A keyword with no
    // folder, no leading slash or extra letters, and any other text, all give Quit.
    for (const auto &c : cases) {
        const auto got = quarvel::ParseCommandLine(c.line);
        EXPECT_EQ(got.kind, c.kind) << qPrintable(c.line);
        EXPECT_EQ(got.folder, c.folder) << qPrintable(c.line);
    }
}

// Argument lists as the system hands them over: a drawing, optionally with a part, in either order
// and also as --name=value. A part without a drawing, an option without a value, a blank value or
// an unknown option give Quit; anything else is joined by blanks and read as the setup line.
TEST(OfflineRules, DeepLinkArgumentsAndTheSetupLineUnchanged)
{
    using K = quarvel::Invocation::Kind;
    const struct
    {
        QStringList args;
        K kind;
        // All three are expected empty whenever the kind is Quit, so a refused list leaves no
        // partial values behind.
        QString drawing, part, folder;
    } cases[] = {
        {{u"--drawing"_s, u"D1"_s}, K::Normal, u"D1"_s, {}, {}},
        {{u"--drawing"_s, u"D1"_s, u"--part"_s, u"K 1"_s}, K::Normal, u"D1"_s, u"K 1"_s, {}},
        {{u"--part"_s, u"K-1"_s, u"--drawing=RD-110"_s}, K::Normal, u"RD-110"_s, u"K-1"_s, {}},
        {{u"--part"_s, u"K-1"_s}, K::Quit, {}, {}, {}}, // no drawing
        {{u"--drawing"_s}, K::Quit, {}, {}, {}},        // no value
        {{u"--drawing"_s, u"D1"_s, u"--zoom"_s, u"2"_s}, K::Quit, {}, {}, {}},
        {{u"--drawing"_s, u" "_s}, K::Quit, {}, {}, {}},
        // Everything else is the setup-mode line, joined by blanks, as before.
        {{}, K::Normal, {}, {}, {}},
        {{u"/SETUP"_s, u"/media/cd"_s}, K::Setup, {}, {}, u"/media/cd/"_s},
        {{u"/setup"_s, u"/media/my"_s, u"cd"_s}, K::Setup, {}, {}, u"/media/my cd/"_s},
        {{u"D1"_s}, K::Quit, {}, {}, {}},
    };
    for (const auto &c : cases) {
        const auto got = quarvel::ParseArguments(c.args);
        // The joined arguments label a failure; gtest streams std::string, so the QString is
        // converted first.
        const std::string line = c.args.join(u' ').toStdString();
        EXPECT_EQ(got.kind, c.kind) << line;
        EXPECT_EQ(got.drawing, c.drawing) << line;
        EXPECT_EQ(got.part, c.part) << line;
        EXPECT_EQ(got.folder, c.folder) << line;
    }
}

// The catalogue a launcher names, help and version, and a reason for every line that is refused.
TEST(OfflineRules, CatalogueChoiceHelpAndRefusals)
{
    using K = quarvel::Invocation::Kind;
    // Each row pairs the expected catalogue and drawing with the exact error text; the error is
    // expected empty in every accepted, help and version row.
    const struct
    {
        QStringList args;
        K kind;
        QString catalogue, drawing, error;
    } cases[] = {
        {{u"--catalogue"_s, u"Motori V8"_s}, K::Normal, u"Motori V8"_s, {}, {}},
        {{u"--catalogue=Demo"_s, u"--drawing"_s, u"RD-110"_s},
         K::Normal,
         u"Demo"_s,
         u"RD-110"_s,
         {}},
        {{u"-h"_s}, K::Help, {}, {}, {}},
        {{u"--catalogue"_s, u"Demo"_s, u"--help"_s}, K::Help, {}, {}, {}},
        {{u"--version"_s}, K::Version, {}, {}, {}},
        {{u"--catalogue"_s}, K::Quit, {}, {}, u"--catalogue needs a value"_s},
        {{u"--catalogue="_s}, K::Quit, {}, {}, u"--catalogue needs a value"_s},
        {{u"--part"_s, u"K-1"_s}, K::Quit, {}, {}, u"--part needs --drawing"_s},
        {{u"--zoom"_s, u"2"_s}, K::Quit, {}, {}, u"unknown option: --zoom"_s},
        {{u"-x"_s}, K::Quit, {}, {}, u"unknown option: -x"_s},
        {{u"D1"_s}, K::Quit, {}, {}, u"unknown command line: D1"_s},
        {{u"/SETUP"_s}, K::Quit, {}, {}, u"/SETUP needs the setup folder: /SETUP /FOLDER"_s},
    };
    // A help flag wins over valid options around it, as the second Help row shows. Refusal texts
    // name the offending option, or quote the whole line when it is not an option at all.
    for (const auto &c : cases) {
        const auto got = quarvel::ParseArguments(c.args);
        const std::string line = c.args.join(u' ').toStdString();
        EXPECT_EQ(got.kind, c.kind) << line;
        EXPECT_EQ(got.catalogue, c.catalogue) << line;
        EXPECT_EQ(got.drawing, c.drawing) << line;
        EXPECT_EQ(got.error, c.error) << line;
    }
}

// Links as a mail or chat program hands them over: values with the link's own separators
// percent-encoded, both spellings of the scheme's part, and a reason for every refusal.
TEST(OfflineRules, KestrixLinks)
{
    using K = quarvel::Invocation::Kind;
    // The rows fix the link form: open is the only action, the scheme matches in any case with or
    // without the two slashes, a slash may precede the query, and unknown keys such as later are
    // ignored. Values are decoded after splitting on & and =, so an encoded & or = stays in the
    // value. A drawing may decode to hold a slash, but a catalogue that does is refused.
    const struct
    {
        QString link;
        K kind;
        QString catalogue, drawing, part;
    } cases[] = {
        {u"kestrix://open?catalogue=Demo&drawing=RD-110&part=KX-10301"_s, K::Normal, u"Demo"_s,
         u"RD-110"_s, u"KX-10301"_s},
        {u"KESTRIX:open?drawing=RD-110"_s, K::Normal, {}, u"RD-110"_s, {}},
        {u"kestrix://open/?part=A%26B%3D1%2B2&drawing=D%201&catalogue=Motori%20V8"_s, K::Normal,
         u"Motori V8"_s, u"D 1"_s, u"A&B=1+2"_s},
        {u"kestrix://open?drawing=Pi%C3%A8ce%2F7&later=1"_s, K::Normal, {}, u"Pièce/7"_s, {}},
        {u"kestrix://open?catalogue=Demo&part=K-1"_s, K::Quit, {}, {}, {}}, // no drawing
        {u"kestrix://print?drawing=RD-110"_s, K::Quit, {}, {}, {}},         // another kind
        {u"kestrix://open/x?drawing=RD-110"_s, K::Quit, {}, {}, {}},
        {u"kestrix://open?catalogue=..%2F..&drawing=RD-110"_s, K::Quit, {}, {}, {}},
        {u"kestrix://open?catalogue=a%2Fb&drawing=RD-110"_s, K::Quit, {}, {}, {}},
    };
    for (const auto &c : cases) {
        // Each link is passed as the only argument.
        const auto got = quarvel::ParseArguments({c.link});
        const std::string line = c.link.toStdString();
        EXPECT_EQ(got.kind, c.kind) << line;
        EXPECT_EQ(got.catalogue, c.catalogue) << line;
        EXPECT_EQ(got.drawing, c.drawing) << line;
        EXPECT_EQ(got.part, c.part) << line;
        // Here only the error's presence is checked: every accepted link must carry none and every
        // refused one some text.
        EXPECT_EQ(got.error.isEmpty(), c.kind != K::Quit) << line;
    }
}

// DisplayAvailable takes a platform name and whether an X11 and a Wayland display are set. An
// empty name is met by either display, and offscreen and minimal need none. A named platform needs
// its own display, and an xcb:nograb suffix still counts as xcb. In a ;-separated list any entry
// whose display is present is enough, wayland-egl counting as wayland, while a list of empty
// entries is met by neither display.
TEST(OfflineRules, DisplayAvailable)
{
    const struct
    {
        const char *platform;
        bool x11, wayland, available;
    } cases[] = {
        {"", false, false, false}, // a text console or ssh without forwarding
        {"", true, false, true},
        {"", false, true, true},
        {"offscreen", false, false, true},
        {"minimal", false, false, true},
        {"xcb", false, false, false},
        {"xcb", false, true, false},
        {"xcb:nograb", true, false, true},
        {"wayland", false, false, false},
        {"wayland-egl;xcb", false, true, true},
        {"wayland;xcb", true, false, true},
        {";", true, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quarvel::DisplayAvailable(QString::fromLatin1(c.platform), c.x11, c.wayland),
                  c.available)
            << c.platform << " " << c.x11 << c.wayland;
}

// The name is the last path part of the href, with or without scheme and host. An href ending in a
// slash or in .., one whose last part holds backslash parent steps, and an empty href all give an
// empty name.
TEST(OfflineRules, SetupProgramNames)
{
    const struct
    {
        QString href, name;
    } hrefs[] = {
        {u"/dati/SetupQuarvel.exe"_s, u"SetupQuarvel.exe"_s},
        {u"http://127.0.0.1:8080/dati/Setup.exe"_s, u"Setup.exe"_s},
        {u"Setup.exe"_s, u"Setup.exe"_s},
        {u"/dati/"_s, u""_s},
        {u"/dati/.."_s, u""_s},
        {u"/dati/..\\..\\x.exe"_s, u""_s},
        {u""_s, u""_s},
    };
    for (const auto &h : hrefs)
        EXPECT_EQ(kx::tasks::SetupProgramName(h.href), h.name) << qPrintable(h.href);
}

// Only .7z files count, so Setup_Demo.exe is passed over; an empty folder gives no name.
TEST(OfflineRules, CatalogueArchiveInTheSetupFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path() + u'/';
    EXPECT_EQ(quarvel::FindCatalogueArchive(f), u""_s);
    kxtest::writeFile(f + u"Setup_Demo.exe"_s, "x");
    kxtest::writeFile(f + u"Demo.7z"_s, "x");
    EXPECT_EQ(quarvel::FindCatalogueArchive(f), u"Demo.7z"_s);
    // The first archive holds "wmf": nothing, though another archive is there.
    kxtest::writeFile(f + u"Bwmf.7z"_s, "x");
    EXPECT_EQ(quarvel::FindCatalogueArchive(f), u""_s);
    // With Bwmf.7z gone, Alpha.7z sorts before Demo.7z and is returned, which shows the first
    // archive in name order decides.
    QFile::remove(f + u"Bwmf.7z"_s);
    kxtest::writeFile(f + u"Alpha.7z"_s, "x");
    EXPECT_EQ(quarvel::FindCatalogueArchive(f), u"Alpha.7z"_s);
    // A folder that does not exist also gives an empty name.
    EXPECT_EQ(quarvel::FindCatalogueArchive(f + u"absent/"_s), u""_s);
}

// Replacement depends only on the answer being a complete DATI document, even one without rows. An
// empty answer, a truncated one or text that is not XML keep the stored list.
TEST(OfflineRules, ListAnswerReplacesOnlyWhenItIsAList)
{
    const struct
    {
        QString answer;
        bool replaces;
    } cases[] = {
        {u"<DATI><R><COD>B</COD></R></DATI>"_s, true},
        {u"<DATI/>"_s, true}, // the server has no rows now: neither has the copy
        {u"<DATI></DATI>"_s, true},
        {u""_s, false},          // the request failed
        {u"<DATI><R>"_s, false}, // cut short
        {u"not XML"_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kx::tasks::ListAnswerReplaces(c.answer), c.replaces) << qPrintable(c.answer);
}

// How many failed, then up to ten names one a line, then "..." for the rest.
TEST(OfflineRules, FailedFilesMessageNamesUpToTen)
{
    // Twelve names, d1.jpg to d12.jpg, two more than the message lists.
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names << u"d%1.jpg"_s.arg(i);
    // With two names the first line is the label, a blank and the count, then each name follows on
    // its own line, and no ellipsis is added.
    EXPECT_EQ(kx::tasks::FailedFilesMessage(u"Missing:"_s, names.mid(0, 2)),
              u"Missing: 2\nd1.jpg\nd2.jpg"_s);
    const QStringList lines = kx::tasks::FailedFilesMessage(u"Missing:"_s, names).split(u'\n');
    EXPECT_EQ(lines.first(), u"Missing: 12"_s);
    EXPECT_EQ(lines.mid(1, 10), names.mid(0, 10));
    EXPECT_EQ(lines.last(), u"..."_s);
    // One count line, ten names and one ellipsis line make twelve; d11.jpg and d12.jpg are not
    // shown.
    EXPECT_EQ(lines.size(), 12);
}

// A file opens only when its name ends in a document extension and its bytes match that kind.
// Refused here: a second extension after .pdf, an extra character after it, a script, a launcher
// or other content under a .pdf name, scripts and programs under their own names, and an SVG
// holding a script element.
TEST(OfflineRules, OnlyDocumentsAreOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
    // The explicit length 20 keeps the embedded zero bytes, which a plain C string would end at.
    const QByteArray elf("\x7f"
                         "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0",
                         20);
    // Signature and header chunk (29 bytes), then its four CRC bytes.
    const QByteArray png =
        QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29) +
        QByteArray(4, '\0');
    const struct
    {
        QString name;
        QByteArray content;
        bool opens;
    } cases[] = {
        {u"helpit.pdf"_s, pdf, true},
        {u"manual.html"_s, "<!DOCTYPE html><html><body>Manual</body></html>", true},
        {u"readme.txt"_s, "Read me first.\n", true},
        {u"drawing.png"_s, png, true},
        {u"helpit.pdf.desktop"_s, "[Desktop Entry]\nType=Application\nExec=sh\n", false},
        {u"helpit.pdf"_s + u"2"_s, pdf, false}, // no document by its name
        {u"fake.pdf"_s, elf, false},
        {u"script.pdf"_s, "#!/bin/sh\nrm -rf \"$HOME\"\n", false},
        {u"launcher.pdf"_s, "[Desktop Entry]\nType=Application\nExec=sh -c x\n", false},
        {u"run.sh"_s, "#!/bin/sh\necho\n", false},
        {u"tool.py"_s, "print('x')\n", false},
        {u"program"_s, elf, false},
        {u"picture.svg"_s, "<svg xmlns=\"http://www.w3.org/2000/svg\"><script/></svg>", false},
    };
    for (const auto &c : cases) {
        // All rows write into the same temporary folder; every name differs, so no row overwrites
        // another.
        const QString path = dir.path() + u'/' + c.name;
        // If a file cannot be written the test stops, since the check would then test nothing.
        ASSERT_TRUE(kxtest::writeFile(path, c.content));
        EXPECT_EQ(kx::tasks::IsOpenableDocument(path), c.opens) << qPrintable(c.name);
    }
    // A path that does not exist is refused, and so is a folder path.
    EXPECT_FALSE(kx::tasks::IsOpenableDocument(dir.path() + u"/absent.pdf"_s));
    EXPECT_FALSE(kx::tasks::IsOpenableDocument(dir.path()));
}
