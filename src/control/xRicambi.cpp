#include "control/xRicambi.h"

#include "control/KestrixVersion.h"
#include "control/core/HostPage.h"
#include "control/core/Mtrad.h"
#include "control/core/PropertyBag.h"
#include "control/core/ViewMath.h"
#include "control/core/ViewerState.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/tasks/DrawingLoader.h"
#include "control/tasks/StartupRules.h"
#include "control/tasks/ViewerLog.h"
#include "control/ui/MtradWidgets.h"
#include "control/ui/UiServices.h"
#include "control/ui/WidgetCharset.h"
#include "control/view/DrawingView.h"
#include "control/view/ViewerForm.h"

#include "util/CatalogueNames.h"
#include "util/FileNames.h"
#include "util/Leftovers.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>

#include <exception>

static void initKestrixResources()
{
    Q_INIT_RESOURCE(control);
}

namespace {

using namespace Qt::StringLiterals;

const QString CategoryPrefix = u"_CAT_"_s;

// The title of the viewer's message boxes: the catalogue's title in the language shown, or the
// catalogue's name while its INI file is not there yet (nothing to translate from, and a default
// must not be written into a folder that does not exist).
QString catalogueTitle()
{
    const MUtil::CatalogueContext &ctx = MUtil::context();
    if (ctx.ProgName.isEmpty()) return QString();
    if (ctx.DataFolder.isEmpty() || !QFile::exists(MUtil::CatalogueIniPath())) return ctx.ProgName;
    return kx::Mtrad::Translate(u"Titolo Programma"_s, u"Ricambi"_s);
}

// The host page's search and print buttons in the language shown, where the page lets them change:
// their captions are the catalogue's texts under the same keys the page was made from.
void captionHostButtons(kx::HostPage &page)
{
    const auto count = page.childCount();
    for (int i = 0; count && i < *count; ++i) {
        const auto id = page.childId(i);
        if (id == u"ricerca"_s)
            page.setChildCaption(i, kx::Mtrad::Translate(u"btnCerca"_s, u"Cerca"_s));
        else if (id == u"stampa"_s)
            page.setChildCaption(i, kx::Mtrad::Translate(u"Stampa"_s, u"Stampa"_s));
    }
}

// The one guard at the boundary to Qt and the host: a failure that escapes a handler (an
// allocation that fails, an error inside Qt) is logged and absorbed, never let through the event
// loop to bring the host down. Everything below it returns plainly.
template <typename F> void guarded(const char *what, F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        qCWarning(kxViewerLog, "%s stopped: %s", what, e.what());
    } catch (...) {
        qCWarning(kxViewerLog, "%s stopped", what);
    }
}

// The whole-number value of a setting; nullopt beyond the integer range, so the value keeps
// what it held before instead of turning into 0.
std::optional<int32_t> wholeNumber(const QString &text)
{
    return MUtil::ToInt32(MUtil::LeadingNumber(text));
}

// The token separator whose character code (system code page) `setting` holds; nullopt when the
// code is out of range.
std::optional<QChar> tokenSeparator(const QString &setting)
{
    const auto code = wholeNumber(setting);
    if (!code || *code < 0 || *code > 0xffff) return std::nullopt;
    if (*code >= 256) return QChar(*code);
    const QString s = MUtil::DecodeAnsi(QByteArray(1, char(*code)));
    return s.isEmpty() ? QChar(*code) : s[0];
}

