#include "host/HostWindow.h"

#include "host/GuardedWebPage.h"
#include "host/HostLog.h"
#include "host/PageScript.h"
#include "host/PopupWindow.h"
#include "host/ScriptHostPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <utility>

namespace kxhost {

namespace {

constexpr int ScriptTimeoutMs = 5000;

// The viewer's <object>: the first one that names the control, else the first one. Its <param>
// children come back as [name, value] pairs; the object's own box is taken out of the page, since
// the window shows the viewer beside the page. null when the page has no <object>.
const char *const ReadParamsScript = R"JS(
(function () {
  var objs = document.getElementsByTagName('object');
  if (!objs.length) return null;
  var o = objs[0];
  for (var i = 0; i < objs.length; i++) {
    var t = [objs[i].getAttribute('classid'), objs[i].getAttribute('type'),
             objs[i].getAttribute('data'), objs[i].id].join(' ');
    if (/xricambi/i.test(t)) { o = objs[i]; break; }
  }
  var out = [];
  for (var j = 0; j < o.children.length; j++) {
    var p = o.children[j];
    if (p.tagName === 'PARAM') out.push([p.getAttribute('name') || '', p.getAttribute('value') || '']);
  }
  o.style.display = 'none';
  return out;
})()
)JS";

// Height of the page's own content: the lowest bottom edge of the body's children.
const char *const ContentHeightScript = R"JS(
(function () {
  if (!document.body) return null;
  var bottom = 0;
  var kids = document.body.children;
  for (var i = 0; i < kids.length; i++) {
    var r = kids[i].getBoundingClientRect();
    if (r.height > 0) bottom = Math.max(bottom, r.bottom + window.scrollY);
  }
  var cs = getComputedStyle(document.body);
  return Math.ceil(bottom + (parseFloat(cs.marginBottom) || 0));
})()
)JS";

} // namespace

HostWindow::HostWindow(const QUrl &address, ViewerHooks hooks, QWebEngineProfile *profile,
                       QWidget *parent)
    : QMainWindow(parent), mAddress(address), mHooks(std::move(hooks))
{
    if (!profile) profile = QWebEngineProfile::defaultProfile();
    resize(1200, 860);
    setWindowTitle(address.toDisplayString());

    mSplitter = new QSplitter(Qt::Vertical, this);
    mSplitter->setChildrenCollapsible(false);

    mView = new QWebEngineView(mSplitter);
    mPage = new GuardedWebPage(profile, this, mView);
    mView->setPage(mPage);
    mView->setMinimumHeight(40);
    mHostPage = std::make_unique<ScriptHostPage>(mPage, ScriptTimeoutMs);

    // Below the page: a message pane (loading, failures) until the viewer takes its place.
    mViewerArea = new QWidget(mSplitter);
    mViewerStack = new QStackedLayout(mViewerArea);
    auto *messagePane = new QWidget(mViewerArea);
    auto *layout = new QVBoxLayout(messagePane);
    mStatus = new QLabel(messagePane);
    mStatus->setAlignment(Qt::AlignCenter);
    mStatus->setWordWrap(true);
    mStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mRetry = new QPushButton(tr("Try again"), messagePane);
    mRetry->hide();
    layout->addStretch(1);
    layout->addWidget(mStatus);
    layout->addWidget(mRetry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    mViewerStack->addWidget(messagePane);
    mSplitter->addWidget(mView);
    mSplitter->addWidget(mViewerArea);
    mSplitter->setStretchFactor(0, 0);
    mSplitter->setStretchFactor(1, 1);
    setCentralWidget(mSplitter);

    connect(mRetry, &QPushButton::clicked, this, &HostWindow::reload);
    connect(mPage, &QWebEnginePage::loadFinished, this, &HostWindow::onLoadFinished);
    connect(mPage, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        if (!title.isEmpty()) setWindowTitle(title);
    });
    connect(mPage, &GuardedWebPage::popupOpened, this, &HostWindow::popupOpened);
    connect(mPage, &GuardedWebPage::popupOpened, this, &HostWindow::captionPopup);
    connect(mPage, &GuardedWebPage::openRequested, this, &HostWindow::openDrawing);
    // The page's own search and print buttons know nothing of the drawing shown: once the viewer
    // is there, they do what the viewer's buttons do.
    mPage->watchFormButtons();
    connect(mPage, &GuardedWebPage::formButtonPressed, this, [this](const QString &id) {
        // Out of the page's message: the viewer's buttons run loops of their own.
        QTimer::singleShot(0, this, [this, id] { pressViewerButton(id); });
    });

    reload();
}

HostWindow::~HostWindow()
{
    // The viewer holds the host page; it goes first.
    delete mViewer;
    mViewer = nullptr;
}

kx::HostPage *HostWindow::hostPage() const
{
    return mHostPage.get();
}

QString HostWindow::statusText() const
{
    return mViewer ? QString() : mStatus->text();
}

void HostWindow::reload()
{
    if (mViewer) return mPage->triggerAction(QWebEnginePage::Reload);
    mStatus->setText(tr("Loading %1 ...").arg(mAddress.toDisplayString()));
    mRetry->hide();
    mView->show();
    mPage->load(mAddress);
}

