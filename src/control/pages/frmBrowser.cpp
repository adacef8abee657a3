#include "control/pages/frmBrowser.h"

#include "control/core/Mtrad.h"
#include "control/pages/LocalPageAccess.h"
#include "control/pages/OpenCommand.h"
#include "control/pages/PageCommandCatch.h"
#include "control/pages/PageSchemes.h"
#include "control/ui/LocalWait.h"
#include "control/ui/MtradWidgets.h"
#include "control/ui/PageMenu.h"
#include "control/ui/PagePrinter.h"
#include "control/ui/WidgetCharset.h"
#include "util/MUtil.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace kx::pages {

namespace {

// Design sizes in twips (15 twips = 1 pixel).
constexpr int kDesignWidth = 13800 / 15;
constexpr int kDesignHeight = 10020 / 15;
constexpr int kButtonSize = 465 / 15;
constexpr int kButtonTop = 30 / 15;

// Cancels every navigation that holds "xproc:" and reports it instead.
class BrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

signals:
    void commandRequested(const QUrl &url);
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (HoldsPageCommand(url)) {
            emit commandRequested(url);
            return false;
        }
        // A page shows what the data folder holds, and so may its links: it never takes the
        // window to another local file or to a web address.
        if (LocalPageAccess::PartAllowed(url, MUtil::context().DataFolder)) return true;
        emit navigationRefused(url);
        return false;
    }
};

// A text as a JavaScript string literal.
QString jsString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += u'\\';
            out += c;
        } else if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == u'<' || u == u'>') {
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

// The element that the classic "All" collection gives for a key: the first in document order
// whose id or name is the key.
const char *const kFindElement = "function kxFind(n){var a=document.getElementsByTagName('*');"
                                 "for(var i=0;i<a.length;i++){var e=a[i];"
                                 "if(e.id===n||e.getAttribute('name')===n)return e;}"
                                 "return null;}";

struct CursorGuard
{
    CursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorGuard() { QApplication::restoreOverrideCursor(); }
};

} // namespace

frmBrowser::frmBrowser(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowIcon(QApplication::windowIcon());
    resize(kDesignWidth, kDesignHeight);

    cmdStampa = new QToolButton(this);
    cmdStampa->setObjectName(QStringLiteral("cmdStampa"));
    cmdStampa->setProperty("tag", QStringLiteral("Stampa"));
    cmdStampa->setProperty("graphical", true);
    const QString picture = QStringLiteral(":/kestrix/icons/print.svg");
    cmdStampa->setIcon(QFile::exists(picture) ? QIcon(picture)
                                              : style()->standardIcon(QStyle::SP_DialogSaveButton));
    cmdStampa->setIconSize(QSize(kButtonSize - 8, kButtonSize - 8));
    cmdStampa->setAutoRaise(false);
    cmdStampa->resize(kButtonSize, kButtonSize);
    connect(cmdStampa, &QToolButton::clicked, this, &frmBrowser::cmdStampa_Click);
    // A way out besides the title bar: the close button and Escape, wherever the focus is.
    cmdChiudi = new QToolButton(this);
    cmdChiudi->setObjectName(QStringLiteral("cmdChiudi"));
    cmdChiudi->setProperty("tag", QStringLiteral("Chiudi"));
    cmdChiudi->setProperty("graphical", true);
    cmdChiudi->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    cmdChiudi->setIconSize(QSize(kButtonSize - 12, kButtonSize - 12));
    cmdChiudi->setToolTip(QStringLiteral("Chiudi"));
    cmdChiudi->resize(kButtonSize, kButtonSize);
    connect(cmdChiudi, &QToolButton::clicked, this, &QDialog::reject);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
    kx::Mtrad::TranslateControls({cmdStampa, cmdChiudi});
    placeControls();
}

frmBrowser::~frmBrowser() = default;

