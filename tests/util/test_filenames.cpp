// The one rule for names from outside: they never leave their folder, and fit the file system.
#include "SharedNames.h"
#include "util/FileNames.h"
#include "util/TextCodec.h"
#include "util/Utf8.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MUtil;
using namespace Qt::StringLiterals;

namespace {

QString repeated(const QString &piece, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

bool cutInsideAPair(const QString &s)
{
    return !s.isEmpty() && s.back().isHighSurrogate();
}

} // namespace

TEST(FileNames, PlainNamesStayInTheirFolder)
{
    const struct
    {
        QString name;
        bool plain;
    } cases[] = {
        {u"d100.jpg"_s, true},
        {u"Disegno 12.JPG"_s, true},
        {u"A..B.jpg"_s, true},
        {u"tav..1.jpg"_s, true},
        {u"...hidden"_s, true},
        {u"Città.ini"_s, true},
        {QString(255, u'a'), true},
        {repeated(u"日"_s, 85), true}, // 255 bytes
        {u""_s, false},
        {u"   "_s, false},
        {u"."_s, false},
        {u".."_s, false},
        {u"../x.jpg"_s, false},
        {u"a/b.jpg"_s, false},
        {u"a\\b.jpg"_s, false},
        {u"/etc/hostname"_s, false},
        {u"x"_s + QChar(0) + u"y.jpg"_s, false},
        {u"x\ny.jpg"_s, false},
        {u"x"_s + QChar(0x7f), false},
        {u"x"_s + QChar(0x85), false},
        {u"x"_s + QChar(0xd800) + u"y"_s, false},
        {QString(256, u'a'), false},
        {repeated(u"日"_s, 86), false}, // 258 bytes, though only 86 characters
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain)
            << qPrintable(QString(c.name).replace(QChar(0), u"\\0"_s));
}

// The server holds names as bytes: its form of the rule answers as the viewer's does on the
// text the bytes stand for (UTF-8, else windows-1252, as the server reads a request).
TEST(FileNames, TheRuleOnBytesAgreesWithTheRuleOnText)
{
    for (const auto &c : kxtest::sharedNames()) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QByteArray::fromStdString(c.asked);
        const QString text =
            IsUtf8(c.asked) ? QString::fromUtf8(bytes) : Decode1252(QByteArrayView(bytes));
        EXPECT_EQ(IsPlainFileName(text), c.plain);
        EXPECT_EQ(IsPlainFileName(std::string_view(AsUtf8(c.asked))), c.plain);
    }
    // Bytes that are not UTF-8 never pass as they are: "\xE9" is no letter in UTF-8.
    EXPECT_FALSE(IsPlainFileName(std::string_view("Th\xE9.jpg")));
    EXPECT_FALSE(IsPlainFileName(std::string_view("a\xC0\xAF"
                                                  "b"))); // overlong "/"
}

TEST(FileNames, NamesFromOutsideAreNeutralised)
{
    const QString fb = u"Fallback"_s;
    const struct
    {
        QString in, out;
    } cases[] = {
        {u"Ricambi Demo"_s, u"Ricambi Demo"_s},
        {u"Catalogo 2024/25"_s, u"Catalogo 2024_25"_s},
        {u"name\nwith\tcontrols\u0001"_s, u"name_with_controls_"_s},
        {u"nul"_s + QChar(0) + u"byte"_s, u"nul_byte"_s},
        {u" .hidden. "_s, u"hidden"_s},
        {u"Motori v1.2"_s, u"Motori v1.2"_s},
        {u"A..B"_s, u"A..B"_s},
        {u"../../.config/autostart"_s, u"_.._.config_autostart"_s},
        {u"Pièces détachées"_s, u"Pièces détachées"_s},
        {u""_s, fb},
        {u"/"_s, fb},
        {u".."_s, fb},
        {u"\\/..\n\u0007"_s, fb},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeProgName(c.in, fb), c.out) << qPrintable(c.in);

    // Whatever comes in, a plain name comes out, also with every suffix a catalogue name gets.
    for (const QString &t :
         {u"a/../../b"_s, u"...."_s, u"x\\..\\y"_s, u"./."_s, QString(5000, u'x'),
          repeated(u"Ω."_s, 300), repeated(QString::fromUcs4(U"\U0001F600", 1), 100)}) {
        const QString name = SafeProgName(t, fb);
        for (const QString &suffix : {u""_s, u".ini"_s, u".7z"_s, u" (100).desktop"_s})
            EXPECT_TRUE(IsPlainFileName(name + suffix)) << qPrintable(name + suffix);
        EXPECT_TRUE(IsPlainFileName(u"Setup_"_s + name + u".exe"_s));
        EXPECT_FALSE(name.startsWith(u'.') || name.endsWith(u'.'));
        EXPECT_FALSE(cutInsideAPair(name));
    }
}

TEST(FileNames, LongNamesAreCutInBytesBetweenCharacters)
{
    // Two-byte letters, three-byte letters and four-byte pairs, each cut at a character edge.
    for (const QString &piece : {u"é"_s, u"日"_s, QString::fromUcs4(U"\U0001F600", 1)}) {
        const QString name = u"a"_s + repeated(piece, 200);
        const QString cut = CutToBytes(name, 100);
        EXPECT_LE(cut.toUtf8().size(), 100);
        EXPECT_GT(cut.toUtf8().size(), 100 - 4);
        EXPECT_FALSE(cutInsideAPair(cut));
        EXPECT_EQ(cut, QString::fromUtf8(cut.toUtf8()));
    }
    EXPECT_EQ(CutToBytes(u"abc"_s, 10), u"abc"_s);
    EXPECT_EQ(CutToBytes(u"abc"_s, 0), u""_s);
}

// A 90-character title in a non-Latin script is 270 bytes: cut, it names a folder that can be
// made, with its INI file and launcher beside.
TEST(FileNames, ALongNonLatinTitleNamesAFolderThatCanBeMade)
{
    const QString title = repeated(u"目録"_s, 45);
    ASSERT_EQ(title.size(), 90);
    const QString name = SafeProgName(title, u"ricambi"_s);
    EXPECT_TRUE(title.startsWith(name));
    EXPECT_LE(name.toUtf8().size(), MaxProgNameBytes);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(name));
    EXPECT_TRUE(QDir(dir.path()).mkdir(name + u".desktop"_s));
    EXPECT_TRUE(QDir(dir.path()).mkdir(u"Setup_"_s + name + u".exe"_s));
}

TEST(FileNames, DataFolderIsUnderTheUserDataHome)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/kx-data-home/");
    EXPECT_EQ(DefaultDataFolder(u"Demo"_s), u"/tmp/kx-data-home/Quarvel/Demo"_s);
    qputenv("XDG_DATA_HOME", saved);
}
