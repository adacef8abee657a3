// The online host end to end: the catalogue server on 127.0.0.1, the host window on its page and
// the real viewer control on it, as a user would meet them.

#include "HostTestApp.h"
#include "QtPrint.h"
#include "TestSupport.h"
#include "control/core/HoverPass.h"
#include "control/core/ViewerState.h"
#include "control/link/xHttp.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "host/GuardedWebPage.h"
#include "host/HostWindow.h"
#include "host/PageScript.h"
#include "host/PopupWindow.h"
#include "host/StartViewer.h"
#include "util/MUtil.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QWebEngineView>

#include <memory>

using namespace kxhost;
using namespace kxhosttest;

namespace {

[[maybe_unused]] auto *const gEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Answers every message box with OK and keeps its text, so no dialog ever waits for a user.
struct QuietUi : kx::ui::UiServices
{
    QStringList messages;
    int messageBox(QWidget *, const QString &text, int, const QString &) override
    {
        messages << text;
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

// A drawing whose parts sit where the catalogue's zones say (drawing units 0..2000).
bool writePicture(const QString &path, QColor colour)
{
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(colour, 4));
    p.drawRect(QRectF(200 * 0.4, 200 * 0.3, 400 * 0.4, 400 * 0.3));
    p.drawRect(QRectF(1000 * 0.4, 1000 * 0.3, 600 * 0.4, 600 * 0.3));
    p.end();
    return img.save(path);
}

class HostOnline : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = new kxtest::TempHome;
        catalogue = new kxtest::SampleCatalogue;
        ui = new QuietUi;
        kx::ui::setUiServices(ui);
        ASSERT_TRUE(home->isValid() && catalogue->isValid());
        ASSERT_TRUE(
            catalogue->fromFolder(kxtest::sourceDir() + QStringLiteral("/tests/host/catalogue")));
        const QString dati = catalogue->path() + QStringLiteral("/dati/");
        ASSERT_TRUE(writePicture(dati + QStringLiteral("d1.png"), Qt::darkBlue));
        ASSERT_TRUE(writePicture(dati + QStringLiteral("d2.png"), Qt::darkGreen));
        ASSERT_TRUE(writePicture(dati + QStringLiteral("t1.png"), Qt::darkRed));
        ASSERT_TRUE(writePicture(dati + QStringLiteral("null.jpg"), Qt::gray));

        server = new kxtest::ServerProcess(catalogue->path());
        ASSERT_TRUE(server->isRunning()) << qPrintable(server->errorOutput());

        startWindow();
    }

    // Opens the host window on the server's page, as the program starts, and waits for the viewer.
    static void startWindow()
    {
        window = new HostWindow(QUrl(server->baseUrl() + QStringLiteral("/")), controlHooks());
        window->show();
        QSignalSpy started(window, &HostWindow::viewerStarted);
        QSignalSpy failed(window, &HostWindow::pageFailed);
        ASSERT_TRUE(waitUntil([&] { return !started.isEmpty() || !failed.isEmpty(); }, 60000));
        ASSERT_FALSE(started.isEmpty()) << qPrintable(window->statusText());
        viewer = qobject_cast<xRicambi *>(window->viewer());
        ASSERT_NE(viewer, nullptr);
    }

    static void TearDownTestSuite()
    {
        delete window;
        window = nullptr;
        delete server;
        server = nullptr;
        kx::ui::setUiServices(nullptr);
        delete ui;
        delete catalogue;
        delete home;
    }

    void SetUp() override
    {
        if (!viewer) GTEST_SKIP() << "the viewer did not start";
    }