bool frmBrowser::EnsureBrowser()
{
    if (mBrowser) return true;
    auto *view = new QWebEngineView(this);
    view->setObjectName(QStringLiteral("iectl2"));
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    InstallPageSchemeHandler(profile);
    auto *page = new BrowserPage(profile, view);
    LocalPageAccess::Apply(page);
    CatchPageCommandsIn(page);
    view->setPage(page);
    connect(page, &BrowserPage::commandRequested, this, [this](const QUrl &url) {
        emit pageCommand(url);
        if (auto open = ParseOpenCommand(url)) {
            // The viewer shows the drawing once this window is out of its way.
            mOpenRequest = std::move(open);
            QMetaObject::invokeMethod(
                this, [this] { done(Accepted); }, Qt::QueuedConnection);
            return;
        }
        // The navigation is refused first; the new page is built once the engine has its answer.
        QMetaObject::invokeMethod(this, &frmBrowser::SearchFromPage, Qt::QueuedConnection);
    });
    connect(page, &BrowserPage::navigationRefused, this, &frmBrowser::navigationRefused);
    connect(view, &QWebEngineView::loadFinished, this, &frmBrowser::browserLoadFinished);
    kx::ui::SetPageMenu(view, &kx::Mtrad::Translate);
    // The window's child, not the view's: the view takes its children for parts of the page.
    mPrinter = new kx::ui::PagePrinter(view, this);
    mPrinter->setTranslator(&kx::Mtrad::Translate);
    mBrowser = view;
    placeControls();
    view->show();
    cmdStampa->raise();
    cmdChiudi->raise();
    return true;
}

void frmBrowser::releaseBrowser()
{
    mPendingFields.reset();
    if (QWebEngineView *view = mBrowser) {
        mBrowser = nullptr;
        view->hide();
        view->deleteLater();
    }
    if (mPrinter) mPrinter->deleteLater();
}

void frmBrowser::done(int result)
{
    QDialog::done(result);
    // Closing unloads the window: the next use gets a new browser control.
    releaseBrowser();
}

void frmBrowser::placeControls()
{
    cmdStampa->move(width() - 2 * cmdStampa->width(), kButtonTop);
    cmdChiudi->move(width() - cmdChiudi->width() - 4, kButtonTop);
    if (mBrowser) mBrowser->setGeometry(0, 0, width(), height());
    cmdStampa->raise();
    cmdChiudi->raise();
}

void frmBrowser::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeControls();
}

void frmBrowser::showModal()
{
    kx::Mtrad::TranslateControls({cmdStampa, cmdChiudi});
    setWindowState(windowState() | Qt::WindowMaximized);
    QCoreApplication::processEvents();
    exec();
}

bool frmBrowser::AttivaRicerca(const QString &Immagine, const QString &Articolo,
                               const QString &Descrizione)
{
    QList<QWidget *> controls{this};
    controls += findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    MUtil::ApplyCharset(controls);
    if (!EnsureBrowser()) return false;
    CaricaRicerca(Immagine, Articolo, Descrizione);
    showModal();
    return false;
}

bool frmBrowser::AttivaStampa(const QString &page, const QString &picture)
{
    if (!ShowPrintPage(page, picture)) return false;
    showModal();
    return false;
}

bool frmBrowser::ShowPrintPage(const QString &page, const QString &picture)
{
    if (!EnsureBrowser()) return false;
    mPendingFields.reset();
    // A drawing prints on one sheet, fitted and turned to suit it.
    const QUrl drawing = picture.isEmpty()
                             ? QUrl()
                             : QUrl::fromLocalFile(QFileInfo(page).absolutePath() + u'/' + picture);
    mPrinter->setLayout(kx::ui::PagePrinter::Layout::OnePicture, drawing);
    mBrowser->setUrl(QUrl::fromLocalFile(page));
    return true;
}

void frmBrowser::CaricaRicerca(const QString &Immagine, const QString &Articolo,
                               const QString &Descrizione)
{
    if (!EnsureBrowser()) return;
    CursorGuard hourglass;
    const SearchOutcome o = MakeSearchPage(MUtil::context().DataFolder, Immagine, Articolo,
                                           Descrizione, &kx::Mtrad::Translate, QLocale());
    if (!o.built) return;
    // The fields are filled when the engine reports the page loaded, never after a guess.
    mPendingFields = o.query;
    mPendingPage = QUrl::fromLocalFile(o.path);
    mPageRetries = 0;
    mPrinter->setLayout(kx::ui::PagePrinter::Layout::Flow);
    mBrowser->setUrl(mPendingPage);
}