// The saved colour value: red in the low byte, then green, then blue.
int toSavedColour(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

// ------------------------------------------------------------------------------------------------
xRicambi::xRicambi(QWidget *parent)
    : QWidget(parent), mLayout(std::make_unique<kx::ControlLayout>())
{
    initKestrixResources();
    setObjectName(u"xRicambi"_s);
    xSito = new xHttp(this);
    // Every request carries the language shown now.
    xSito->CurrentLanguage = [] { return kx::viewerState().CurrentLanguage; };
    connect(xSito, &xHttp::OnDownload, this, [this](const QString &name) {
        guarded("download notice", [&] { xSito_OnDownload(name); });
    });
    kx::ui::setMessageTitle(catalogueTitle);
    connect(xSito, &xHttp::OnWait, this, [this](const QString &what, xHttp::WaitFor kind) {
        guarded("wait notice", [&] { xSito_OnWait(what, kind == xHttp::WaitFor::StampCheck); });
    });
    connect(xSito, &xHttp::OnFileError, this, [](int number, const QString &description) {
        kx::ui::MsgBox(u"GETFILE: "_s + QString::number(number) + u'-' + description);
    });
    mFont = parent ? parent->font() : QApplication::font();
    ui = std::make_unique<kx::view::ViewerForm>(this);
    kx::view::DrawingView::DetailRows rows;
    std::copy(ui->testo0.begin(), ui->testo0.end(), rows.code.begin());
    std::copy(ui->testo1.begin(), ui->testo1.end(), rows.description.begin());
    std::copy(ui->testo2.begin(), ui->testo2.end(), rows.price.begin());
    mView = std::make_unique<kx::view::DrawingView>(*ui->xPan, *ui->Picture1,
                                                    kx::viewerState().zones, rows);
    connectControls();
    resize(kx::view::ViewerForm::Px(kx::DesignWidth), kx::view::ViewerForm::Px(kx::DesignHeight));
}

// The drawing view and its gestures watch the form's widgets, which Qt deletes only after the
// form is gone: they stop watching first, or the widgets' hide events would reach freed parts.
xRicambi::~xRicambi()
{
    mView.reset();
}

// Every handler runs behind the one guard.
void xRicambi::connectControls()
{
    connect(ui->cmbLingua, &QComboBox::currentIndexChanged, this,
            [this](int index) { guarded("language", [&] { cmbLingua_Click(index); }); });
    connect(ui->tvImmagini, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        guarded("drawing", [&] {
            // A click on a category opens or closes it.
            if (item && item->data(0, Qt::UserRole).toString().startsWith(CategoryPrefix))
                item->setExpanded(!item->isExpanded());
            tvImmagini_NodeClick(item);
        });
    });
    ui->tvImmagini->installEventFilter(this); // Return opens the current node, as a click does
    // A drawing reached with the keys opens once they rest a moment: holding an arrow key walks
    // the tree without loading every drawing on the way.
    mTreeKeyTimer.setSingleShot(true);
    mTreeKeyTimer.setInterval(TreeKeyPauseMs);
    connect(&mTreeKeyTimer, &QTimer::timeout, this, [this] {
        guarded("drawing", [&] {
            QTreeWidgetItem *node = ui->tvImmagini->currentItem();
            if (!node || node->isHidden()) return;
            const QString key = node->data(0, Qt::UserRole).toString();
            if (!key.startsWith(CategoryPrefix) && key != kx::viewerState().CurrentDrawingKey)
                tvImmagini_NodeClick(node);
        });
    });
    ui->txtFiltro->installEventFilter(this); // Down goes on to the list, Escape empties the box
    connect(ui->txtFiltro, &QLineEdit::textChanged, this,
            [this](const QString &text) { guarded("filter", [&] { ui->filterTree(text); }); });
    ui->Panel3D1->installEventFilter(this);
    ui->lbldoc->installEventFilter(this);
    for (int i = 0; i < 3; ++i)
        connect(ui->cmdZoom[size_t(i)], &QToolButton::clicked, this,
                [this, i] { guarded("zoom", [&] { cmdZoom_Click(i); }); });
    for (int i = 0; i < 4; ++i)
        connect(ui->cmdSposta[size_t(i)], &QToolButton::clicked, this,
                [this, i] { guarded("pan", [&] { cmdSposta_Click(i); }); });
    connect(ui->cmdStampa, &QToolButton::clicked, this,
            [this] { guarded("print", [this] { cmdStampa_Click(); }); });
    for (int i = 0; i < 2; ++i)
        connect(ui->cmdCerca[size_t(i)], &QToolButton::clicked, this,
                [this, i] { guarded("search", [this, i] { cmdCerca_Click(i); }); });
    connect(ui->cmdDownload, &QToolButton::clicked, this,
            [this] { guarded("download", [this] { cmdDownload_Click(); }); });
    connect(ui->cmdSetup, &QToolButton::clicked, this,
            [this] { guarded("setup", [this] { cmdSetup_Click(); }); });
    wirePartRows();
    wireKeys();
}

