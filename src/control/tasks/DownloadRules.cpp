// The rules of download all, the setup builder and the documentation link: no widget.
#include "control/tasks/DownloadRules.h"

#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "util/CatalogueNames.h"
#include "util/FileNames.h"
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <dlfcn.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Judges a MIME type by its name: valid, and then either on the exact list, an image other than
// SVG, or an OpenDocument or OOXML office type; a name holding "macroenabled" is refused before
// the prefix checks, so such office types never pass by prefix.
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

// Only the name is read here, so an invalid type (empty name) is never office.
bool isOfficeType(const QMimeType &t)
{
    const QString n = t.name();
    return n.startsWith(u"application/vnd.oasis.opendocument."_s) ||
           n.startsWith(u"application/vnd.openxmlformats-officedocument."_s) ||
           n == u"application/msword"_s || n == u"application/vnd.ms-excel"_s ||
           n == u"application/vnd.ms-powerpoint"_s;
}

} // namespace

namespace kx::tasks {

QString SetupProgramName(const QString &href)
{
    // With no "/" lastIndexOf gives -1 and mid(0) keeps the whole value; "pages/setup.exe" gives
    // "setup.exe".
    const QString name = href.mid(href.lastIndexOf(u'/') + 1);
    return MUtil::IsPlainFileName(name) ? name : QString();
}

bool ListAnswerReplaces(const QString &answer)
{
    // An empty answer is refused without parsing; otherwise it must both load and read as a list.
    if (answer.isEmpty()) return false;
    xmlRecordset fresh;
    return fresh.Carica(answer) && fresh.HasList();
}

QString FailedFilesMessage(const QString &intro, const QStringList &names)
{
    // With 12 names: intro, a space and "12", then the first ten names one a line, then "...".
    QString text = intro + u' ' + QString::number(names.size());
    for (const QString &n : names.mid(0, 10))
        text += u'\n' + n;
    if (names.size() > 10) text += QStringLiteral("\n...");
    return text;
}

bool FileHolds(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A differing length fails before any byte is read.
    if (!f.open(QIODevice::ReadOnly) || f.size() != bytes.size()) return false;
    char piece[64 * 1024];
    qsizetype at = 0;
    // Each piece read is compared with the same stretch of `bytes`; a short or failed read ends it
    // false.
    while (at < bytes.size()) {
        const qint64 n = f.read(piece, sizeof piece);
        if (n <= 0 || std::memcmp(piece, bytes.constData() + at, size_t(n)) != 0) return false;
        at += n;
    }
    // After exactly `bytes.size()` bytes the file must be at its end, so a file that grew after
    // its size was taken fails.
    return f.read(piece, 1) == 0;
}

bool IsOpenableDocument(const QString &path)
{
    const QFileInfo fi(path);
    // A symlink is refused even when it points at a document.
    if (!fi.isFile() || fi.isSymLink()) return false;
    const QMimeDatabase db;
    const QMimeType byName = db.mimeTypeForFile(fi, QMimeDatabase::MatchExtension);
    const QMimeType byContent = db.mimeTypeForFile(fi, QMimeDatabase::MatchContent);
    // The name must say document first; the content then confirms it.
    if (!isDocumentType(byName)) return false;
    if (isDocumentType(byContent)) return true;
    // Office files are archives of their parts: their content reads as the container.
    const QString c = byContent.name();
    // Sniffed content of an OOXML or OpenDocument file reads as a zip, of an older office file as
    // OLE storage; that is accepted only when the extension itself says office.
    return isOfficeType(byName) &&
           (c == u"application/zip"_s || c == u"application/x-ole-storage"_s);
}

QString DocumentationFile(int language)
{
    // Language 2 reads the key HelpKey followed by "2"; the default is "helpit.pdf".
    return MUtil::ReadIniValue(MUtil::Names::GeneralSection,
                               MUtil::Names::HelpKey + QString::number(language), u"helpit.pdf"_s);
}

QString OfflineProgramPath()
{
    Dl_info info{};
    // dladdr on this very function gives the file of the library holding it, so the paths are
    // found from where that library lies, not from the running program.
    if (dladdr(reinterpret_cast<void *>(&OfflineProgramPath), &info) && info.dli_fname) {
        const QFileInfo lib(QFile::decodeName(info.dli_fname));
        // <prefix>/lib or a multiarch <prefix>/lib/<triplet>.
        for (const QString &up : {u"/../bin/quarvel"_s, u"/../../bin/quarvel"_s}) {
            // cleanPath folds the "..": a library in <prefix>/lib gives <prefix>/bin/quarvel.
            const QString candidate = QDir::cleanPath(lib.absolutePath() + up);
            if (QFileInfo(candidate).isExecutable()) return candidate;
        }
    }
    // Fallback when the library's layout holds no executable, or dladdr finds nothing.
    const QString beside = QCoreApplication::applicationDirPath() + u"/quarvel"_s;
    return QFileInfo(beside).isExecutable() ? beside : QString();
}

} // namespace kx::tasks