    static QVariant eval(const QString &script)
    {
        return runPageScript(window->page(), script, 5000).value_or(QVariant());
    }
    static QTreeWidget *tree() { return viewer->findChild<QTreeWidget *>("tvImmagini"); }
    static QStringList topLevelTexts()
    {
        QStringList out;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            out << tree()->topLevelItem(i)->text(0);
        return out;
    }
    static QTreeWidgetItem *drawingNode(const QString &code)
    {
        const auto found = tree()->findItems(code, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Clicks a drawing in the list, as the user does, and waits for its picture.
    static bool openDrawing(const QString &code)
    {
        QTreeWidgetItem *node = drawingNode(code);
        if (!node) return false;
        for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
            p->setExpanded(true);
        tree()->scrollToItem(node);
        const QRect r = tree()->visualItemRect(node);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, r.center());
        return waitUntil([&] { return kx::viewerState().CurrentDrawingKey == code; }, 20000);
    }
    // The next window a page opens, once its page is in.
    static PopupWindow *nextWindow(const std::function<void()> &open)
    {
        QSignalSpy opened(window, &HostWindow::popupOpened);
        open();
        if (!waitUntil([&] { return !opened.isEmpty(); })) return nullptr;
        auto *popup = opened.first().at(0).value<PopupWindow *>();
        QSignalSpy loaded(popup->page(), &QWebEnginePage::loadFinished);
        if (!waitUntil([&] { return !loaded.isEmpty(); })) return nullptr;
        return popup;
    }
    // Opens a window by pressing one of the viewer's buttons; the window once its page is in.
    static PopupWindow *pressForWindow(const char *button)
    {
        auto *b = viewer->findChild<QToolButton *>(QString::fromLatin1(button));
        if (!b) return nullptr;
        return nextWindow([b] { b->click(); });
    }
    // The captions of the menu of the window's page.
    static QStringList menuCaptions(PopupWindow *popup)
    {
        QStringList out;
        if (popup->view()->contextMenuPolicy() != Qt::ActionsContextMenu) return out;
        for (QAction *a : popup->view()->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    }
    // Prints the window's page into the PDF file `path`; the outcome the window shows.
    struct Printed
    {
        bool ok = false;
        QString message;
    };
    static Printed printToPdf(PopupWindow *popup, const QString &path)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QSignalSpy done(popup, &PopupWindow::printDone);
        popup->printOn(printer);
        if (!waitUntil([&] { return !done.isEmpty(); }))
            return {false, QStringLiteral("no answer")};
        return {done.first().at(0).toBool(), done.first().at(1).toString()};
    }
    static QString pageText(QWebEnginePage *page, const QString &script)
    {
        return runPageScript(page, script, 60000).value_or(QVariant()).toString();
    }
    static QString field(const char *id)
    {
        return eval(QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(id)))
            .toString();
    }

    static inline kxtest::TempHome *home = nullptr;
    static inline kxtest::SampleCatalogue *catalogue = nullptr;
    static inline kxtest::ServerProcess *server = nullptr;
    static inline QuietUi *ui = nullptr;
    static inline HostWindow *window = nullptr;
    static inline xRicambi *viewer = nullptr;
};

TEST_F(HostOnline, StartsFromThePageAsABrowserWould)
{
    // The page's notice and setup link are hidden, in place; the rest of the form stays.
    for (const char *id : {"lbl", "setup"})
        EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.getElementById('%1')).visibility")
                           .arg(QLatin1String(id)))
                      .toString(),
                  QStringLiteral("hidden"))
            << id;
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.getElementById('ricerca'))"
                                  ".visibility"))
                  .toString(),
              QStringLiteral("visible"));

    // The page's title names the catalogue; its folder is the server.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("HostDemo"));
    EXPECT_EQ(MUtil::context().ProgName, QStringLiteral("HostDemo"));
    EXPECT_EQ(viewer->site()->AppUrl, server->baseUrl());
    EXPECT_FALSE(viewer->site()->Offline);
    EXPECT_FALSE(viewer->Offline());
    EXPECT_EQ(viewer->Listino(), QStringLiteral("0")) << "the page's <param> reached the control";
    EXPECT_TRUE(viewer->startupDone());

    // The catalogue INI file came from the server into the per-user data folder.
    const QString dataFolder = home->dataHome() + QStringLiteral("/Quarvel/HostDemo");
    EXPECT_EQ(MUtil::context().DataFolder, dataFolder);
    EXPECT_TRUE(QFile::exists(dataFolder + QStringLiteral("/HostDemo.ini")));

    // The drawing list in the page's language, categories with their drawings.
    EXPECT_EQ(kx::viewerState().CurrentLanguage, 1);
    EXPECT_EQ(topLevelTexts(), QStringList({"Motore", "Telaio"}));
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 2);
    auto *languages = viewer->findChild<QComboBox *>("cmbLingua");
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->count(), 2);
    EXPECT_EQ(languages->currentIndex(), 0);

    // The viewer is shown with a good size below the page's form.
    EXPECT_GT(viewer->height(), 400);
    EXPECT_GT(viewer->height(), window->pageView()->height());
    EXPECT_TRUE(ui->messages.isEmpty()) << qPrintable(ui->messages.join(QLatin1Char('\n')));
    window->grab().save(kxtest::binaryDir() + QStringLiteral("/host-online-start.png"));
}

