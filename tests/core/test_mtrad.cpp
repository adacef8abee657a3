// Interface texts from the catalogue INI file's language section.
#include "QtPrint.h"
#include "control/core/Mtrad.h"
#include "control/core/ViewerState.h"
#include "control/ui/MtradWidgets.h"
#include "control/ui/UiServices.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace kx;

namespace {

// Records the text of every message box, keeps the style and title of the last one, and answers
// yes to each, so a test can check what would have been shown without opening a window.
class AnsweringUi : public kx::ui::UiServices
{
public:
    int messageBox(QWidget *, const QString &text, int style, const QString &title) override
    {
        shown << text;
        lastStyle = style;
        lastTitle = title;
        return kx::ui::Mb::AnswerYes;
    }
    // Always returns an empty path; nothing in these tests asks for a folder.
    QString browseForFolder(const QString &, QWidget *, const QString &) override
    {
        return QString();
    }
    QStringList shown;
    // The values -1 and "unset" show whether messageBox ran at all; each call overwrites them.
    int lastStyle = -1;
    QString lastTitle = QStringLiteral("unset");
};

class Translation : public ::testing::Test
{
protected:
    // Widgets need a QApplication, so one is created for the whole suite. argc and argv are static
    // because QApplication keeps references to them for as long as it lives.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_core_mtrad";
        static char *argv[] = {name, nullptr};
        // The qApp check keeps a second instance from being created if one already exists.
        if (!qApp) new QApplication(argc, argv);
    }

