#include "offline/Setup.h"

#include "control/ui/UiServices.h"
#include "offline/CommandLine.h"
#include "util/AtomicFile.h"
#include "util/CatalogueNames.h"
#include "util/FileNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace quarvel {

QString NoCatalogueText()
{
    return u"Per eseguire l'applicazione è necessario scaricare i dati dal sito web.\r\n"
           u"To work offline is necessary to download all application data."_s;
}

QString ExtractionFailedText()
{
    return u"Errore nell'estrazione dei dati dell'applicazione.\r\n"
           u"Error during application data extraction."_s;
}

QString NotInstalledText(const QString &name)
{
    return u"Il catalogo \"%1\" non è installato.\r\n"
           u"The catalogue \"%1\" is not installed."_s.arg(name);
}

namespace {

void report(const QString &text)
{
    kx::ui::MsgBox(text, kx::ui::Mb::OKOnly + kx::ui::Mb::Critical, QString());
}

// What the archive unpacked, and the staging folder itself (always 0700), take the modes that
// the user's umask gives new files and folders, as everything else we write does. Read-only marks
// of files from read-only media go with it: the INI file must take its defaults, and the folder
// must be replaceable by the next setup.
void FollowUmask(const QString &folder)
{
    const mode_t folderMode = MUtil::ModeUnderUmask(true) | S_IRWXU;
    const mode_t fileMode = MUtil::ModeUnderUmask(false) | S_IRUSR | S_IWUSR;
    ::chmod(QFile::encodeName(folder).constData(), folderMode);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi = it.nextFileInfo();
        if (fi.isSymLink()) continue;
        ::chmod(QFile::encodeName(fi.filePath()).constData(), fi.isDir() ? folderMode : fileMode);
    }
}

// Copies, into the staged folder, the files of the old installation that the archive does not
// hold (documents fetched later, pages written since), so that the swap loses nothing.
bool KeepFilesNotInArchive(const QString &oldFolder, const QString &staged)
{
    if (!QFileInfo(oldFolder).isDir()) return true;
    const QDir old(oldFolder);
    QDirIterator it(oldFolder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = old.relativeFilePath(it.next());
        const QString target = staged + u'/' + rel;
        if (QFileInfo::exists(target)) continue;
        if (!QDir().mkpath(QFileInfo(target).path()) ||
            !QFile::copy(oldFolder + u'/' + rel, target))
            return false;
    }
    return true;
}

// Puts `staged` in the place of `target` by renames; the old folder comes back on failure.
bool SwapIn(const QString &staged, const QString &target, const QString &base)
{
    if (!QFileInfo::exists(target)) return QDir().rename(staged, target);
    QTemporaryDir aside(base + u"/.old-XXXXXX"_s);
    if (!aside.isValid()) return false;
    // Under its own name, so that a start after a crash right here knows where it belongs.
    const QString old = aside.path() + u'/' + QFileInfo(target).fileName();
    if (!QDir().rename(target, old)) return false;
    if (!QDir().rename(staged, target)) {
        // Never delete the only copy left.
        if (!QDir().rename(old, target)) aside.setAutoRemove(false);
        return false;
    }
    return true; // `aside` takes the old installation with it
}

// The catalogue's own name: its INI file as the archive spells it, whatever letter case the
// archive's file name came in (copies from CDs are often all upper case).
QString CatalogueName(const QString &staged, const QString &fromArchive)
{
    const QStringList inis = QDir(staged).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &f : inis)
        if (f.compare(fromArchive + u".ini"_s, Qt::CaseInsensitive) == 0)
            return MUtil::SafeProgName(f.chopped(4), fromArchive);
    return fromArchive;
}

// Extracts into a folder beside the installed ones (same file system, so renames suffice) and
// swaps it in only when complete: a failure leaves the old installation exactly as it was.
bool InstallStaged(const QString &archive, const QString &base, QString &name)
{
    if (!MUtil::MakeFolder(base)) return false;
    QTemporaryDir staging(base + u"/.setup-XXXXXX"_s);
    if (!staging.isValid()) return false;
    // Every file, also those without a dot in their names, which 7-Zip's "*.*" would skip.
    if (!MUtil::ArchiveExtract(archive, u"*"_s, staging.path())) return false;
    FollowUmask(staging.path());
    name = CatalogueName(staging.path(), name);
    const QString target = base + u'/' + name;
    if (!KeepFilesNotInArchive(target, staging.path())) return false;
    if (!SwapIn(staging.path(), target, base)) return false;
    staging.setAutoRemove(false);
    return true;
}

// The folder that holds every catalogue, by the one data-folder formula.
QString CataloguesFolder()
{
    return QFileInfo(MUtil::DefaultDataFolder(u"x"_s)).path();
}

