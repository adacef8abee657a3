// INI files: the profile rules on text, then the catalogue file on disk.
#include "TestFiles.h"
#include "TreePaths.h"
#include "util/IniDocument.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MUtil;

namespace {

} // namespace

// Each case goes through both the parsed IniDocument and the static lookup on raw text, so the two
// readers must agree. The rules shown: names match case-insensitively and ignore surrounding
// blanks, values are trimmed and lose one pair of enclosing quotes, and the first '=' splits.
// Within one section the first occurrence of a key wins, yet a repeated section is still searched.
// Keys before any header belong to no section.
TEST(IniDocument, ReadRules)
{
    // The 300-character value must come back as its first 254 characters, whether or not it was
    // quoted.
    const QString long300 = QString(300, u'x');
    const QString long254 = QString(254, u'x');
    struct Case
    {
        const char *label;
        QString text, section, key;
        std::optional<QString> want;
    } cases[] = {
        {"case-insensitive names", "[infogen]\nLingua=2\n", "Infogen", "LINGUA", "2"},
        {"non-ASCII names in any case", "[città]\nchiave=1\n", "CITTÀ", "Chiave", "1"},
        {"CRLF and blanks around", "[a]\r\n  k  =   v w  \r\n", "a", "k", "v w"},
        {"tabs around", "[a]\n\tk\t=\tv\t\n", "a", "k", "v"},
        {"one pair of quotes dropped", "[a]\nk=\"  q  \"\n", "a", "k", "  q  "},
        {"only one pair", "[a]\nk=\"\"x\"\"\n", "a", "k", "\"x\""},
        {"unbalanced quote kept", "[a]\nk=\"open\n", "a", "k", "\"open"},
        {"lone quote kept", "[a]\nk=\"\n", "a", "k", "\""},
        {"first = splits", "[a]\nk=x=y\n", "a", "k", "x=y"},
        {"comment is no key", "[a]\n;k=1\nk=2\n", "a", "k", "2"},
        {"blanks in header", "[ a ]\nk=1", "a", "k", "1"},
        {"right section", "[a]\nk=1\n[b]\nk=2\n", "b", "k", "2"},
        {"key before sections", "k=1\n[a]\n", "a", "k", std::nullopt},
        {"duplicate section read", "[a]\nk=1\n[a]\nj=2\n", "a", "j", "2"},
        {"first occurrence wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
        {"present but empty", "[a]\nk=\n", "a", "k", ""},
        {"missing key", "[a]\nother=1\n", "a", "k", std::nullopt},
        {"missing section", "[b]\nk=1\n", "a", "k", std::nullopt},
        {"empty file", "", "a", "k", std::nullopt},
        {"line without =", "[a]\nk\n", "a", "k", std::nullopt},
        {"254-character cut", "[a]\nk=" + long300 + "\n", "a", "k", long254},
        {"cut after unquoting", "[a]\nk=\"" + long300 + "\"", "a", "k", long254},
        {"CR-only line ends", "[a]\rk=1\rj=2\r", "a", "j", "2"},
        {"CR-only, no section bleeds", "[a]\rk=1\r[b]\rk=2", "b", "k", "2"},
        {"blanks around the asked names", "[infogen]\nLingua=2\n", " infogen ", "\tLingua ", "2"},
        {"blanks on every side", "[ infogen ]\r\n Lingua = 2\r\n", "infogen  ", " lingua", "2"},
    };
    for (const auto &c : cases) {
        const IniDocument doc(c.text);
        EXPECT_EQ(doc.value(c.section, c.key), c.want) << c.label;
        EXPECT_EQ(IniDocument::lookup(c.text, c.section, c.key), c.want) << c.label;
    }
}

// 253 x's plus a two-unit surrogate pair make 255 units. A plain cut at 254 would leave a lone
// high surrogate, so the whole pair is dropped, leaving 253.
TEST(IniDocument, CutNeverSplitsASurrogatePair)
{
    const QString emoji = QString::fromUcs4(U"\U0001F527");
    const IniDocument doc("[a]\nk=" + QString(253, u'x') + emoji + "\n");
    const QString v = doc.value("a", "k").value();
    EXPECT_EQ(v, QString(253, u'x'));
}

// Other lines keep their exact bytes, including their own line endings. A rewritten key line
// becomes "k=value". A new key goes after its section's last key, before any blank line. New lines
// use the file's ending style (LF, CRLF or CR). A missing section is appended at the end, and only
// the first of duplicate sections grows.
TEST(IniDocument, WritesKeepEveryOtherLine)
{
    struct Case
    {
        const char *label;
        QString before, section, key, value, after;
    } cases[] = {
        {"replace in place, comments and order kept",
         "; top\n[a]\nx=1\nk = old\n; note\ny=2\n[b]\nk=3\n", "A", "K", "new",
         "; top\n[a]\nx=1\nk=new\n; note\ny=2\n[b]\nk=3\n"},
        {"CRLF file stays CRLF", "[a]\r\nk=1\r\n", "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        {"CRLF replace", "[a]\r\nk=1\r\nz=9\r\n", "a", "k", "2", "[a]\r\nk=2\r\nz=9\r\n"},
        {"new key after the section's last key", "[a]\nk=1\n\n[b]\nk=2\n", "a", "j", "2",
         "[a]\nk=1\nj=2\n\n[b]\nk=2\n"},
        {"new key in an empty section", "[a]\n[b]\n", "a", "j", "2", "[a]\nj=2\n[b]\n"},
        {"new section at the end", "[a]\nk=1\n", "b", "j", "2", "[a]\nk=1\n[b]\nj=2\n"},
        {"last line without end", "[a]\nk=1", "b", "j", "2", "[a]\nk=1\n[b]\nj=2\n"},
        {"CRLF, last line without end", "[a]\r\nk=1", "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        {"empty file", "", "a", "k", "v", "[a]\nk=v\n"},
        {"first of duplicate sections grows", "[a]\nk=1\n[b]\n[A]\nj=2\n", "a", "m", "3",
         "[a]\nk=1\nm=3\n[b]\n[A]\nj=2\n"},
        {"odd line endings of other lines kept", "[a]\nx=1\r\nk=1\n", "a", "k", "2",
         "[a]\nx=1\r\nk=2\n"},
        {"a line break cannot start a line", "[a]\nk=1\n", "a", "k", "1\n[evil]\r\nx=2",
         "[a]\nk=1 [evil]  x=2\n"},
        {"empty value", "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n"},
        {"CR-only file stays CR-only", "[a]\rk=1\r", "a", "j", "2", "[a]\rk=1\rj=2\r"},
        {"CR-only replace", "[a]\rk=1\rz=9", "a", "k", "2", "[a]\rk=2\rz=9"},
        {"CR-only, new section after a last line without end", "[a]\rk=1", "b", "j", "2",
         "[a]\rk=1\r[b]\rj=2\r"},
        {"CRLF, rewriting the last line without end", "[a]\r\nk=1", "a", "k", "2",
         "[a]\r\nk=2\r\n"},
        {"blanks around names find the stored line", "[a]\nk=1\n", " a ", " k\t", "2",
         "[a]\nk=2\n"},
    };
    // A CR and an LF inside a value each become a space. So "1\n[evil]\r\nx=2" turns into "1
    // [evil]  x=2" and cannot start a new line or section.
    for (const auto &c : cases) {
        IniDocument doc(c.before);
        EXPECT_TRUE(doc.setValue(c.section, c.key, c.value)) << c.label;
        EXPECT_EQ(doc.toString(), c.after) << c.label;
    }
}

// Refused: empty or blank-only names, ']' in a section, '=' in a key, line breaks, and keys
// starting with '[' or ';'. After a refusal the text must be unchanged.
TEST(IniDocument, RefusesNamesThatCannotBeStored)
{
    const QString before = "[a]\nk=1\n";
    const std::pair<QString, QString> bad[] = {
        {"", "k"},    {"a", ""},   {"x]y", "k"}, {"a", "x=y"}, {"a\nb", "k"},
        {"a", "k\r"}, {"a", "[k"}, {"a", ";k"},  {"  ", "k"},
    };
    for (const auto &[section, key] : bad) {
        IniDocument doc(before);
        EXPECT_FALSE(doc.setValue(section, key, "v"))
            << section.toStdString() << "/" << key.toStdString();
        EXPECT_EQ(doc.toString(), before);
    }
}

// The catalogue settings are global. The fixture saves them before setting ProgName and DataFolder
// and restores them afterwards, so no test leaks them. ini is where CatalogueIniPath is expected
// to point: DataFolder/ProgName.ini.
class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = context();
        context().ProgName = "Catalogo";
        context().DataFolder = dir.path();
        ini = dir.filePath("Catalogo.ini");
    }
    void TearDown() override { context() = saved; }

    QTemporaryDir dir;
    CatalogueContext saved;
    QString ini;
};

// A non-empty default is written back when the key is missing or present but empty. A stored value
// is returned as is.
TEST_F(IniFileTest, DefaultIsWrittenBack)
{
    EXPECT_EQ(CatalogueIniPath(), ini);
    // Absent file: created with the section and the key.
    EXPECT_EQ(ReadIniValue("infogen", "Listino", "1"), "1");
    EXPECT_EQ(kxtest::readFile(ini), "[infogen]\nListino=1\n");
    // The created file must be readable by others, so it gets the umask-based mode rather than a
    // private temporary's mode.
    EXPECT_TRUE(QFile::permissions(ini) & QFileDevice::ReadOther);
    // Only the INI itself is in the folder, so no write temporary was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Catalogo.ini"});
    // Present but empty: replaced in place.
    EXPECT_TRUE(kxtest::writeFile(ini, "[infogen]\r\nlingua=\r\nListino=1\r\n"));
    EXPECT_EQ(ReadIniValue("INFOGEN", "Lingua", "0"), "0");
    EXPECT_EQ(kxtest::readFile(ini), "[infogen]\r\nlingua=0\r\nListino=1\r\n");
    // A stored value wins over the default.
    EXPECT_EQ(ReadIniValue("infogen", "listino", "7"), "1");
    // An empty default writes nothing.
    EXPECT_EQ(ReadIniValue("infogen", "absent", ""), "");
    EXPECT_EQ(kxtest::readFile(ini), "[infogen]\r\nlingua=0\r\nListino=1\r\n");
}

TEST_F(IniFileTest, EmptyDefaultCreatesNoFile)
{
    EXPECT_EQ(ReadIniValue("infogen", "k", ""), "");
    EXPECT_FALSE(QFile::exists(ini));
}

// With no ProgName there is no path. Reads return the default, and a write with an empty file name
// creates nothing.
TEST_F(IniFileTest, NoCatalogueNoFile)
{
    context().ProgName.clear();
    EXPECT_EQ(CatalogueIniPath(), "");
    EXPECT_EQ(ReadIniValue("infogen", "k", "5"), "5");
    WriteIniValue("infogen", "k", "5", "");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(IniFileTest, WriteToNamedFile)
{
    const QString other = dir.filePath("autorun.inf");
    WriteIniValue("autorun", "open", "Setup_Catalogo", other);
    EXPECT_EQ(kxtest::readFile(other), "[autorun]\nopen=Setup_Catalogo\n");
    EXPECT_FALSE(QFile::exists(ini));
    // An empty file name sends the write to the catalogue INI, as the ProfileRead check shows.
    WriteIniValue("infogen", "k", "v", "");
    EXPECT_EQ(ProfileRead(ini, "infogen", "k"), "v");
}

// Reads a sample from the source tree. An unreadable file gives empty data, which the loop's
// ASSERT catches.
QByteArray corpusIni(const char *name)
{
    return kxtest::readFile(kxtest::sourceDir() + QStringLiteral("/tests/corpus/windows/ini/") +
                            QLatin1String(name));
}

// Catalogue INI files edited in Notepad on Windows (windows-1252, CR LF with no end after the
// last line, or CR alone): read with blanks around the names, values written back in place.
TEST_F(IniFileTest, WindowsEditedFilesReadAndWrittenInTheirOwnStyle)
{
    // Each case reads one value with blanks around the names. It then writes to a possibly
    // different section and key and compares the whole file, byte for byte, with after.
    struct Case
    {
        const char *file;
        const char *section, *key, *value, *def;
        const char *writeSection, *writeKey, *writeValue;
        QByteArray after;
    } cases[] = {
        {"crlf.ini", " infogen ", "Titolo ", "Catalogo Qualità", "Nuovo", "lingua1", "Stampa",
         "Stampa è",
         "[infogen]\r\nTitolo=Catalogo Qualit\xe0\r\nListino=0\r\n\r\n[lingua1]\r\n"
         "btnCerca=Cerca \xe8 \x80\r\nStampa=Stampa \xe8\r\n"},
        {"cr.ini", "infogen", " titolo", "Catalogo Qualità", "Nuovo", " INFOGEN ", "listino", "3",
         "[ infogen ]\r Titolo = Catalogo Qualit\xe0 \rListino=3\r[lingua1]\rbtnCerca=Cerca "
         "\xe8 \x80\r"},
    };
    for (const auto &c : cases) {
        const QByteArray before = corpusIni(c.file);
        ASSERT_FALSE(before.isEmpty()) << c.file;
        EXPECT_TRUE(kxtest::writeFile(ini, before));
        EXPECT_EQ(ReadIniValue(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                               QString::fromUtf8(c.def)),
                  QString::fromUtf8(c.value))
            << c.file;
        EXPECT_EQ(ReadIniValue("lingua1", "btnCerca", "Cerca"), QString::fromUtf8("Cerca è €"))
            << c.file;
        // A read that finds its value must not rewrite the file, so the bytes stay identical to
        // the sample.
        EXPECT_EQ(kxtest::readFile(ini), before)
            << c.file << ": a read that finds its value writes nothing";
        WriteIniValue(QString::fromUtf8(c.writeSection), QString::fromUtf8(c.writeKey),
                      QString::fromUtf8(c.writeValue), "");
        EXPECT_EQ(kxtest::readFile(ini), c.after) << c.file;
    }
}

// The file's code page stays as long as every new value fits it. When one doesn't, the whole file
// is rewritten in UTF-8, and the earlier values still read back correctly.
TEST_F(IniFileTest, LegacyCodePageFileKeepsItsLetters)
{
    // Made on a Western Windows machine: "caffè" in windows-1252.
    EXPECT_TRUE(kxtest::writeFile(ini, "[lingua1]\r\nbevanda=caff\xe8\r\n"));
    EXPECT_EQ(ReadIniValue("lingua1", "bevanda", ""), QString::fromUtf8("caffè"));
    // A value the file's code page holds keeps the file in that code page, other lines untouched.
    WriteIniValue("lingua1", "dolce", QString::fromUtf8("crème brûlée"), "");
    EXPECT_EQ(kxtest::readFile(ini), "[lingua1]\r\nbevanda=caff\xe8\r\ndolce=cr\xe8me br\xfbl\xe9"
                                     "e\r\n");
    // One it cannot hold moves the whole file to UTF-8 rather than losing letters.
    WriteIniValue("lingua2", "bevanda", QString::fromUtf8("кофе"), "");
    EXPECT_EQ(ReadIniValue("lingua1", "bevanda", ""), QString::fromUtf8("caffè"));
    EXPECT_EQ(ReadIniValue("lingua2", "bevanda", ""), QString::fromUtf8("кофе"));
    EXPECT_TRUE(kxtest::readFile(ini).contains("caff\xc3\xa8"));
}

// The byte order mark at the start is kept, and the new key is appended after the last key with LF
// endings.
TEST_F(IniFileTest, Utf8BomFile)
{
    EXPECT_TRUE(kxtest::writeFile(ini, "\xEF\xBB\xBF[infogen]\nnome=Caf\xc3\xa9\n"));
    EXPECT_EQ(ReadIniValue("infogen", "nome", ""), QString::fromUtf8("Café"));
    WriteIniValue("infogen", "altro", "1", "");
    EXPECT_EQ(kxtest::readFile(ini), "\xEF\xBB\xBF[infogen]\nnome=Caf\xc3\xa9\naltro=1\n");
}

// The inputs are 70000 generated bytes, a value line of 1 MiB, 5000 NUL bytes and
// bracket-and-equals noise. Each read must stay within the 254-character cap, and a later write
// must read back.
TEST_F(IniFileTest, JunkNeverCrashes)
{
    QByteArray junk;
    for (int i = 0; i < 70000; ++i)
        junk += char((i * 7919) % 256);
    const QByteArray hugeLine = "[a]\nk=" + QByteArray(1 << 20, 'z');
    const QByteArray cases[] = {junk, hugeLine, QByteArray(5000, '\0'), "[[[]]]==\n=\n[\n]\n"};
    for (const QByteArray &bytes : cases) {
        EXPECT_TRUE(kxtest::writeFile(ini, bytes));
        const QString v = ReadIniValue("a", "k", "");
        EXPECT_LE(v.size(), 254);
        // A write still works and the new key reads back.
        WriteIniValue("kx", "after", "ok", "");
        EXPECT_EQ(ReadIniValue("kx", "after", ""), "ok");
    }
    // After the last case the file holds only the noise plus the kx section, so a/k is missing and
    // the empty default comes back.
    EXPECT_EQ(ReadIniValue("a", "k", ""), "");
}

TEST_F(IniFileTest, UnwritableTargetIsAFailure)
{
    // A folder where the file should be: the write fails and nothing changes.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Catalogo.ini"));
    // A folder sits at the target path, so the write fails. The following read finds nothing and
    // returns the default, and a missing parent folder also makes the write fail.
    EXPECT_FALSE(ProfileWrite(ini, "a", "k", "v"));
    EXPECT_EQ(ReadIniValue("a", "k", "d"), "d");
    EXPECT_FALSE(ProfileWrite(dir.filePath("missing/x.ini"), "a", "k", "v"));
}