void frmBrowser::browserLoadFinished(bool ok)
{
    if (!mPendingFields || !mBrowser) return;
    if (!ok) {
        // On a busy machine the engine may abort the new page while it is still winding up the
        // refused command's navigation: the page is asked for again, a few times at most, so a
        // search never leaves the old results on screen.
        if (mPageRetries++ < 3)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (mBrowser && mPendingFields) mBrowser->setUrl(mPendingPage);
                },
                Qt::QueuedConnection);
        return;
    }
    const SearchQuery q = *mPendingFields;
    mPendingFields.reset();
    const QString script =
        QStringLiteral("(function(){function s(i,v){var e=document.getElementById(i);"
                       "if(e)e.value=v;}s('txtIMG',%1);s('txtArt',%2);s('txtDes',%3);})()")
            .arg(jsString(q.Immagine), jsString(q.Articolo), jsString(q.Descrizione));
    QPointer<frmBrowser> self(this);
    mBrowser->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                    [self](const QVariant &) {
                                        if (self) emit self->searchPageReady();
                                    });
}

void frmBrowser::SearchFromPage()
{
    const QString script =
        QStringLiteral("(function(){function v(i){var e=document.getElementById(i);"
                       "return e&&e.value!=null?String(e.value):'';}"
                       "return [v('txtIMG'),v('txtArt'),v('txtDes')];})()");
    // The engine may drop a script that arrives while it is still refusing the command's
    // navigation (seen on a busy machine): asked again after a short wait instead of one long
    // one, so the search never runs with the fields lost.
    QVariant v;
    for (int attempt = 0; attempt < 8 && mBrowser && !v.isValid(); ++attempt)
        v = evaluate(script, 1500);
    if (!mBrowser) return;
    QStringList texts = v.toStringList();
    while (texts.size() < 3)
        texts.append(QString());
    CaricaRicerca(texts[0], texts[1], texts[2]);
}

QVariant frmBrowser::evaluate(const QString &script, int timeoutMs)
{
    if (!mBrowser) return {};
    auto result = std::make_shared<QVariant>();
    QWebEnginePage *page = mBrowser->page();
    kx::ui::WaitFor(
        [&](auto finish) {
            page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [result, finish](const QVariant &v) {
                                    *result = v;
                                    finish();
                                });
        },
        timeoutMs);
    return *result;
}

QString frmBrowser::Valore(const QString &nomeCampo)
{
    const QVariant v =
        evaluate(QLatin1String(kFindElement) +
                 QStringLiteral("(function(){var e=kxFind(%1);"
                                "return e&&('value' in e)&&e.value!=null?String(e.value):'';})()")
                     .arg(jsString(nomeCampo)));
    return v.toString();
}

void frmBrowser::setValore(const QString &nomeCampo, const QString &value)
{
    evaluate(QLatin1String(kFindElement) +
             QStringLiteral("(function(){var e=kxFind(%1);"
                            "if(e&&('value' in e))e.value=%2;return true;})()")
                 .arg(jsString(nomeCampo), jsString(value)));
}

QStringList frmBrowser::Campi()
{
    const QVariant v = evaluate(QStringLiteral(
        "(function(){var r=[];var a=document.getElementsByTagName('*');"
        "for(var i=0;i<a.length;i++){var n=a[i].getAttribute('name');if(n)r.push(n);}"
        "return r;})()"));
    return v.toStringList();
}

bool frmBrowser::printPage(const QPrinter &printer)
{
    return mPrinter && mPrinter->printAndWait(printer);
}

void frmBrowser::cmdStampa_Click()
{
    if (mPrinter) mPrinter->askAndPrint(this);
}

void frmBrowser::Stampa()
{
    if (!EnsureBrowser()) return;
    mPrinter->preview(this);
}

} // namespace kx::pages

#include "frmBrowser.moc"
