// The viewer's download-all and setup buttons and its documentation link.
#include "control/xRicambi.h"

#include "control/core/HostPage.h"
#include "control/core/Mtrad.h"
#include "control/core/ViewerState.h"
#include "control/link/CurlMulti.h"
#include "control/link/xHttp.h"
#include "control/tasks/CatalogueDownloader.h"
#include "control/tasks/DownloadRules.h"
#include "control/tasks/SetupBuilder.h"
#include "control/ui/MtradWidgets.h"
#include "control/ui/UiServices.h"
#include "control/view/ViewerForm.h"

#include "util/FileNames.h"
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

void sayNothingOpens(const QString &file, QWidget *owner)
{
    kx::ui::MsgBox(kx::Mtrad::Translate(u"MSG:Nessun programma per aprire"_s,
                                        u"Nessun programma per aprire"_s) +
                       u" ["_s + file + u"]."_s,
                   kx::ui::Mb::OKOnly + kx::ui::Mb::Exclamation, QString(), owner);
}

// The desktop's own opener runs the program the user chose however it is installed (a snap or
// Flatpak launcher is more than the first word of its command), and says when there is none.
void openWithDesktop(const QString &path, const QString &file, QWidget *owner)
{
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) sayNothingOpens(file, owner);
        return;
    }
    // No parent: the opener may outlive the viewer, and is never killed with it.
    auto *p = new QProcess;
    p->setProgram(opener);
    p->setArguments({path});
    const QPointer<QWidget> guard(owner);
    QObject::connect(p, &QProcess::finished, p,
                     [p, file, guard](int code, QProcess::ExitStatus st) {
                         p->deleteLater();
                         if (st != QProcess::NormalExit || code != 0) sayNothingOpens(file, guard);
                     });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, file, guard](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        p->deleteLater();
        sayNothingOpens(file, guard);
    });
    p->start();
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Download all or the setup folder while it runs: the link's waits let the window paint and take
// input, which reaches only the Cancel button; closing the window stops the work and closes it
// once the work has stopped. The progress frame is painted at a steady pace from the latest
// figures, never once per file.
struct xRicambi::OfflineState : QObject
{
    xRicambi *viewer;
    kx::link::CurlMulti::Stoppable stoppable;
    bool closeAsked = false;
    QString fetching;   // the file being fetched
    int filesEnded = 0; // files ended, and of how many
    int filesTotal = 0;
    qint64 bytesAtStart = 0;
    qint64 packed = -1; // bytes packed into the setup archive, and of how many
    qint64 packTotal = 0;
    QTimer pace;

    explicit OfflineState(xRicambi *v) : viewer(v)
    {
        bytesAtStart = v->xSito->BytesReceived();
        QCoreApplication::instance()->installEventFilter(this);
        connect(v->ui->cmdAnnulla, &QAbstractButton::clicked, this, [this] { stop(); });
        v->ui->cmdAnnulla->setEnabled(true);
        v->ui->lblDownload->clear();
        pace.setInterval(40);
        connect(&pace, &QTimer::timeout, this, [this] { paint(); });
        pace.start();
    }
    ~OfflineState() override { QCoreApplication::instance()->removeEventFilter(this); }

    void stop()
    {
        viewer->ui->cmdAnnulla->setEnabled(false);
        stoppable.stop();
    }
    bool stopped() const { return stoppable.stopped(); }

    void paint()
    {
        auto *ui = viewer->ui.get();
        QString text;
        const QLocale here;
        if (packed >= 0) {
            text = here.formattedDataSize(packed) + u" / "_s + here.formattedDataSize(packTotal);
        } else {
            if (filesTotal > 0)
                text = QString::number(filesEnded) + u" / "_s + QString::number(filesTotal) + u' ' +
                       kx::Mtrad::Translate(u"MSG:file"_s, u"file"_s) + u", "_s;
            text += here.formattedDataSize(viewer->xSito->BytesReceived() - bytesAtStart);
        }
        if (!fetching.isEmpty()) text += u"  "_s + fetching;
        if (ui->lblDownload->text() != text) ui->lblDownload->setText(text);
        ui->pbDownload->setUpdatesEnabled(true);
        ui->frameDownload->repaint();
        ui->pbDownload->setUpdatesEnabled(false);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *window = viewer->window();
        if (event->type() == QEvent::Close && watched == window) {
            event->ignore();
            closeAsked = true;
            stop();
            return true;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            // Windows hand their input on to widgets, which are sorted here.
            auto *w = qobject_cast<QWidget *>(watched);
            if (!w) return false;
            const bool toCancel = w == viewer->ui->cmdAnnulla;
            if (toCancel) return false;
            // Escape in the viewer's window is Cancel too.
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && w->window() == window)
                stop();
            return true;
        }
        default:
            return false;
        }
    }
};