// Held by a setup while it runs: its staging and set-aside folders are live, not left over. A
// lock whose process died is taken over.
QString SetupLockPath(const QString &base)
{
    return base + u"/.setup.lock"_s;
}

void RecoverUnlocked(const QString &base)
{
    const QDir dir(base);
    const auto hidden = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString &aside : dir.entryList({u".old-*"_s}, hidden)) {
        bool keep = false;
        for (const QString &name : QDir(base + u'/' + aside).entryList(hidden)) {
            // Cut between the two renames: the old installation is the only copy, put it back.
            if (!QFileInfo::exists(base + u'/' + name) &&
                !QDir().rename(base + u'/' + aside + u'/' + name, base + u'/' + name))
                keep = true;
        }
        // Otherwise the new installation is in place and this was the old one on its way out.
        if (!keep) QDir(base + u'/' + aside).removeRecursively();
    }
    // A staging folder left by a setup that never finished holds nothing installed.
    for (const QString &staging : dir.entryList({u".setup-*"_s}, hidden))
        QDir(base + u'/' + staging).removeRecursively();
}

} // namespace

void RecoverInterruptedSetup()
{
    const QString base = CataloguesFolder();
    if (!QFileInfo(base).isDir()) return;
    QLockFile lock(SetupLockPath(base));
    // A setup running in another process: what looks left over is its work in progress.
    if (!lock.tryLock(0)) return;
    RecoverUnlocked(base);
}

SetupResult RunSetup(const QString &archive)
{
    SetupResult result;
    auto &ctx = MUtil::context();
    const QString base = CataloguesFolder();
    // One setup at a time: a second one waits for the first to end.
    MUtil::MakeFolder(base);
    QLockFile lock(SetupLockPath(base));
    lock.lock();
    RecoverUnlocked(base);
    QString name = MUtil::SafeProgName(MUtil::FileTitle(archive), u"Quarvel"_s);
    result.extracted = InstallStaged(archive, base, name);
    ctx.ProgName = name;
    ctx.DataFolder = MUtil::DefaultDataFolder(name);
    if (!result.extracted) {
        report(ExtractionFailedText());
        return result;
    }

    const QString listino = MUtil::ReadIniValue(MUtil::Names::GeneralSection,
                                                MUtil::Names::RegisteredPriceListKey, u"0"_s);
    const QString lingua =
        MUtil::ReadIniValue(MUtil::Names::GeneralSection, MUtil::Names::LanguageKey, u"1"_s);
    result.entry =
        SettingsStore::RegisterCatalogue({ctx.ProgName, ctx.DataFolder, listino, lingua});
    if (result.entry <= 0) {
        report(u"Impossibile registrare il catalogo \"%1\" nelle impostazioni.\r\n"
               u"The catalogue \"%1\" could not be registered in the settings."_s.arg(name));
        return result;
    }

    // Named after the title, which catalogues often share ("Ricambi"): the launcher opens this
    // catalogue by its own name, and never takes the place of another catalogue's launcher.
    const QString title = MUtil::SafeProgName(
        MUtil::ReadIniValue(u"Lingua"_s + lingua, u"Titolo Programma"_s, u"Ricambi"_s),
        u"Ricambi"_s);
    const QString desktop = MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP);
    result.launcher = !desktop.isEmpty() && MUtil::MakeFolder(desktop) &&
                      MUtil::MakeShortcut(QCoreApplication::applicationFilePath(), title, desktop,
                                          {u"--catalogue"_s, name}, name);
    if (!result.launcher)
        report(u"Impossibile creare il collegamento sul desktop (%1).\r\n"
               u"The desktop launcher could not be written (%1)."_s.arg(desktop));
    return result;
}

SetupResult InstallFrom(const QString &folderOrArchive)
{
    QString path = folderOrArchive;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QFileInfo source(path);
    QString archive;
    if (source.isDir()) {
        archive = FindCatalogueArchive(AddBackslash(path));
        if (archive.isEmpty()) {
            report(u"Nessun archivio del catalogo (*.7z) in %1\r\n"
                   u"No catalogue archive (*.7z) in %1"_s.arg(path));
            return {};
        }
        archive = AddBackslash(path) + archive;
    } else if (source.isFile() && source.suffix().compare(u"7z"_s, Qt::CaseInsensitive) == 0 &&
               !source.fileName().contains(u"wmf"_s, Qt::CaseInsensitive)) {
        // The archive itself named instead of its folder: what was meant is plain.
        archive = path;
    } else if (source.exists()) {
        report(u"%1 non è una cartella di setup né l'archivio di un catalogo.\r\n"
               u"%1 is neither a setup folder nor a catalogue archive."_s.arg(path));
        return {};
    } else {
        report(u"Cartella di setup non trovata: %1\r\n"
               u"Setup folder not found: %1"_s.arg(path));
        return {};
    }
    return RunSetup(archive);
}

} // namespace quarvel