void xRicambi::wireKeys()
{
    // Wherever the focus is in the viewer, a text field apart (it claims the keys it types
    // before a shortcut sees them): Ctrl+F searches the price list, Ctrl+P prints, F1 opens the
    // documentation, and "+", "-" and "0" zoom the drawing as they do when it has the focus.
    const auto onKeys = [this](const QKeySequence &keys, std::function<void()> act) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(act));
    };
    const auto press = [](QAbstractButton *button) {
        return [button] {
            if (button->isVisible() && button->isEnabled()) button->click();
        };
    };
    onKeys(QKeySequence::Find, press(ui->cmdCerca[0]));
    onKeys(QKeySequence::Print, press(ui->cmdStampa));
    onKeys(QKeySequence(Qt::Key_F1), [this] {
        if (ui->lbldoc->isVisible()) guarded("documentation", [this] { lbldoc_Click(); });
    });
    for (const int key : {int(Qt::Key_Plus), int(Qt::Key_Minus), int(Qt::Key_0)}) {
        onKeys(QKeySequence(key), [this, key] {
            QWidget *drawing = ui->xPan->findChild<QWidget *>(u"Picture1"_s);
            if (!drawing || !drawing->isVisible()) return;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(drawing, &press);
        });
    }
}

QList<QWidget *> xRicambi::constituentControls() const
{
    return ui->constituentControls();
}

// ------------------------------------------------------------------------------------------------
// Properties

QColor xRicambi::BackColor() const
{
    return ui->xPan->palette().color(QPalette::Window);
}

void xRicambi::setBackColor(const QColor &c)
{
    kx::view::ViewerForm::SetBack(ui->xPan, c);
    emit PropertyChanged(u"BackColor"_s);
}

QString xRicambi::TitoloProgramma() const
{
    return kx::Mtrad::Translate(u"Titolo Programma"_s, u"Ricambi"_s);
}

QString xRicambi::CatalogueCaption() const
{
    const QString name = MUtil::context().ProgName;
    const QString title = catalogueTitle();
    if (name.isEmpty() || title.compare(name, Qt::CaseInsensitive) == 0) return title;
    return title + u" ("_s + name + u')';
}

float xRicambi::viewScale() const
{
    return mView->viewScale();
}

float xRicambi::fitScale() const
{
    return mView->fitScale();
}

QRectF xRicambi::surfaceTwips() const
{
    return mView->surfaceTwips();
}

void xRicambi::readProperties(kx::PropertyBag &bag)
{
    using namespace kx;
    const QFont ambient = parentWidget() ? parentWidget()->font() : QApplication::font();
    mForeColor = bag.read(PropKeys::ForeColor, PropDefaults::ForeColor).toInt();
    mEnabled = bag.read(PropKeys::Enabled, PropDefaults::Enabled).toBool();
    const QVariant font = bag.read(PropKeys::Font, ambient);
    mFont = ambient;
    if (font.canConvert<QFont>() && font.metaType() == QMetaType::fromType<QFont>())
        mFont = font.value<QFont>();
    else if (!font.toString().isEmpty() && !mFont.fromString(font.toString()))
        mFont = ambient;
    mBackStyle = bag.read(PropKeys::BackStyle, PropDefaults::BackStyle).toInt();
    mBorderStyle = bag.read(PropKeys::BorderStyle, PropDefaults::BorderStyle).toInt();
    mListino = bag.read(PropKeys::Listino, PropDefaults::Listino).toString();
    mOffline = bag.read(PropKeys::Offline, PropDefaults::Offline).toBool();
    init();
}

void xRicambi::writeProperties(kx::PropertyBag &bag) const
{
    using namespace kx;
    const QFont ambient = parentWidget() ? parentWidget()->font() : QApplication::font();
    bag.write(PropKeys::BackColor, toSavedColour(BackColor()), PropDefaults::BackColor);
    bag.write(PropKeys::ForeColor, mForeColor, PropDefaults::ForeColor);
    bag.write(PropKeys::Enabled, mEnabled, PropDefaults::Enabled);
    bag.write(PropKeys::Font, mFont, ambient);
    bag.write(PropKeys::BackStyle, mBackStyle, PropDefaults::BackStyle);
    bag.write(PropKeys::BorderStyle, mBorderStyle, PropDefaults::BorderStyle);
    bag.write(PropKeys::Listino, mListino, PropDefaults::Listino);
    bag.write(PropKeys::Offline, mOffline, PropDefaults::Offline);
}

void xRicambi::readProperties(const QVariantMap &saved)
{
    kx::PropertyBag bag(saved);
    readProperties(bag);
}

QVariantMap xRicambi::savedProperties() const
{
    kx::PropertyBag bag;
    writeProperties(bag);
    return bag.values();
}

