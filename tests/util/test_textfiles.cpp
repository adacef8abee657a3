// Code pages, text files, folders and file titles.
#include "TestFiles.h"
#include "util/MUtil.h"
#include "util/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MUtil;

namespace {

// Sets KESTRIX_CODEPAGE for one scope.
struct CodePageOverride
{
    // The destructor unsets the variable rather than restoring an earlier value, so each block
    // below ends with no override.
    explicit CodePageOverride(const QByteArray &v) { qputenv("KESTRIX_CODEPAGE", v); }
    ~CodePageOverride() { qunsetenv("KESTRIX_CODEPAGE"); }
};

} // namespace

TEST(CodePages, FromLocaleCodeset)
{
    // Spelling variants such as utf8 map alike, ISO-8859-1 takes the same number as CP1252, the
    // ASCII codeset maps like UTF-8, and unknown or empty names give 0.
    const std::pair<const char *, int> cases[] = {
        {"UTF-8", 65001},
        {"utf8", 65001},
        {"CP1252", 1252},
        {"ISO-8859-1", 1252},
        {"SHIFT_JIS", 932},
        {"GBK", 936},
        {"EUC-KR", 949},
        {"BIG5", 950},
        {"CP1250", 1250},
        {"CP1251", 1251},
        {"CP1257", 1257},
        {"WINDOWS-1253", 1253},
        {"ANSI_X3.4-1968", 65001},
        {"KOI8-R", 20866},
        {"CP1259", 0},
        {"NONSENSE", 0},
        {"", 0},
    };
    for (const auto &[codeset, cp] : cases)
        EXPECT_EQ(CodePageFromCodeset(codeset), cp) << codeset;
}

TEST(CodePages, Windows1252TableRoundTrips)
{
    // All 256 byte values, so every byte must decode to exactly one character and encode back to
    // the same byte.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = DecodeCodePage(all, 1252);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    // A byte the table leaves unassigned keeps its own value as the character, which is what lets
    // every byte round-trip.
    EXPECT_EQ(text[0x81], QChar(0x81));
    EXPECT_EQ(text[0xE8], QChar(0xE8));
    EXPECT_EQ(EncodeCodePage(text, 1252), all);
    // What the code page cannot hold becomes one "?" per character.
    EXPECT_EQ(EncodeCodePage(QString::fromUtf8("a\u0416\U0001F527b"), 1252), "a??b");
}

TEST(CodePages, Decoding)
{
    // used receives the code page actually applied; valid UTF-8 keeps 65001.
    int used = 0;
    EXPECT_EQ(DecodeCodePage("Perch\xc3\xa9", 65001, &used), QString::fromUtf8("Perché"));
    EXPECT_EQ(used, 65001);
    // Not valid UTF-8 on a UTF-8 system: a legacy Western file.
    EXPECT_EQ(DecodeCodePage("Perch\xe9 \x80", 65001, &used), QString::fromUtf8("Perché €"));
    // The fallback is reported through used.
    EXPECT_EQ(used, 1252);
    // Code pages 932 and 1251 are read as well, and 932 also encodes back to the same bytes.
    EXPECT_EQ(DecodeCodePage("\x83\x6c\x83\x57", 932), QString::fromUtf8("ネジ"));
    EXPECT_EQ(EncodeCodePage(QString::fromUtf8("ネジ"), 932), "\x83\x6c\x83\x57");
    EXPECT_EQ(DecodeCodePage("\xcc\xe0\xf1\xea\xe0", 1251), QString::fromUtf8("Маска"));
}

TEST(CodePages, SettingOverridesTheLocale)
{
    // The tests run with LC_ALL=C.UTF-8.
    EXPECT_EQ(AnsiCodePage(), 65001);
    {
        // The override decides both AnsiCodePage and the encoding EncodeAnsi applies.
        CodePageOverride o("1252");
        EXPECT_EQ(AnsiCodePage(), 1252);
        EXPECT_EQ(EncodeAnsi(QString::fromUtf8("è")), "\xe8");
    }
    {
        // A codeset name is accepted too and gives the same number as the codeset table.
        CodePageOverride o("SHIFT_JIS");
        EXPECT_EQ(AnsiCodePage(), 932);
    }
    {
        // A number that names no supported code page is ignored, and the locale's code page
        // applies again.
        CodePageOverride o("12345");
        EXPECT_EQ(AnsiCodePage(), 65001);
    }
}

