// The one page printer of every window that shows pages, on the real browser engine (headless):
// a page printed to PDF and read back sheet by sheet, and the failures it reports.
#include "PdfSheets.h"
#include "control/ui/PagePrinter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>

using kx::ui::PagePrinter;

namespace {

// A view showing `paragraphs` paragraphs of text, loaded.
bool showText(QWebEngineView &view, int paragraphs)
{
    // The page is a heading plus one paragraph per count, so the cases table can ask for 3
    // paragraphs to stay on one A4 sheet and for 200 to overflow onto several.
    QString html = QStringLiteral("<html><body><h1>Elenco</h1>");
    for (int i = 0; i < paragraphs; ++i)
        html += QStringLiteral("<p>Riga %1: vite, dado, rondella, perno.</p>").arg(i);
    html += QStringLiteral("</body></html>");
    // The spy is made before setHtml so a loadFinished that arrives during the call is still
    // caught; wait gives up after 20 seconds.
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(html);
    // True only when the signal came and its first argument, the load's ok flag, is true.
    return loaded.wait(20000) && loaded.first().first().toBool();
}

// Points the printer at a PDF file on A4 in the given orientation; every other printer setting
// keeps its default.
void toPdf(QPrinter &printer, const QString &file, QPageLayout::Orientation o)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(o);
}

} // namespace

// A page flows over as many sheets as it needs, each of them printed, turned as the printer says.
TEST(PagePrinter, PrintsAPageToPdfOverTheSheetsItNeeds)
{
    // Each case gives the paragraphs to show, the orientation asked of the printer, and whether
    // the PDF must have more than one sheet.
    const struct
    {
        int paragraphs;
        QPageLayout::Orientation orientation;
        bool severalSheets;
    } cases[] = {
        {3, QPageLayout::Portrait, false},
        {3, QPageLayout::Landscape, false},
        {200, QPageLayout::Portrait, true},
    };
    QTemporaryDir dir;
    QWebEngineView view;
    view.resize(900, 700);
    view.show();
    // One printer is reused for every case on the same view, so each print after the first also
    // shows that a finished print leaves it ready for the next.
    auto *printer = new PagePrinter(&view);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paragraphs);
        ASSERT_TRUE(showText(view, c.paragraphs));
        QPrinter out;
        // Both 3-paragraph cases write page-3.pdf; each is read back before the next case
        // overwrites it.
        const QString file = dir.filePath(QStringLiteral("page-%1.pdf").arg(c.paragraphs));
        toPdf(out, file, c.orientation);
        ASSERT_TRUE(printer->printAndWait(out));
        const auto sheets = kxtest::ReadPdfSheets(file);
        ASSERT_FALSE(sheets.isEmpty()) << "a PDF with sheets";
        // Only "more than one sheet" is compared, so the check does not depend on exactly how many
        // sheets 200 paragraphs take.
        EXPECT_EQ(sheets.size() > 1, c.severalSheets) << sheets.size();
        for (const auto &s : sheets) {
            EXPECT_EQ(s.landscape(), c.orientation == QPageLayout::Landscape);
            // Every sheet, the last included, must carry more than 0.2% ink, so a blank trailing
            // sheet fails.
            EXPECT_GT(s.inkShare(s.picture.rect()), 0.002) << "text on every sheet";
        }
    }
}

// A print that cannot be written says so and leaves nothing; one print runs at a time.
TEST(PagePrinter, ReportsAFailedPrintAndRefusesASecondAtOnce)
{
    QTemporaryDir dir;
    QWebEngineView view;
    view.show();
    ASSERT_TRUE(showText(view, 5));
    auto *printer = new PagePrinter(&view);
    // The spy is made before any print so the failure, the refusal and the completion below are
    // recorded in the order they are emitted.
    QSignalSpy finished(printer, &PagePrinter::finished);

    QPrinter missing;
    // The folder under the temporary directory is never made, so the PDF cannot be opened for
    // writing.
    toPdf(missing, dir.filePath(QStringLiteral("no/such/folder/page.pdf")), QPageLayout::Portrait);
    EXPECT_FALSE(printer->printAndWait(missing));
    ASSERT_EQ(finished.size(), 1);
    // finished carries the success flag first and a message second; a failure must give a
    // non-empty message.
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_FALSE(finished.first().at(1).toString().isEmpty()) << "a message for the user";
    EXPECT_FALSE(QFileInfo::exists(missing.outputFileName()));

    // Cleared so the refusal below is at index 0 and the completion at index 1.
    finished.clear();
    QPrinter first;
    toPdf(first, dir.filePath(QStringLiteral("first.pdf")), QPageLayout::Portrait);
    QPrinter second;
    toPdf(second, dir.filePath(QStringLiteral("second.pdf")), QPageLayout::Portrait);
    // print returns without waiting, so the first print is still running when the second is asked.
    EXPECT_TRUE(printer->print(first));
    EXPECT_TRUE(printer->isBusy());
    EXPECT_FALSE(printer->print(second)) << "refused while the first runs";
    // The refusal is reported during the second call; the first print may already have finished,
    // otherwise wait up to 20 seconds for it.
    ASSERT_TRUE(finished.size() == 2 || finished.wait(20000));
    EXPECT_FALSE(finished.at(0).at(0).toBool()) << "the refusal is reported";
    EXPECT_TRUE(finished.at(1).at(0).toBool()) << "the first one completes";
    EXPECT_EQ(kxtest::ReadPdfSheets(first.outputFileName()).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(second.outputFileName()));
    EXPECT_FALSE(printer->isBusy());
}

int main(int argc, char **argv)
{
    // Set only when the environment has not set them, and before QApplication exists: the
    // offscreen platform needs no display, and the engine runs without its sandbox.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs shared OpenGL contexts set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