// ------------------------------------------------------------------------------------------------
// Start-up. A step that fails (no host, no page, a failed fetch, a number out of range) is
// skipped: the value it would set keeps what it held, and the next step runs.

void xRicambi::init()
{
    guarded("start-up", [this] {
        if (mOffline)
            initOffline();
        else
            initOnline();
        initCommon();
    });
}

void xRicambi::initOffline()
{
    auto &ctx = MUtil::context();
    ctx.ProgName = kx::tasks::DefaultProgName;
    if (const auto v = mHost ? mHost->hostProperty(u"ProgName"_s) : std::nullopt) {
        const QString name = v->toString();
        if (!name.isEmpty()) ctx.ProgName = name;
    }
    ctx.SystemCharset = MUtil::GetSystemCharset();
    MUtil::ApplyCharset(constituentControls());
    ctx.DataFolder =
        SettingsStore::GetSetting(SettingsStore::App, ctx.ProgName, MUtil::Names::DataFolderKey,
                                  MUtil::DefaultDataFolder(ctx.ProgName));
    xSito->AppUrl = ctx.DataFolder;
    xSito->Offline = true;
    // What a killed run of ours left in the data folder (a cut download, an unpacking) goes.
    MUtil::RemoveLeftovers(ctx.DataFolder);
    const QString def =
        MUtil::ReadIniValue(MUtil::Names::GeneralSection, MUtil::Names::LanguageKey, u"1"_s);
    if (const auto lang = wholeNumber(SettingsStore::GetSetting(
            SettingsStore::App, ctx.ProgName, MUtil::Names::RegisteredLanguageKey, def)))
        kx::viewerState().CurrentLanguage = *lang;
    kx::viewerState().LanguageSection =
        MUtil::Names::LanguageSectionPrefix + QString::number(kx::viewerState().CurrentLanguage);
    setListino(kx::tasks::ListinoFromSetting(SettingsStore::GetSetting(
        SettingsStore::App, ctx.ProgName, MUtil::Names::RegisteredPriceListKey, u"0"_s)));
    ui->Frame2->hide();
    ui->cmbLingua->setEnabled(false);
}

void xRicambi::initOnline()
{
    auto &ctx = MUtil::context();
    kx::HostPage *page = mHostPage;
    const int children = page ? page->childCount().value_or(0) : 0;
    for (int i = 0; i < children; ++i) {
        const auto id = page->childId(i);
        if (id && (*id == u"lbl"_s || *id == u"setup"_s)) page->hideChild(i);
    }
    kx::ui::LetWindowsPaint();
    if (page) page->recalc();
    kx::ui::LetWindowsPaint();
    ctx.SystemCharset = MUtil::GetSystemCharset();
    MUtil::ApplyCharset(constituentControls());
    // The title names folders and files: it must not lead out of the data home.
    const auto title = page ? page->title() : std::nullopt;
    ctx.ProgName = MUtil::SafeProgName(title.value_or(QString()), kx::tasks::DefaultProgName);
    if (const auto url = page ? page->url() : std::nullopt) {
        xSito->AppUrl = kx::tasks::AppUrlFromPageUrl(*url);
        xSito->Offline = false;
        xSito->ReadNetworkSettings();
    }
    ctx.DataFolder = MUtil::DefaultDataFolder(ctx.ProgName);
    MUtil::MakeFolder(ctx.DataFolder);
    MUtil::RemoveLeftovers(ctx.DataFolder);
    const QString iniName = ctx.ProgName + u".ini"_s;
    if (!QFile::exists(ctx.DataFolder + u'/' + iniName)) xSito->GetFile(iniName, QString(), true);
    if (const auto lang = wholeNumber(
            MUtil::ReadIniValue(MUtil::Names::GeneralSection, MUtil::Names::LanguageKey, u"1"_s)))
        kx::viewerState().CurrentLanguage = *lang;
    kx::viewerState().LanguageSection =
        MUtil::Names::LanguageSectionPrefix + QString::number(kx::viewerState().CurrentLanguage);
    xSito->GetFile(iniName, QString(), true);
}