    // Each test points the data folder at its own new temporary directory, so catalogue writes
    // from one test are not seen by the next. LanguageSection selects the section that the
    // translation calls read and write.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MUtil::context().DataFolder = dir.path();
        MUtil::context().ProgName = QStringLiteral("demo");
        viewerState().LanguageSection = QStringLiteral("lingua2");
    }

    // Opening with WriteOnly truncates the file, so the given text replaces the whole catalogue.
    // The QFile closes when it goes out of scope, which flushes the text before the next read.
    void writeIni(const QByteArray &text)
    {
        QFile f(MUtil::CatalogueIniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Reads the key straight from the file rather than through Translate, so the test sees what
    // was actually written back.
    QString stored(const QString &key, const QString &section = QStringLiteral("lingua2"))
    {
        return MUtil::ProfileRead(MUtil::CatalogueIniPath(), section, key);
    }

    // QTemporaryDir deletes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(Translation, TranslateReadsTheCurrentSectionAndWritesMissingDefaults)
{
    // lingua1 holds the same key with a different value. This shows that only the current section,
    // lingua2, is read and written.
    writeIni("[lingua1]\nLingua=Lingua\n[lingua2]\nLingua=Language\nVuoto=\n");
    struct Case
    {
        const char *key, *def, *result, *storedAfter;
    };
    // Each case gives the key, the default, the expected return and the expected stored value
    // afterwards. Vuoto exists but is empty, so it is treated as missing: the default is returned
    // and also written back.
    const Case cases[] = {
        {"Lingua", "Lingua", "Language", "Language"}, // present
        {"LINGUA", "x", "Language", "Language"},      // key case does not matter
        {"Vuoto", "Empty", "Empty", "Empty"},         // empty value is missing
        {"Nuovo", "Nuovo testo", "Nuovo testo", "Nuovo testo"},
        {"Senza", "", "", ""}, // no default: nothing written
    };
    // The cases run in order against the same file, so a value written by one case is visible to
    // the cases after it.
    for (const Case &c : cases) {
        EXPECT_EQ(Mtrad::Translate(QString::fromUtf8(c.key), QString::fromUtf8(c.def)),
                  QString::fromUtf8(c.result))
            << c.key;
        EXPECT_EQ(stored(QString::fromUtf8(c.key)), QString::fromUtf8(c.storedAfter)) << c.key;
    }
    // The writes above must leave the other section unchanged.
    EXPECT_EQ(stored(QStringLiteral("Lingua"), QStringLiteral("lingua1")),
              QStringLiteral("Lingua"));
    // Checking the raw bytes proves that no "Senza" line was written at all. Reading the key alone
    // could not tell an absent key from one with an empty value.
    QFile f(MUtil::CatalogueIniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("Senza"));
}

// No catalogue is written first, so every tag is missing and each control's current text becomes
// the default that is stored.
TEST_F(Translation, TranslateControlsFillsAnEmptySection)
{
    // The caption differs from the tag. Finding the caption stored under "Avanzamento" shows that
    // the default is the text shown, not the key.
    QGroupBox frame(QStringLiteral("Download file in corso..."));
    frame.setProperty("tag", QStringLiteral("Avanzamento"));
    QLabel label(QStringLiteral("Codice"));
    label.setProperty("tag", QStringLiteral("Codice"));
    QToolButton zoom;
    zoom.setProperty("tag", QStringLiteral("Zoom +"));
    // With the graphical property set, the text is expected to go into the tooltip while the
    // caption stays empty.
    zoom.setProperty("graphical", true);
    // This control has no tag, so its text must stay as it is.
    QLineEdit untagged(QStringLiteral("12,50"));
    QPushButton plain(QStringLiteral("Cerca"));
    plain.setProperty("tag", QStringLiteral("Cerca"));

    // A nullptr entry in the list does not make the call return false.
    EXPECT_TRUE(Mtrad::TranslateControls({&frame, &label, &zoom, &untagged, &plain, nullptr}));
    EXPECT_EQ(frame.title(), QStringLiteral("Download file in corso..."));
    EXPECT_EQ(stored(QStringLiteral("Avanzamento")), QStringLiteral("Download file in corso..."));
    EXPECT_EQ(stored(QStringLiteral("Codice")), QStringLiteral("Codice"));
    EXPECT_EQ(zoom.toolTip(), QStringLiteral("Zoom +"));
    EXPECT_EQ(zoom.text(), QString()) << "a graphical button shows no caption";
    EXPECT_EQ(stored(QStringLiteral("Zoom +")), QStringLiteral("Zoom +"));
    EXPECT_EQ(untagged.text(), QStringLiteral("12,50"));
    EXPECT_EQ(stored(QStringLiteral("Cerca")), QStringLiteral("Cerca"));

    // Another language: its texts are shown; a key it lacks takes the text shown now.
    writeIni("[lingua3]\nAvanzamento=Progress\nZoom +=Zoom in\n");
    viewerState().LanguageSection = QStringLiteral("lingua3");
    EXPECT_TRUE(Mtrad::TranslateControls({&frame, &label, &zoom}));
    EXPECT_EQ(frame.title(), QStringLiteral("Progress"));
    EXPECT_EQ(zoom.toolTip(), QStringLiteral("Zoom in"));
    // The label keeps its text, and that text is written into lingua3 as the default for Codice.
    EXPECT_EQ(label.text(), QStringLiteral("Codice"));
    EXPECT_EQ(stored(QStringLiteral("Codice"), QStringLiteral("lingua3")),
              QStringLiteral("Codice"));
}

TEST_F(Translation, TaggedControlWithoutCaptionStopsTheWalk)
{
    writeIni("[lingua2]\nA=Tradotto A\nB=Tradotto B\n");
    QLabel a(QStringLiteral("a")), b(QStringLiteral("b"));
    a.setProperty("tag", QStringLiteral("A"));
    b.setProperty("tag", QStringLiteral("B"));
    QLineEdit edit;
    edit.setProperty("tag", QStringLiteral("Campo"));
    // The line edit has a tag but no caption, so the walk returns false there. The label before it
    // has already been translated; the one after it is never reached.
    EXPECT_FALSE(Mtrad::TranslateControls({&a, &edit, &b}));
    EXPECT_EQ(a.text(), QStringLiteral("Tradotto A"));
    EXPECT_EQ(b.text(), QStringLiteral("b")) << "controls after the failure keep their texts";
}

// The catalogue key for a message is the message text with "MSG:" in front, as both the INI line
// and the stored key below show.
TEST_F(Translation, AskMessageShowsTheTranslatedText)
{
    writeIni("[lingua2]\nMSG:Scaricare tutti i file?=Download every file?\n");
    AnsweringUi ui;
    // The recorder is removed before the assertions, so no later test reaches this local object
    // after it is destroyed.
    kx::ui::setUiServices(&ui);
    EXPECT_EQ(Mtrad::AskMessage(QStringLiteral("Scaricare tutti i file?"), 36),
              kx::ui::Mb::AnswerYes);
    EXPECT_EQ(Mtrad::AskMessage(QStringLiteral("Download completato"), 0), kx::ui::Mb::AnswerYes);
    kx::ui::setUiServices(nullptr);
    // The first text is found and translated. The second is missing, so it is shown as given and
    // written back under its MSG: key.
    EXPECT_EQ(ui.shown, QStringList({"Download every file?", "Download completato"}));
    // These values come from the second call, which passed style 0; the title is expected to be
    // empty.
    EXPECT_EQ(ui.lastStyle, 0);
    EXPECT_EQ(ui.lastTitle, QString());
    EXPECT_EQ(stored(QStringLiteral("MSG:Download completato")),
              QStringLiteral("Download completato"));
}

// The language a language list entry stands for, however the catalogue names it; a name that
// names no language leaves Qt's texts and ours alone.
TEST(LanguageNamed, NamesInTheirOwnLanguageInEnglishInItalianOrByCode)
{
    // Covers names written in their own language, in English, in Italian, or as a code. Case,
    // accents, surrounding blanks and trailing qualifiers such as "(UK)" or "- DE" are tolerated.
    // An empty or unrecognised name gives AnyLanguage.
    const struct
    {
        const char *name;
        QLocale::Language language;
    } cases[] = {
        {"Italiano", QLocale::Italian},     {"English", QLocale::English},
        {"Deutsch", QLocale::German},       {"Français", QLocale::French},
        {"francais", QLocale::French},      {" ESPAÑOL ", QLocale::Spanish},
        {"Inglese", QLocale::English},      {"Tedesco", QLocale::German},
        {"German", QLocale::German},        {"en", QLocale::English},
        {"English (UK)", QLocale::English}, {"Deutsch - DE", QLocale::German},
        {"Polski", QLocale::Polish},        {"", QLocale::AnyLanguage},
        {"Lingua 1", QLocale::AnyLanguage}, {"???", QLocale::AnyLanguage},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Mtrad::LanguageNamed(QString::fromUtf8(c.name)), c.language) << c.name;
}

// Our own wordings stand behind the catalogue's for the language shown, and a language we have
// none for gets the design wording.
TEST_F(Translation, OwnWordingsAfterTheCataloguesAndBeforeTheDesignWording)
{
    // The "Des.Lingua N" keys in infogen name the language for number N. With CurrentLanguage 2
    // mapped to Français, a key missing from lingua2 gets the built-in French wording.
    MUtil::WriteIniValue(QStringLiteral("infogen"), QStringLiteral("Des.Lingua 2"),
                         QStringLiteral("Français"), QString());
    MUtil::WriteIniValue(QStringLiteral("infogen"), QStringLiteral("Des.Lingua 3"),
                         QStringLiteral("Suomi"), QString());
    viewerState().CurrentLanguage = 2;
    viewerState().LanguageSection = QStringLiteral("lingua2");
    const QString key = QStringLiteral("Copia collegamento");
    EXPECT_EQ(Mtrad::Translate(key, key), QStringLiteral("Copier le lien"));
    // Once the catalogue holds a value for the key, that value wins over the built-in wording.
    MUtil::WriteIniValue(QStringLiteral("lingua2"), key, QStringLiteral("Copier l'adresse"),
                         QString());
    EXPECT_EQ(Mtrad::Translate(key, key), QStringLiteral("Copier l'adresse"));
    // No built-in wording exists for Suomi, so the default passed in is returned.
    viewerState().CurrentLanguage = 3;
    viewerState().LanguageSection = QStringLiteral("lingua3");
    EXPECT_EQ(Mtrad::Translate(key, key), key);
    // A message whose key is not its wording: the Italian one is the design wording.
    MUtil::WriteIniValue(QStringLiteral("infogen"), QStringLiteral("Des.Lingua 1"),
                         QStringLiteral("Italiano"), QString());
    MUtil::WriteIniValue(QStringLiteral("infogen"), QStringLiteral("Des.Lingua 4"),
                         QStringLiteral("English"), QString());
    // Here the key is not its own wording. For language 1 (Italian) the expected result is the
    // design text, the default passed in; for language 4 (English) it is the built-in English
    // wording.
    const QString incomplete = QStringLiteral("MSG:Download incompleto");
    const QString design = QStringLiteral("Download incompleto. File non scaricati:");
    for (const auto &[n, expected] :
         {std::pair{1, design},
          std::pair{4, QStringLiteral("Download incomplete. Files not downloaded:")}}) {
        viewerState().CurrentLanguage = n;
        // The section name is "lingua" plus the number, so n = 4 gives "lingua4".
        viewerState().LanguageSection = QStringLiteral("lingua") + QString::number(n);
        EXPECT_EQ(Mtrad::Translate(incomplete, design), expected) << n;
    }
    // The drawing list's filter speaks the language shown too.
    EXPECT_EQ(Mtrad::Translate(QStringLiteral("Filtro disegni"),
                               QStringLiteral("Filtra per codice o descrizione")),
              QStringLiteral("Filter by code or description"));
    // Design texts keep the rule of the language section alone.
    EXPECT_EQ(Mtrad::Translate(QStringLiteral("Stampa"), QStringLiteral("Stampa")),
              QStringLiteral("Stampa"));
}