TEST_F(HostOnline, HoveredPartShowsCodeDescriptionAndPrice)
{
    ASSERT_TRUE(openDrawing(QStringLiteral("D1")));
    EXPECT_EQ(kx::viewerState().CurrentImageFile, QStringLiteral("d1.png"));
    auto *surface = viewer->findChild<QWidget *>("Picture1");
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(waitUntil([&] { return surface->width() > 10 && surface->height() > 10; }));

    struct Case
    {
        QPointF units; // drawing units
        QString code, description;
        double price;
    };
    const Case cases[] = {
        {{400, 400}, "A-100", "Vite testa esagonale", 12.5},
        {{1300, 1300}, "B-200", "Guarnizione", 1234.75},
        {{900, 100}, "", "", 0}, // between the parts: the rows empty
    };
    auto *code = viewer->findChild<QLineEdit *>("testo0_0");
    auto *description = viewer->findChild<QLineEdit *>("testo1_0");
    auto *price = viewer->findChild<QLineEdit *>("testo2_0");
    ASSERT_TRUE(code && description && price);
    for (const Case &c : cases) {
        const QPointF pos(c.units.x() * surface->width() / 2000.0,
                          c.units.y() * surface->height() / 2000.0);
        QMouseEvent move(QEvent::MouseMove, pos, surface->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &move);
        EXPECT_EQ(code->text(), c.code) << c.units.x();
        EXPECT_EQ(description->text(), c.description) << c.units.x();
        if (c.code.isEmpty())
            EXPECT_TRUE(price->text().isEmpty());
        else
            EXPECT_EQ(price->text(), kx::FormatPrice(*MUtil::Currency::fromDouble(c.price)));
    }
    surface->grab().save(kxtest::binaryDir() + QStringLiteral("/host-online-hover.png"));
}