void xRicambi::initCommon()
{
    auto &L = kx::viewerState();
    ShowWait(QString());
    MUtil::WriteIniValue(MUtil::Names::GeneralSection, MUtil::Names::LanguageKey,
                         QString::number(L.CurrentLanguage), QString());
    mStartupDone = false;
    TranslateAll();
    // The page's own buttons speak the language shown from the start, not only after a change.
    if (!mOffline && mHostPage) captionHostButtons(*mHostPage);
    // A second start-up lists the names once, not twice.
    ui->cmbLingua->clear();
    for (int n = 1; n <= 5; ++n) {
        const QString name =
            MUtil::ReadIniValue(MUtil::Names::GeneralSection,
                                MUtil::Names::LanguageNameKey + QString::number(n), QString());
        if (!name.isEmpty()) ui->cmbLingua->addItem(name);
    }
    const int index = L.CurrentLanguage - 1;
    ui->cmbLingua->setCurrentIndex(index >= 0 && index < ui->cmbLingua->count() ? index : -1);
    L.ZoneSeparator = u"|"_s;
    if (const auto sep = tokenSeparator(MUtil::ReadIniValue(MUtil::Names::GeneralSection,
                                                            MUtil::Names::SeparatorKey, u" 44"_s)))
        L.TokenSeparator = *sep;
    LoadDrawingList();
    mStartupDone = true;
    ui->Label2->setText(
        kx::tasks::VersionCaption(KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH));
    enableSetupButton();
}

QString xRicambi::Traduci(const QString &key, const QString &def) const
{
    // Before start-up there is no catalogue to read (and none to write the default into).
    if (!mStartupDone || MUtil::context().DataFolder.isEmpty()) return def;
    return kx::Mtrad::Translate(key, def);
}

void xRicambi::enableSetupButton()
{
    const QString active = SettingsStore::GetSetting(
        SettingsStore::App, MUtil::Names::RegisterSection, MUtil::Names::ActiveKey, QString());
    ui->cmdSetup->setEnabled(active == MUtil::context().ProgName);
}

bool xRicambi::TranslateAll()
{
    // Qt's own dialogs (message box buttons, the folder and print dialogs) speak the language
    // shown as well.
    kx::Mtrad::FollowShownLanguage();
    if (!kx::Mtrad::TranslateControls(constituentControls())) return false;
    nameUncaptionedControls();
    // Labels are sized to their texts.
    for (QLabel *l : ui->Label1)
        l->adjustSize();
    ui->lbldoc->adjustSize();
    return true;
}

void xRicambi::nameUncaptionedControls()
{
    // The controls without a caption of their own are named by the frame or heading they stand
    // under, in the language shown, so a screen reader can say what each one is.
    ui->tvImmagini->setAccessibleName(ui->Frame3D1->title());
    ui->cmbLingua->setAccessibleName(ui->Frame1->title());
    ui->xPan->setAccessibleName(kx::Mtrad::Translate(u"Disegno"_s, u"Disegno"_s));
    for (size_t r = 0; r < ui->testo0.size(); ++r) {
        const QString row = u" "_s + QString::number(r + 1);
        ui->testo0[r]->setAccessibleName(ui->Label1[0]->text() + row);
        ui->testo1[r]->setAccessibleName(ui->Label1[1]->text() + row);
        ui->testo2[r]->setAccessibleName(ui->Label1[2]->text() + row);
    }
}

void xRicambi::cmbLingua_Click(int index)
{
    auto &L = kx::viewerState();
    if (!mStartupDone || index < 0 || index + 1 == L.CurrentLanguage) return;
    L.CurrentDrawingKey.clear();
    L.CurrentImageFile.clear();
    mView->repaintBare();
    L.CurrentLanguage = index + 1;
    L.LanguageSection = MUtil::Names::LanguageSectionPrefix + QString::number(L.CurrentLanguage);
    MUtil::WriteIniValue(MUtil::Names::GeneralSection, MUtil::Names::LanguageKey,
                         QString::number(L.CurrentLanguage), QString());
    TranslateAll();
    if (!mOffline && mHostPage) captionHostButtons(*mHostPage);
    LoadDrawingList();
    ClearDrawing();
    refreshPartRows();
}

// ------------------------------------------------------------------------------------------------
// Drawing list

