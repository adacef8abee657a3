// The viewer's download-all and setup buttons and its documentation link.
#include "control/xRicambi.h"

#include "control/OfflineRules.h"
#include "control/core/HostPage.h"
#include "control/core/Library.h"
#include "control/core/Mtrad.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"
#include "util/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMimeDatabase>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

void letEventsRun()
{
    // The window paints; the user cannot start a second action meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// One step of a sequence that skips what fails.
template <typename F> void step(const char *what, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("xRicambi: %s skipped: %s", what, e.what());
    } catch (...) {
        qWarning("xRicambi: %s skipped", what);
    }
}

QString documentationFile()
{
    return MUtil::ReadIniValue(u"infogen"_s, u"help"_s + QString::number(kx::lib().CurrentLanguage),
                               u"helpit.pdf"_s);
}

// Moves `from` over `to` in one step; the earlier `to` stays until then.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool isDocumentType(const QMimeType &t)
{
    if (!t.isValid()) return false;
    const QString n = t.name();
    static const QStringList exact = {
        u"application/pdf"_s,
        u"text/html"_s,
        u"application/xhtml+xml"_s,
        u"text/plain"_s,
        u"text/csv"_s,
        u"application/rtf"_s,
        u"text/rtf"_s,
        u"application/msword"_s,
        u"application/vnd.ms-excel"_s,
        u"application/vnd.ms-powerpoint"_s,
    };
    if (exact.contains(n)) return true;
    if (n.contains(u"macroenabled"_s, Qt::CaseInsensitive))
        return false; // office files that carry programs
    if (n.startsWith(u"image/"_s)) return n != u"image/svg+xml"_s; // drawings that may hold script
    return n.startsWith(u"application/vnd.oasis.opendocument."_s) ||
           n.startsWith(u"application/vnd.openxmlformats-officedocument."_s);
}

bool isOfficeType(const QMimeType &t)
{
    const QString n = t.name();
    return n.startsWith(u"application/vnd.oasis.opendocument."_s) ||
           n.startsWith(u"application/vnd.openxmlformats-officedocument."_s) ||
           n == u"application/msword"_s || n == u"application/vnd.ms-excel"_s ||
           n == u"application/vnd.ms-powerpoint"_s;
}

} // namespace

// ------------------------------------------------------------------------------------------------
namespace kx::offline {

QString SetupProgramName(const QString &href)
{
    const QString name = href.mid(href.lastIndexOf(u'/') + 1);
    return xHttp::IsSafeFileName(name) ? name : QString();
}

bool ListAnswerReplaces(const QString &answer, const QString &path)
{
    if (answer.isEmpty()) return false;
    xmlRecordset fresh;
    if (!fresh.Carica(answer)) return false;
    if (fresh.nrRighe() > 0 || !QFileInfo::exists(path)) return true;
    xmlRecordset old;
    return !old.Carica(MUtil::ReadTextFile(path)) || old.nrRighe() == 0;
}

bool FileHolds(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != bytes.size()) return false;
    char piece[64 * 1024];
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qint64 n = f.read(piece, sizeof piece);
        if (n <= 0 || std::memcmp(piece, bytes.constData() + at, size_t(n)) != 0) return false;
        at += n;
    }
    return f.read(piece, 1) == 0;
}

bool IsOpenableDocument(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.isSymLink()) return false;
    const QMimeDatabase db;
    const QMimeType byName = db.mimeTypeForFile(fi, QMimeDatabase::MatchExtension);
    const QMimeType byContent = db.mimeTypeForFile(fi, QMimeDatabase::MatchContent);
    if (!isDocumentType(byName)) return false;
    if (isDocumentType(byContent)) return true;
    // Office files are archives of their parts: their content reads as the container.
    const QString c = byContent.name();
    return isOfficeType(byName) &&
           (c == u"application/zip"_s || c == u"application/x-ole-storage"_s);
}

QString OfflineProgramPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&OfflineProgramPath), &info) && info.dli_fname) {
        const QFileInfo lib(QFile::decodeName(info.dli_fname));
        // <prefix>/lib or a multiarch <prefix>/lib/<triplet>.
        for (const QString &up : {u"/../bin/quarvel"_s, u"/../../bin/quarvel"_s}) {
            const QString candidate = QDir::cleanPath(lib.absolutePath() + up);
            if (QFileInfo(candidate).isExecutable()) return candidate;
        }
    }
    const QString beside = QCoreApplication::applicationDirPath() + u"/quarvel"_s;
    return QFileInfo(beside).isExecutable() ? beside : QString();
}

} // namespace kx::offline

// ------------------------------------------------------------------------------------------------
struct xRicambi::OfflineState
{
};