TEST_F(HostOnline, SearchAndPrintFillTheFormAndOpenTheServersPages)
{
    ASSERT_TRUE(openDrawing(QStringLiteral("D2")));
    const QString lng = QString::number(kx::viewerState().CurrentLanguage);

    // Drawing search: the drawing's key, the language and the price list go to the page.
    PopupWindow *search = pressForWindow("cmdCerca_1");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(field("img"), QStringLiteral("D2"));
    EXPECT_EQ(field("lng"), lng);
    EXPECT_EQ(field("lst"), QStringLiteral("0"));
    QUrl url = search->page()->url();
    EXPECT_EQ(url.path(), QStringLiteral("/ricerca.aspx"));
    EXPECT_EQ(url.query(), QStringLiteral("img=D2&lng=%1&lst=0").arg(lng));
    EXPECT_TRUE(search->isWindow());
    EXPECT_NE(search, static_cast<QWidget *>(window));
    search->grab().save(kxtest::binaryDir() + QStringLiteral("/host-online-search.png"));
    search->close();

    // Price-list search: "*" for the drawing.
    PopupWindow *all = pressForWindow("cmdCerca_0");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(field("img"), QStringLiteral("*"));
    EXPECT_EQ(all->page()->url().query(), QStringLiteral("img=*&lng=%1&lst=0").arg(lng));
    all->close();

    // Print: the picture's file name, and the server's print page prints to PDF.
    PopupWindow *print = pressForWindow("cmdStampa");
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(field("img"), QStringLiteral("d2.png"));
    EXPECT_EQ(print->page()->url().path(), QStringLiteral("/stampa.aspx"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("stampa.pdf"));
    const Printed printed = printToPdf(print, pdf);
    EXPECT_TRUE(printed.ok) << qPrintable(printed.message);
    // The outcome in the language shown.
    EXPECT_EQ(printed.message, QStringLiteral("Stampato in ") + pdf);
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    print->close();
}

// A click on a result row of the server's search page opens its drawing in the viewer with the
// part outlined, as the offline search does.
TEST_F(HostOnline, ResultRowOpensItsDrawingWithThePartOutlined)
{
    ASSERT_TRUE(openDrawing(QStringLiteral("D2")));
    PopupWindow *search = pressForWindow("cmdCerca_0");
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(clickIn(search->view(), QStringLiteral("a[href*='apri/D1/A-100']")));
    ASSERT_TRUE(waitUntil([&] {
        return kx::viewerState().CurrentDrawingKey == QStringLiteral("D1");
    })) << "the viewer still shows "
        << qPrintable(kx::viewerState().CurrentDrawingKey);
    // The part was found on the drawing: the view zoomed onto it.
    EXPECT_GT(viewer->viewScale(), viewer->fitScale());
    EXPECT_EQ(tree()->currentItem()->text(0), QStringLiteral("D1"));
    // The search page stays as it was.
    EXPECT_EQ(search->page()->url().path(), QStringLiteral("/ricerca.aspx"));
    EXPECT_GT(
        pageText(search->page(), QStringLiteral("document.querySelectorAll('tbody tr').length"))
            .toInt(),
        1);
    search->close();
}

// A page asks for a drawing with "xproc:apri/DRAWING/PART" anywhere in an address, also in one
// the engine serves itself: the drawing opens, the page stays where it is.
TEST_F(HostOnline, DrawingCommandsAreCaughtInEveryAddress)
{
    PopupWindow *search = pressForWindow("cmdCerca_0");
    ASSERT_NE(search, nullptr);
    const struct
    {
        const char *script, *drawing, *part;
    } cases[] = {
        {"location.href='xproc:apri/D%31/A-100'", "D1", "A-100"},
        {"location.href='about:blank#xproc:apri/D2/B-200'", "D2", "B-200"},
        {"(function(){var a=document.createElement('a');a.href='about:blank#xproc:apri/D1';"
         "document.body.appendChild(a);a.click();})()",
         "D1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        QSignalSpy asked(search->page(), &GuardedWebPage::openRequested);
        search->page()->runJavaScript(QString::fromLatin1(c.script));
        ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
        EXPECT_EQ(asked.first().at(0).toString(), QString::fromLatin1(c.drawing));
        EXPECT_EQ(asked.first().at(1).toString(), QString::fromLatin1(c.part));
        EXPECT_TRUE(waitUntil([&] { return kx::viewerState().CurrentDrawingKey == c.drawing; }));
        EXPECT_EQ(search->page()->url().path(), QStringLiteral("/ricerca.aspx"));
    }
    search->close();
}

// The page's own search and print buttons, clicked by the user, do what the viewer's do: the
// print page shows the drawing on display, the search lists the whole price list; neither sends
// a value the other one left in the form.
TEST_F(HostOnline, PagesOwnButtonsActForTheDrawingShown)
{
    ASSERT_TRUE(openDrawing(QStringLiteral("D2")));
    const struct
    {
        const char *button, *page, *img;
    } cases[] = {
        {"#stampa", "/stampa.aspx", "d2.png"},
        {"#ricerca", "/ricerca.aspx", "*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // The viewer's drawing search leaves the drawing's code in the form.
        PopupWindow *drawingSearch = pressForWindow("cmdCerca_1");
        ASSERT_NE(drawingSearch, nullptr);
        drawingSearch->close();

        PopupWindow *popup = nextWindow(
            [&] { ASSERT_TRUE(clickIn(window->pageView(), QString::fromLatin1(c.button))); });
        ASSERT_NE(popup, nullptr);
        const QUrl url = popup->page()->url();
        EXPECT_EQ(url.path(), QString::fromLatin1(c.page));
        EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("img")), QString::fromLatin1(c.img));
        popup->close();
    }

    // The drawing is on the print page, and so on the sheet.
    PopupWindow *print =
        nextWindow([] { ASSERT_TRUE(clickIn(window->pageView(), QStringLiteral("#stampa"))); });
    ASSERT_NE(print, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return pageText(print->page(), QStringLiteral("String(document.images.length && "
                                                      "document.images[0].naturalWidth)")) ==
               QStringLiteral("800");
    }));
    QTemporaryDir dir;
    EXPECT_TRUE(printToPdf(print, dir.filePath(QStringLiteral("stampa.pdf"))).ok);
    print->close();
}