bool xRicambi::LoadDrawingList()
{
    const QString answer = xSito->RichiediDati(MUtil::Names::DrawingListCommand);
    ui->tvImmagini->clear();
    ui->resetTreeFilter();
    const QString filterHint =
        kx::Mtrad::Translate(u"Filtro disegni"_s, u"Filtra per codice o descrizione"_s);
    ui->txtFiltro->setPlaceholderText(filterHint);
    ui->txtFiltro->setAccessibleName(filterHint);
    mNodes.clear();
    xmlRecordset rs;
    rs.Carica(answer);
    const int n = rs.nrRighe();
    std::optional<QString> current; // no category opened yet
    QTreeWidgetItem *currentNode = nullptr;
    for (int i = 0; i < n; ++i) {
        rs.riga = i;
        const QString code = rs.GetCampo(u"CODICE"_s);
        if (code.isEmpty()) continue;
        QString cat = rs.GetCampo(u"CAT"_s);
        if (cat.isEmpty()) cat = u"..."_s;
        if (!current || cat != *current) {
            current = cat;
            const QString key = CategoryPrefix + cat;
            // A category that comes back gathers its drawings under its first node.
            currentNode = mNodes.value(key);
            if (!currentNode) {
                currentNode = new QTreeWidgetItem(ui->tvImmagini, {rs.GetCampo(u"DES"_s)});
                currentNode->setData(0, Qt::UserRole, key);
                mNodes.insert(key, currentNode);
            }
        }
        if (mNodes.contains(code)) {
            qCWarning(kxViewerLog, "drawing list stops at the repeated key %s",
                      qUtf8Printable(code));
            return false;
        }
        auto *node = new QTreeWidgetItem(currentNode, {code});
        node->setData(0, Qt::UserRole, code);
        mNodes.insert(code, node);
    }
    return true;
}

void xRicambi::tvImmagini_NodeClick(QTreeWidgetItem *node)
{
    if (!node) return;
    const QString key = node->data(0, Qt::UserRole).toString();
    auto &L = kx::viewerState();
    if (!key.startsWith(CategoryPrefix)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        LoadDrawing(key);
        ShowWait(QString());
        kx::ui::LetWindowsPaint();
        ui->tvImmagini->setFocus();
        emit DisegnoMostrato(L.CurrentDrawingKey);
    } else {
        L.CurrentDrawingKey.clear();
        L.CurrentImageFile.clear();
        mView->hide();
        emit DisegnoMostrato(QString());
    }
}

// ------------------------------------------------------------------------------------------------
// Drawing loading and display

void xRicambi::LoadDrawing(const QString &key)
{
    auto &L = kx::viewerState();
    L.zones.reset();
    mView->hide();
    kx::ui::LetWindowsPaint();
    L.CurrentDrawingKey = key;
    L.CurrentImageFile.clear();

    kx::tasks::DrawingLoader loader(*xSito);
    const kx::tasks::DrawingRecord record = loader.readRecord(key);
    if (!record.found) return;
    L.CurrentImageFile = record.imageFile;
    const QString folder = MUtil::context().DataFolder + u'/';
    if (!loader.fetchPicture(record.imageFile)) {
        // The placeholder; a drawing shown this way has no zones.
        L.CurrentImageFile = kx::tasks::DrawingLoader::Placeholder;
        loader.fetchPlaceholder();
        mView->showPlaceholder(folder + kx::tasks::DrawingLoader::Placeholder);
        return;
    }
    // Not a readable picture: no zones, no prices.
    if (!mView->showFitted(folder + record.imageFile)) return;
    if (!record.memo.isEmpty())
        loader.loadZones(L.zones, record.memo, L.ZoneSeparator, L.TokenSeparator, mListino);
    mView->repaintBare();
}

void xRicambi::ClearDrawing()
{
    auto &L = kx::viewerState();
    L.CurrentDrawingKey.clear();
    L.CurrentImageFile.clear();
    mView->clear();
}

void xRicambi::ShowWait(const QString &text)
{
    if (text.isEmpty()) {
        ui->txtWait->hide();
        return;
    }
    ui->txtWait->setText(text);
    ui->txtWait->show();
    ui->txtWait->raise();
    kx::ui::LetWindowsPaint();
}

// ------------------------------------------------------------------------------------------------
// Zoom, pan and layout

void xRicambi::cmdZoom_Click(int index)
{
    mView->zoom(index);
}

void xRicambi::cmdSposta_Click(int index)
{
    mView->pan(index);
}

void xRicambi::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guarded("layout", [this] { placeRegions(); });
}