void xRicambi::cmdDownload_Click()
{
    using namespace kx::offline;
    if (kx::Mtrad::AskMessage(u"Scaricare tutti i file?"_s, MUtil::Mb::YesNo + MUtil::Mb::Question,
                              this) != MUtil::Mb::AnswerYes)
        return;
    const auto &ctx = MUtil::context();
    const QString folder = ctx.DataFolder;
    const int lang = kx::lib().CurrentLanguage;

    auto setBusy = [this](bool busy) {
        Panel3D1->setEnabled(!busy);
        Frame1->setEnabled(!busy);
        Frame3D1->setEnabled(!busy);
    };
    // The bar takes every step; the window is painted at a screen's pace, not once per file. The
    // bar would paint itself at once on most steps, so it is held between the paced paints.
    QElapsedTimer sincePaint;
    auto progress = [&](double percent) {
        pbDownload->setValue(ProgressUnits(percent));
        if (sincePaint.isValid() && sincePaint.elapsed() < 15) return;
        pbDownload->setUpdatesEnabled(true);
        frameDownload->repaint();
        letEventsRun();
        pbDownload->setUpdatesEnabled(false);
        sincePaint.start();
    };
    auto finish = [&] {
        pbDownload->setUpdatesEnabled(true);
        step("wait text", [&] { ShowWait(QString()); });
        frameDownload->hide();
        setBusy(false);
    };

    setBusy(true);
    frameDownload->move((width() - frameDownload->width()) / 2,
                        (height() - frameDownload->height()) / 2);
    frameDownload->show();
    frameDownload->raise();
    pbDownload->setRange(0, ProgressRange);
    pbDownload->setValue(0);
    repaint();
    letEventsRun();

    // The four lists. A failed or empty answer never replaces a good list already here.
    const struct
    {
        QString command;
        bool listino;
        QString file;
        double after;
    } lists[] = {{u"ARTICOLI"_s, true, u"articoli.xml"_s, 1},
                 {u"IMMAGINI"_s, false, u"immagini.xml"_s, 6},
                 {u"ASSIEMI"_s, true, u"assiemi.xml"_s, 8},
                 {u"ELENCOIMMAGINI"_s, false, u"menu.xml"_s, 9}};
    int fetched = 0;
    QString menu;
    for (const auto &l : lists) {
        QString answer;
        step("list", [&] {
            answer = xSito->RichiediDati(l.command, l.listino ? QStringList{u"LISTINO"_s, mListino}
                                                              : QStringList{});
            const QString path = folder + u'/' + l.file;
            if (!answer.isEmpty()) ++fetched;
            // A list that did not change is not looked into or written again. With no file yet
            // there is nothing to compare, and the answer is not encoded for nothing.
            if (!answer.isEmpty() && QFileInfo::exists(path) &&
                FileHolds(path, MUtil::EncodeAnsi(answer)))
                return;
            if (ListAnswerReplaces(answer, path) && !MUtil::WriteTextFile(path, answer))
                qWarning("xRicambi: %s could not be written", qUtf8Printable(path));
        });
        if (l.file == u"menu.xml"_s) menu = answer;
        progress(l.after);
    }

    if (fetched == 0) {
        // Nothing came from the server: the catalogue already here and its registration stay
        // as they were, and no file is tried (each would fail the same way).
        finish();
        kx::Mtrad::AskMessage(u"Download non riuscito"_s,
                              MUtil::Mb::OKOnly + MUtil::Mb::Exclamation, this);
        return;
    }

    // The drawing list: the one just fetched, else the one kept from before.
    xmlRecordset drawings;
    step("drawing list", [&] {
        drawings.Carica(menu.isEmpty() ? MUtil::ReadTextFile(folder + u"/menu.xml"_s) : menu);
    });

    for (const QString &name : {u"null.jpg"_s, u"stile.css"_s, u"ricerca.htm"_s, u"dettaglio.htm"_s,
                                u"stampa.htm"_s, u"logo.bmp"_s, documentationFile(), u"vorn.ico"_s})
        step("fixed file", [&] { xSito->GetFile(name, QString(), false); });
    progress(10);

    // Every drawing's picture. When a fetch fails and the server no longer answers at all, the
    // rest is not tried: each would fail the same way and say so.
    bool serverLost = false;
    const int n = drawings.nrRighe();
    for (int i = 0; i < n && !serverLost; ++i) {
        step("drawing", [&] {
            drawings.riga = i;
            const QString name = drawings.GetCampo(u"IMMAGINE"_s).trimmed();
            if (!name.isEmpty() && !xSito->GetFile(name, QString(), false)) {
                const QString code = drawings.GetCampo(u"CODICE"_s);
                serverLost = xSito->RichiediDati(u"DATIIMMAGINE"_s, {u"CODICE"_s, code}).isEmpty();
            }
        });
        progress(10.0 + double(i) / double(n) * 90.0);
    }

    step("registration", [&] {
        const int k = SettingsStore::RegisterCatalogue(
            {ctx.ProgName, folder, mListino, QString::number(lang)});
        if (k <= 0) return;
        MUtil::WriteIniValue(u"infogen"_s, u"Lingua"_s, QString::number(lang), QString());
        MUtil::WriteIniValue(u"infogen"_s, u"Listino"_s, mListino, QString());
        cmdSetup->setEnabled(true);
    });
    finish();

    step("launcher", [&] {
        const QString target = OfflineProgramPath();
        const QString desktop = MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP);
        if (target.isEmpty() || desktop.isEmpty()) return;
        MUtil::MakeFolder(desktop);
        MUtil::MakeShortcut(target, ctx.ProgName, desktop);
    });

    // The lists came, so the catalogue is usable offline: missing pictures are a partial failure
    // and the download completes (each missing picture said so through its own message).
    kx::Mtrad::AskMessage(u"Download completato"_s, MUtil::Mb::OKOnly, this);
}