bool xRicambi::noteFetching(const QString &name)
{
    if (!mOfflineState) return false;
    mOfflineState->fetching = name;
    return true;
}

// The window closed while the work ran: it goes now that the work has stopped.
static void closeLater(xRicambi *viewer)
{
    QTimer::singleShot(0, viewer->window(), [w = QPointer<QWidget>(viewer->window())] {
        if (w) w->close();
    });
}

void xRicambi::cmdDownload_Click()
{
    if (kx::Mtrad::AskMessage(u"Scaricare tutti i file?"_s,
                              kx::ui::Mb::YesNo + kx::ui::Mb::Question,
                              this) != kx::ui::Mb::AnswerYes)
        return;
    const auto &ctx = MUtil::context();
    showDownloadFrame(true);
    auto state = std::make_shared<OfflineState>(this);
    mOfflineState = state;
    // The bar takes every step; it is painted with the frame at the frame's pace.
    ui->pbDownload->setUpdatesEnabled(false);
    auto progress = [&](double percent) {
        ui->pbDownload->setValue(kx::tasks::ProgressUnits(percent));
    };
    kx::tasks::CatalogueDownloader downloader(
        *xSito, {ctx.DataFolder, ctx.ProgName, mListino, kx::viewerState().CurrentLanguage});
    downloader.stopped = [state] { return state->stopped(); };
    downloader.onFiles = [state](int ended, int total) {
        state->filesEnded = ended;
        state->filesTotal = total;
    };
    const kx::tasks::DownloadResult result = downloader.run(progress);
    mOfflineState.reset();
    const bool closing = state->closeAsked;
    state.reset();
    if (result.registeredAs > 0) ui->cmdSetup->setEnabled(true);
    showDownloadFrame(false);
    if (closing) return closeLater(this);
    if (result.stopped) {
        // What arrived stays, each file whole; what did not is named.
        const QString intro =
            kx::Mtrad::Translate(u"MSG:Download annullato"_s, u"Download annullato."_s) + u' ' +
            kx::Mtrad::Translate(u"MSG:File scaricati"_s, u"File scaricati:"_s) + u' ' +
            QString::number(result.arrived) + u". "_s +
            kx::Mtrad::Translate(u"MSG:File non scaricati"_s, u"File non scaricati:"_s);
        kx::ui::MsgBox(kx::tasks::FailedFilesMessage(intro, result.failedNames()),
                       kx::ui::Mb::OKOnly + kx::ui::Mb::Exclamation, QString(), this);
        return;
    }
    if (!result.listsArrived) {
        kx::Mtrad::AskMessage(u"Download non riuscito"_s,
                              kx::ui::Mb::OKOnly + kx::ui::Mb::Exclamation, this);
        return;
    }
    // Only a catalogue whose lists all came is the active one and gets the launcher.
    if (result.registeredAs > 0 && !kx::tasks::CatalogueDownloader::MakeLauncher(ctx.ProgName))
        kx::Mtrad::AskMessage(u"Collegamento sul desktop non creato"_s,
                              kx::ui::Mb::OKOnly + kx::ui::Mb::Exclamation, this);
    if (result.complete()) {
        kx::Mtrad::AskMessage(u"Download completato"_s, kx::ui::Mb::OKOnly, this);
        return;
    }
    // Every file was tried: say how many and which failed, never that the download completed.
    const QString intro = kx::Mtrad::Translate(u"MSG:Download incompleto"_s,
                                               u"Download incompleto. File non scaricati:"_s);
    kx::ui::MsgBox(kx::tasks::FailedFilesMessage(intro, result.failedNames()),
                   kx::ui::Mb::OKOnly + kx::ui::Mb::Exclamation, QString(), this);
}

// The progress frame over the disabled panels while download all runs, and back.
void xRicambi::showDownloadFrame(bool busy)
{
    ui->Panel3D1->setEnabled(!busy);
    ui->Frame1->setEnabled(!busy);
    ui->Frame3D1->setEnabled(!busy);
    if (!busy) {
        ui->pbDownload->setUpdatesEnabled(true);
        ShowWait(QString());
        ui->frameDownload->hide();
        return;
    }
    ui->frameDownload->move((width() - ui->frameDownload->width()) / 2,
                            (height() - ui->frameDownload->height()) / 2);
    ui->frameDownload->show();
    ui->frameDownload->raise();
    ui->pbDownload->setRange(0, kx::tasks::ProgressRange);
    ui->pbDownload->setValue(0);
    repaint();
    kx::ui::LetWindowsPaint();
}