// The regions placed for the new size; a drawing shown is fitted again.
void xRicambi::placeRegions()
{
    const kx::ControlLayout l =
        kx::Layout(kx::PxToTwips(width()), kx::PxToTwips(height()), *mLayout);
    *mLayout = l;
    auto place = [](QWidget *w, const kx::TwipRect &r) {
        w->setGeometry(kx::view::ViewerForm::Twips(r.Left, r.Top, r.Width, r.Height));
    };
    place(ui->Frame1, l.Frame1);
    place(ui->Panel3D1, l.Panel3D1);
    place(ui->Frame3D1, l.Frame3D1);
    ui->placeTree(kx::view::ViewerForm::Twips(l.tvImmagini.Left, l.tvImmagini.Top,
                                              l.tvImmagini.Width, l.tvImmagini.Height));
    place(ui->xPan, l.xPan);
    place(ui->txtWait, l.txtWait);
    mView->setViewSize(l.xPan.Width, l.xPan.Height);
    kx::ui::LetWindowsPaint();
    if (!kx::viewerState().CurrentImageFile.isEmpty()) mView->refit(true);
}

void xRicambi::xSito_OnDownload(const QString &NomeFile)
{
    // The progress frame names it, at its own pace.
    if (noteFetching(NomeFile)) return;
    ShowWait(u"download "_s + NomeFile + u" ... "_s);
}

// A slow request shows what it fetches as a download does; once it ended its text goes, unless
// something else has taken the wait text meanwhile.
void xRicambi::xSito_OnWait(const QString &what, bool stampCheck)
{
    if (!what.isEmpty() && stampCheck) {
        // Only the server's time stamp of a file held here is asked: nothing is downloaded yet.
        ShowWait(kx::Mtrad::Translate(u"MSG:verifica"_s, u"verifica"_s) + u' ' + what + u" ... "_s);
    } else if (!what.isEmpty()) {
        xSito_OnDownload(what);
    } else if (ui->txtWait->isVisible() && ui->txtWait->text() == mWaitShown) {
        ShowWait(QString());
    }
    mWaitShown = what.isEmpty() ? QString() : ui->txtWait->text();
}

bool xRicambi::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    guarded("event", [&] { handled = filterEvent(watched, event); });
    return handled || QWidget::eventFilter(watched, event);
}

// Return on the tree, the pointer over the documentation link or the panel, a click on the link.
bool xRicambi::filterEvent(QObject *watched, QEvent *event)
{
    if (watched == ui->txtFiltro && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape && !ui->txtFiltro->text().isEmpty()) {
            ui->txtFiltro->clear();
            return true;
        }
        if (key != Qt::Key_Down && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // On to the first drawing the list shows, which opens as a key-reached drawing does.
        QTreeWidgetItem *node = ui->tvImmagini->currentItem();
        if (!node || node->isHidden() || (node->parent() && node->parent()->isHidden()) ||
            node->data(0, Qt::UserRole).toString().startsWith(CategoryPrefix)) {
            node = nullptr;
            for (int t = 0; t < ui->tvImmagini->topLevelItemCount() && !node; ++t) {
                QTreeWidgetItem *top = ui->tvImmagini->topLevelItem(t);
                for (int c = 0; !top->isHidden() && c < top->childCount() && !node; ++c)
                    if (!top->child(c)->isHidden()) node = top->child(c);
            }
        }
        ui->tvImmagini->setFocus();
        if (node) ui->tvImmagini->setCurrentItem(node);
        mTreeKeyTimer.start();
        return true;
    }
    if (watched == ui->tvImmagini && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) {
            mTreeKeyTimer.start(); // restarted at every key, repeats of a held key included
            return false;
        }
        mTreeKeyTimer.stop();
        tvImmagini_NodeClick(ui->tvImmagini->currentItem());
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        if (watched == ui->lbldoc) {
            lbldoc_MouseMove();
            return true;
        }
        if (watched == ui->Panel3D1) Panel3D1_MouseMove();
        return false;
    }
    if (watched == ui->lbldoc && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton ||
            !ui->lbldoc->rect().contains(me->position().toPoint()))
            return false;
        lbldoc_Click();
        return true;
    }
    return false;
}

// ------------------------------------------------------------------------------------------------
extern "C" QWidget *kestrix_create(const char *progId, QWidget *parent)
{
    if (!progId || QString::fromUtf8(progId).compare(QLatin1StringView(xRicambi::ProgId),
                                                     Qt::CaseInsensitive) != 0)
        return nullptr;
    return new xRicambi(parent);
}
