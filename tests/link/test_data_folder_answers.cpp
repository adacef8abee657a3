// The offline answers alone, read from a fixture data folder of lists made on Windows
// (windows-1252, no declaration), and from folders that lack lists.
#include "TestFiles.h"
#include "control/link/DataFolderAnswers.h"

#include "TreePaths.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using kx::link::DataFolderAnswers;

QString corpusLists()
{
    return kxtest::sourceDir() + QStringLiteral("/tests/corpus/windows/lists");
}

// Row `n` (from 0) of a list file, as it is written, decoded from the system's code page.
QString rowOf(const char *file, int n)
{
    const QString text =
        MUtil::DecodeAnsi(kxtest::readFile(corpusLists() + u'/' + QLatin1String(file)));
    qsizetype from = -1;
    for (int i = 0; i <= n; ++i)
        from = text.indexOf(QStringLiteral("<R>"), from + 1);
    const qsizetype to = text.indexOf(QStringLiteral("</R>"), from);
    return from < 0 || to < 0 ? QString() : text.mid(from, to + 4 - from);
}

QString dati(const QString &rows)
{
    return QStringLiteral("<DATI>") + rows + QStringLiteral("</DATI>");
}

TEST(DataFolderAnswers, AnswersFromTheListsInTheFolder)
{
    DataFolderAnswers answers(corpusLists);
    ASSERT_FALSE(rowOf("articoli.xml", 1).isEmpty());
    const QString untouched = QStringLiteral("untouched");
    struct Case
    {
        const char *what;
        QString comando;
        QStringList params;
        QString answer;
        QString errorStart; // the error's start; `untouched` when it is left as it was
    } cases[] = {
        {"drawing list as stored",
         QStringLiteral("ElencoImmagini"),
         {},
         MUtil::DecodeAnsi(kxtest::readFile(corpusLists() + QStringLiteral("/menu.xml"))),
         untouched},
        {"a drawing's record, any case",
         QStringLiteral("DATIIMMAGINE"),
         {QStringLiteral("CODICE"), QStringLiteral("rg-2")},
         dati(rowOf("immagini.xml", 1)),
         untouched},
        {"no such drawing",
         QStringLiteral("DATIIMMAGINE"),
         {QStringLiteral("CODICE"), QStringLiteral("RG-9")},
         dati(QString()),
         untouched},
        {"parts in the order asked, each once",
         QStringLiteral("ELENCOARTICOLI"),
         {QStringLiteral("LISTINO"), QStringLiteral("0"), QStringLiteral("ARTICOLI"),
          QStringLiteral("A2;A1;A2;")},
         dati(rowOf("articoli.xml", 1) + rowOf("articoli.xml", 0)),
         untouched},
        {"a record without its value",
         QStringLiteral("DATIIMMAGINE"),
         {QStringLiteral("CODICE")},
         QString(),
         QStringLiteral("1005 - ")},
        {"parts without the code list",
         QStringLiteral("ELENCOARTICOLI"),
         {QStringLiteral("LISTINO"), QStringLiteral("0")},
         QString(),
         QStringLiteral("1005 - ")},
        {"a command with no offline answer",
         QStringLiteral("FILEINFO"),
         {QStringLiteral("FILE"), QStringLiteral("./dati/RG1.PNG")},
         QString(),
         untouched},
    };
    for (const auto &c : cases) {
        QString error = untouched;
        EXPECT_EQ(answers.answer(c.comando, c.params, &error), c.answer) << c.what;
        if (c.errorStart == untouched)
            EXPECT_EQ(error, untouched) << c.what;
        else
            EXPECT_TRUE(error.startsWith(c.errorStart)) << c.what << ": " << error.toStdString();
    }
}

TEST(DataFolderAnswers, ListsAreReadOnceFromTheFolderOfTheirFirstUse)
{
    QTemporaryDir empty;
    QString folder = empty.path();
    DataFolderAnswers answers([&] { return folder; });
    const QStringList find = {QStringLiteral("CODICE"), QStringLiteral("RG-1")};
    const QStringList parts = {QStringLiteral("LISTINO"), QStringLiteral("0"),
                               QStringLiteral("ARTICOLI"), QStringLiteral("A1;")};

    // No lists: no drawing list (and no error), the others fail saying which list is missing.
    QString error;
    EXPECT_EQ(answers.answer(QStringLiteral("ELENCOIMMAGINI"), {}, &error), QString());
    EXPECT_EQ(error, QString());
    EXPECT_EQ(answers.answer(QStringLiteral("DATIIMMAGINE"), find, &error), QString());
    EXPECT_EQ(error, QStringLiteral("1003 - list not available: immagini.xml"));
    // A parts list whose first row lacks the code field.
    ASSERT_TRUE(kxtest::writeFile(empty.filePath(QStringLiteral("articoli.xml")),
                                  "<DATI><R><X>1</X></R><R><COD>A1</COD></R></DATI>"));
    EXPECT_EQ(answers.answer(QStringLiteral("ELENCOARTICOLI"), parts, &error), QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("1004 - "))) << error.toStdString();

    // The folder now holds every list: only the drawing list, read at each answer, sees it.
    folder = corpusLists();
    error.clear();
    EXPECT_FALSE(answers.answer(QStringLiteral("ELENCOIMMAGINI"), {}, &error).isEmpty());
    EXPECT_EQ(answers.answer(QStringLiteral("DATIIMMAGINE"), find, &error), QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("1003 - "))) << error.toStdString();
    EXPECT_EQ(answers.answer(QStringLiteral("ELENCOARTICOLI"), parts, &error), QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("1004 - "))) << error.toStdString();

    // A link made afterwards reads them.
    DataFolderAnswers fresh([&] { return folder; });
    EXPECT_EQ(fresh.answer(QStringLiteral("DATIIMMAGINE"), find, &error),
              dati(rowOf("immagini.xml", 0)));
}

} // namespace