void xRicambi::cmdSetup_Click()
{
    const auto &ctx = MUtil::context();
    const QString chosen = MUtil::BrowseForFolder(
        kx::Mtrad::Translate(u"Cartella file Setup..."_s, u"Cartella file Setup..."_s), this,
        MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP));
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) {
        ShowWait(QString());
        return;
    }
    showDownloadFrame(true);
    auto state = std::make_shared<OfflineState>(this);
    mOfflineState = state;

    kx::tasks::SetupBuilder builder(*xSito, {ctx.DataFolder, ctx.ProgName,
                                             kx::tasks::SetupBuilder::ProgramFromPage(mHostPage),
                                             QDir(chosen).absolutePath()});
    builder.onWait = [this, state](const QString &text) {
        state->fetching = text.trimmed();
        state->packed = 0;
    };
    builder.stopped = [state] { return state->stopped(); };
    builder.onProgress = [this, state](qint64 done, qint64 total) {
        state->packed = done;
        state->packTotal = total;
        if (total > 0)
            ui->pbDownload->setValue(int(double(done) / double(total) * kx::tasks::ProgressRange));
    };
    const QRect waitPlace = ui->txtWait->geometry();
    const kx::tasks::SetupResult result = builder.build();
    mOfflineState.reset();
    const bool closing = state->closeAsked;
    state.reset();
    // The final box would cover the wait text: it goes first.
    ShowWait(QString());
    ui->txtWait->setGeometry(waitPlace);
    showDownloadFrame(false);
    if (closing) return closeLater(this);
    const QString where = u" ["_s + chosen + u']';
    if (result.complete()) {
        kx::ui::MsgBox(kx::Mtrad::Translate(u"MSG:Creati i file di setup in"_s,
                                            u"Creati i file di setup in"_s) +
                           where + u'.',
                       kx::ui::Mb::OKOnly + kx::ui::Mb::Information, QString(), this);
    } else {
        // Never silence: what stopped the setup folder, and which of its files are missing.
        QString why;
        if (result.stopped)
            why = kx::Mtrad::Translate(u"MSG:Setup annullato"_s,
                                       u"Creazione dei file di setup annullata."_s);
        else if (result.outcome == kx::tasks::SetupResult::NoProgram)
            why = kx::Mtrad::Translate(u"MSG:Nessun programma di setup"_s,
                                       u"Il sito non offre un programma di setup."_s);
        else if (result.outcome == kx::tasks::SetupResult::ProgramNotFetched)
            why = kx::Mtrad::Translate(u"MSG:Programma di setup non scaricato"_s,
                                       u"Il programma di setup non è stato scaricato."_s);
        const QString intro = kx::Mtrad::Translate(u"MSG:File di setup non creati in"_s,
                                                   u"File di setup non creati in"_s) +
                              where + u':';
        kx::ui::MsgBox((why.isEmpty() ? QString() : why + u'\n') +
                           kx::tasks::FailedFilesMessage(intro, result.failed),
                       kx::ui::Mb::OKOnly + kx::ui::Mb::Exclamation, QString(), this);
    }
    ShowWait(QString());
}

// The wait text whole and centred over the control, painted before the archiver blocks the
// window: the archive's name may be longer than the text's usual place.
void xRicambi::showWaitWhole(const QString &text)
{
    ShowWait(text);
    QWidget *w = ui->txtWait;
    const int textWidth = w->fontMetrics().horizontalAdvance(text) + 2 * w->fontMetrics().height();
    w->setGeometry(std::max(0, (width() - textWidth) / 2),
                   std::max(0, (height() - w->height()) / 2),
                   std::min(std::max(w->width(), textWidth), width()), w->height());
    w->raise();
    w->repaint();
}

void xRicambi::lbldoc_Click()
{
    openDocumentation();
    // Plain again even with the pointer still over it; the next movement makes it bold again.
    Panel3D1_MouseMove();
}

void xRicambi::openDocumentation()
{
    const QString file = kx::tasks::DocumentationFile(kx::viewerState().CurrentLanguage);
    // The name comes from the server's INI file: it never leads out of the data folder.
    if (!MUtil::IsPlainFileName(file)) return;
    if (!mOffline) xSito->GetFile(file, QString(), false);
    ShowWait(QString());
    const QString path = MUtil::context().DataFolder + u'/' + file;
    if (!QFileInfo::exists(path) || !kx::tasks::IsOpenableDocument(path)) return;
    openWithDesktop(path, file, this);
}

// The link looks like a hyperlink while the pointer is over it.
void xRicambi::lbldoc_MouseMove()
{
    if (!ui->lbldoc) return;
    QFont f = ui->lbldoc->font();
    if (f.bold() && f.underline()) return;
    f.setBold(true);
    f.setUnderline(true);
    ui->lbldoc->setFont(f);
    ui->lbldoc->adjustSize();
}

void xRicambi::Panel3D1_MouseMove()
{
    if (!ui->lbldoc) return;
    QFont f = ui->lbldoc->font();
    if (!f.bold() && !f.underline()) return;
    f.setBold(false);
    f.setUnderline(false);
    ui->lbldoc->setFont(f);
    ui->lbldoc->adjustSize();
}