TEST(TextFiles, ReadAndWrite)
{
    QTemporaryDir dir;
    const QString legacy = dir.filePath("menu.xml");
    // The bytes are not valid UTF-8, so they are read in the legacy code page and the accented
    // letters appear.
    EXPECT_TRUE(kxtest::writeFile(legacy, "<DESCRIZIONE>Perch\xe9 pi\xf9</DESCRIZIONE>"));
    EXPECT_EQ(ReadTextFile(legacy), QString::fromUtf8("<DESCRIZIONE>Perché più</DESCRIZIONE>"));

    const QString page = dir.filePath("_ricerca.htm");
    const QString text = QString::fromUtf8("<p>Città — ★</p>\n");
    // Under the tests' UTF-8 locale the file is written as exactly text.toUtf8().
    EXPECT_TRUE(WriteTextFile(page, text));
    EXPECT_EQ(kxtest::readFile(page), text.toUtf8());
    EXPECT_EQ(ReadTextFile(page), text);
    // Replaced, not appended.
    EXPECT_TRUE(WriteTextFile(page, "x"));
    EXPECT_EQ(kxtest::readFile(page), "x");
    {
        CodePageOverride o("1252");
        // With the override one byte is written per character, and reading it back still gives the
        // letter because that byte alone is not valid UTF-8.
        EXPECT_TRUE(WriteTextFile(page, QString::fromUtf8("è")));
        EXPECT_EQ(kxtest::readFile(page), "\xe8");
        EXPECT_EQ(ReadTextFile(page), QString::fromUtf8("è"));
    }

    EXPECT_TRUE(kxtest::writeFile(dir.filePath("empty.txt"), ""));
    // Empty, missing, a folder and an empty path all read as ""; writing into a missing folder or
    // onto a folder fails.
    EXPECT_EQ(ReadTextFile(dir.filePath("empty.txt")), "");
    EXPECT_EQ(ReadTextFile(dir.filePath("absent.txt")), "");
    EXPECT_EQ(ReadTextFile(dir.path()), "");
    EXPECT_EQ(ReadTextFile(""), "");
    EXPECT_FALSE(WriteTextFile(dir.filePath("no/such/folder.txt"), "x"));
    EXPECT_FALSE(WriteTextFile(dir.path(), "x"));
}

TEST(MakeFolder, Cases)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // Only the first level exists: the second and third are made.
    EXPECT_TRUE(MakeFolder(base + "/one/two/three"));
    EXPECT_TRUE(QFileInfo(base + "/one/two/three").isDir());
    // A trailing slash on an existing folder still succeeds.
    EXPECT_TRUE(MakeFolder(base + "/one/two/three/"));

    // A path naming an existing file: true, nothing made.
    EXPECT_TRUE(kxtest::writeFile(base + "/file.txt", "x"));
    EXPECT_TRUE(MakeFolder(base + "/file.txt"));
    EXPECT_TRUE(QFileInfo(base + "/file.txt").isFile());

    // A file in the way: false.
    EXPECT_FALSE(MakeFolder(base + "/file.txt/sub"));
    // A failure after some levels were made: they stay.
    EXPECT_FALSE(MakeFolder(base + "/made/" + QString(300, u'n') + "/deeper"));
    EXPECT_TRUE(QFileInfo(base + "/made").isDir());

    EXPECT_FALSE(MakeFolder(""));
}

TEST(FileTitle, Cases)
{
    // Only the last extension of the final part is dropped: "Catalogo.2024.7z" keeps
    // "Catalogo.2024", dots in folder names are ignored, and backslashes separate parts as slashes
    // do.
    const std::pair<const char *, const char *> cases[] = {
        {"/media/cd/Catalogo.7z", "Catalogo"},
        {"/media/cd/Catalogo", "Catalogo"},
        {"/x/Catalogo.2024.7z", "Catalogo.2024"},
        {"/x/Catalogo.2024", "Catalogo"},
        {"C:\\Setup\\Catalogo.7z", "Catalogo"},
        {"/dir.with.dots/name", "name"},
        {"Catalogo.ini", "Catalogo"},
        {"", ""},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(FileTitle(path), title) << path;
}