void HostWindow::onLoadFinished(bool ok)
{
    // The viewer is started once, by the first page that loads; later loads leave it alone.
    if (mViewer || mStarting) return;
    if (!ok) {
        // The engine's own error page says little: the page pane gives way to our message.
        mView->hide();
        mStatus->setText(tr("The catalogue server could not be reached at %1.\n"
                            "Check that the server is running and the address is right, "
                            "then try again.")
                             .arg(mAddress.toDisplayString()));
        mRetry->show();
        setWindowTitle(tr("Not reached: %1").arg(mAddress.toDisplayString()));
        emit pageFailed(mAddress);
        return;
    }
    mStarting = true;
    // Out of the load signal: start-up runs nested event loops of its own.
    QTimer::singleShot(0, this, &HostWindow::startViewer);
}

void HostWindow::startViewer()
{
    QPointer<HostWindow> self(this);
    const auto raw = runPageScript(mPage, QString::fromUtf8(ReadParamsScript), ScriptTimeoutMs);
    if (!self) return;
    if (!raw || raw->typeId() != QMetaType::QVariantList) {
        mStarting = false;
        mStatus->setText(
            tr("The page at %1 holds no catalogue viewer.").arg(mAddress.toDisplayString()));
        mRetry->show();
        emit pageFailed(mAddress);
        return;
    }
    ParamList params;
    for (const QVariant &pair : raw->toList()) {
        const QVariantList p = pair.toList();
        if (p.size() == 2) params.append({p.at(0).toString(), p.at(1).toString()});
    }

    mRetry->hide();
    mViewer = mHooks.create ? mHooks.create(mViewerArea) : nullptr;
    if (!mViewer) {
        mStarting = false;
        mStatus->setText(tr("The catalogue viewer could not be created."));
        return;
    }
    mPage->setKeepPage(true);
    mViewerStack->addWidget(mViewer);
    mViewerStack->setCurrentWidget(mViewer);
    fitPagePane();
    if (!self) return;

    QPointer<QWidget> viewer(mViewer);
    if (mHooks.start) mHooks.start(mViewer, mHostPage.get(), propertiesFromParams(params));
    if (!self || !viewer) return;
    mStarting = false;
    mPage->setFormButtonsRouted(true);
    // Windows already open follow a change of language, once the viewer has made it.
    if (auto *languages = mViewer->findChild<QComboBox *>(QStringLiteral("cmbLingua")))
        connect(languages, &QComboBox::currentIndexChanged, this, &HostWindow::recaptionPopups,
                Qt::QueuedConnection);
    fitPagePane();
    if (!self) return;
    emit viewerStarted(mViewer);
    if (self && !mPendingDrawing.isEmpty())
        openDrawing(std::exchange(mPendingDrawing, QString()), std::exchange(mPendingPart, {}));
}

void HostWindow::openDrawing(const QString &drawing, const QString &part)
{
    if (!mViewer || mStarting) {
        mPendingDrawing = drawing;
        mPendingPart = part;
        return;
    }
    bool found = false;
    QMetaObject::invokeMethod(mViewer, "ApriDisegno", Q_RETURN_ARG(bool, found),
                              Q_ARG(QString, drawing), Q_ARG(QString, part));
    if (!found)
        qCWarning(kxHostLog, "kestrix-page: the catalogue has no drawing %s", qPrintable(drawing));
    raise();
    activateWindow();
}

void HostWindow::pressViewerButton(const QString &id)
{
    if (!mViewer || mStarting) return;
    // The page's print button prints the drawing shown; its search button searches the whole
    // price list. Each fills the form afresh, so no value left by the other one is sent.
    const QString name =
        id == u"stampa" ? QStringLiteral("cmdStampa") : QStringLiteral("cmdCerca_0");
    auto *button = mViewer->findChild<QAbstractButton *>(name);
    if (button && button->isEnabled()) button->click();
}

QString HostWindow::viewerText(const QString &key, const QString &def) const
{
    QString text;
    if (!mViewer || mStarting ||
        !QMetaObject::invokeMethod(mViewer, "Traduci", Q_RETURN_ARG(QString, text),
                                   Q_ARG(QString, key), Q_ARG(QString, def)) ||
        text.isEmpty())
        return def;
    return text;
}

void HostWindow::recaptionPopups()
{
    mPopups.removeAll(nullptr);
    for (const QPointer<PopupWindow> &window : std::as_const(mPopups))
        captionPopup(window);
}

void HostWindow::captionPopup(PopupWindow *window)
{
    if (!window) return;
    if (!mPopups.contains(window)) mPopups.append(window);
    // The windows close with this one, which so outlives them.
    window->setTranslator(
        [this](const QString &key, const QString &def) { return viewerText(key, def); });
}

void HostWindow::fitPagePane()
{
    const auto h = runPageScript(mPage, QString::fromUtf8(ContentHeightScript), ScriptTimeoutMs);
    if (!h) return;
    const int total = mSplitter->height();
    // The page's form is small; the viewer takes what it leaves, at least three fifths.
    const int top = qBound(60, h->toInt() + 6, qMax(60, total * 2 / 5));
    mSplitter->setSizes({top, qMax(1, total - top)});
}

} // namespace kxhost