// The windows the page opens speak the language shown.
TEST_F(HostOnline, PageWindowsSpeakTheLanguageShown)
{
    ASSERT_TRUE(openDrawing(QStringLiteral("D1")));
    PopupWindow *search = pressForWindow("cmdCerca_1");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->printAction()->text(), QStringLiteral("Stampa"));
    EXPECT_EQ(search->closeAction()->text(), QStringLiteral("Chiudi"));
    EXPECT_EQ(menuCaptions(search),
              QStringList({"Indietro", "Avanti", "Ricarica", "Copia", "Seleziona tutto"}));
    search->close();
}

// Last: it changes the language for whatever runs after it.
TEST_F(HostOnline, LanguageChangeReloadsTheList)
{
    auto *languages = viewer->findChild<QComboBox *>("cmbLingua");
    ASSERT_NE(languages, nullptr);
    // A window the page opened before the change follows it.
    PopupWindow *open = pressForWindow("cmdCerca_0");
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->closeAction()->text(), QStringLiteral("Chiudi"));
    languages->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] {
        return topLevelTexts() == QStringList({"Engine", "Frame"});
    })) << qPrintable(topLevelTexts().join(QLatin1Char(',')));
    EXPECT_TRUE(waitUntil([&] { return open->closeAction()->text() == QStringLiteral("Close"); }));
    EXPECT_EQ(menuCaptions(open), QStringList({"Back", "Forward", "Reload", "Copy", "Select all"}));
    open->close();
    EXPECT_EQ(kx::viewerState().CurrentLanguage, 2);
    EXPECT_TRUE(kx::viewerState().CurrentDrawingKey.isEmpty()) << "the drawing shown was cleared";
    EXPECT_EQ(MUtil::ProfileRead(MUtil::CatalogueIniPath(), QStringLiteral("infogen"),
                                 QStringLiteral("lingua")),
              QStringLiteral("2"));

    // The next search carries the new language.
    ASSERT_TRUE(openDrawing(QStringLiteral("D1")));
    PopupWindow *search = pressForWindow("cmdCerca_1");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->page()->url().query(), QStringLiteral("img=D1&lng=2&lst=0"));
    search->close();
    window->grab().save(kxtest::binaryDir() + QStringLiteral("/host-online-window.png"));
}

// After the language change: a new start in English shows the page's buttons and the windows it
// opens in English (the catalogue's texts) from the first moment.
TEST_F(HostOnline, RestartKeepsTheLanguageOnThePageAndItsWindows)
{
    ASSERT_EQ(kx::viewerState().CurrentLanguage, 2) << "runs after the language change";
    delete window;
    viewer = nullptr;
    startWindow();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(kx::viewerState().CurrentLanguage, 2);
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('ricerca').textContent")).toString(),
              QStringLiteral("Search"));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('stampa').textContent")).toString(),
              QStringLiteral("Print"));

    ASSERT_TRUE(openDrawing(QStringLiteral("D1")));
    PopupWindow *search = pressForWindow("cmdCerca_1");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->printAction()->text(), QStringLiteral("Print"));
    EXPECT_EQ(search->closeAction()->text(), QStringLiteral("Close"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("search.pdf"));
    EXPECT_EQ(printToPdf(search, pdf).message, QStringLiteral("Printed to ") + pdf);
    EXPECT_EQ(menuCaptions(search),
              QStringList({"Back", "Forward", "Reload", "Copy", "Select all"}));
    search->close();
}

} // namespace