void xRicambi::cmdSetup_Click()
{
    using namespace kx::offline;
    const auto &ctx = MUtil::context();
    const QString chosen = MUtil::BrowseForFolder(
        kx::Mtrad::Translate(u"Cartella file Setup..."_s, u"Cartella file Setup..."_s), this,
        MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP));
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) {
        step("wait text", [&] { ShowWait(QString()); });
        return;
    }
    const QString target = QDir(chosen).absolutePath();

    Panel3D1->setEnabled(false);
    Frame1->setEnabled(false);
    Frame3D1->setEnabled(false);
    repaint();

    step("setup files", [&] {
        // The setup program named by the page.
        QString program;
        if (mHostPage) {
            const int count = mHostPage->childCount().value_or(0);
            for (int i = 0; i < count; ++i) {
                if (mHostPage->childId(i) != u"setup"_s) continue;
                program = SetupProgramName(mHostPage->childHref(i).value_or(QString()));
                break;
            }
        }
        if (program.isEmpty()) return;
        const QString exe = u"Setup_"_s + ctx.ProgName + u".exe"_s;
        const QString archive = ctx.ProgName + u".7z"_s;
        if (!xHttp::IsSafeFileName(exe) || !xHttp::IsSafeFileName(archive)) return;

        if (!xSito->GetFile(program, QString(), true)) return;
        // Every new file is made beside the old ones and takes their place only when complete.
        QTemporaryDir work(target + u"/.setup-XXXXXX"_s);
        if (!work.isValid()) return;
        const QString newExe = work.filePath(exe);
        if (QFile::copy(ctx.DataFolder + u'/' + program, newExe)) {
            QFile::setPermissions(newExe, QFile::permissions(newExe) | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
            replaceFile(newExe, target + u'/' + exe);
        }

        ShowWait(u"compressing  "_s + archive + u" ... "_s);
        const QString newArchive = work.filePath(archive);
        if (!MUtil::ArchiveAdd(newArchive, u"*.* -x!*.7z -x!*.exe"_s, ctx.DataFolder) ||
            !replaceFile(newArchive, target + u'/' + archive))
            return;

        const QString icon = ctx.DataFolder + u"/vorn.ico"_s;
        if (QFileInfo::exists(icon)) {
            const QString newIcon = work.filePath(u"vorn.ico"_s);
            if (QFile::copy(icon, newIcon)) replaceFile(newIcon, target + u"/vorn.ico"_s);
        }
        const QString autorun = target + u"/autorun.inf"_s;
        MUtil::WriteIniValue(u"autorun"_s, u"ICON"_s, u"vorn.ico"_s, autorun);
        MUtil::WriteIniValue(u"autorun"_s, u"OPEN"_s, exe, autorun);
        MUtil::MsgBox(kx::Mtrad::Translate(u"MSG:Creati i file di setup in"_s,
                                           u"Creati i file di setup in"_s) +
                          u" ["_s + chosen + u"]."_s,
                      MUtil::Mb::OKOnly + MUtil::Mb::Information, QString(), this);
    });

    frameDownload->hide();
    Panel3D1->setEnabled(true);
    Frame1->setEnabled(true);
    Frame3D1->setEnabled(true);
    step("wait text", [&] { ShowWait(QString()); });
}

void xRicambi::lbldoc_Click()
{
    step("documentation", [&] {
        const QString file = documentationFile();
        // The name comes from the server's INI file: it never leads out of the data folder.
        if (!xHttp::IsSafeFileName(file)) return;
        if (!mOffline) xSito->GetFile(file, QString(), false);
        ShowWait(QString());
        const QString path = MUtil::context().DataFolder + u'/' + file;
        if (!QFileInfo::exists(path) || !kx::offline::IsOpenableDocument(path)) return;
        const QString program = MUtil::FindAssociatedProgram(path);
        if (!program.isEmpty() && !QProcess::startDetached(program, {path}))
            qWarning("xRicambi: %s could not be started", qUtf8Printable(program));
    });
    // Plain again even with the pointer still over it; the next movement makes it bold again.
    Panel3D1_MouseMove();
}

// The link looks like a hyperlink while the pointer is over it.
void xRicambi::lbldoc_MouseMove()
{
    if (!lbldoc) return;
    QFont f = lbldoc->font();
    if (f.bold() && f.underline()) return;
    f.setBold(true);
    f.setUnderline(true);
    lbldoc->setFont(f);
    lbldoc->adjustSize();
}

void xRicambi::Panel3D1_MouseMove()
{
    if (!lbldoc) return;
    QFont f = lbldoc->font();
    if (!f.bold() && !f.underline()) return;
    f.setBold(false);
    f.setUnderline(false);
    lbldoc->setFont(f);
    lbldoc->adjustSize();
}
