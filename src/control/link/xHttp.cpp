#include "control/link/xHttp.h"

#include "control/data/AnswerEnvelope.h"
#include "control/data/XmlText.h"
#include "control/data/xmlRecordset.h"
#include "control/link/CurlMulti.h"
#include "control/link/CurlTransfer.h"
#include "control/link/LinkLog.h"
#include "util/AtomicFile.h"
#include "util/FileNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <new>

namespace {

// Error numbers of the link's own failures; network failures keep Qt's numbers (below 1000).
enum LinkError {
    ErrBadParameterName = 5,
    ErrParameterWithoutValue = 9,
    ErrAnswerNotXml = 1001,
    ErrAnswerShape = 1002,
    ErrListUnavailable = 1003,
    ErrRowWithoutField = 1004,
    ErrMissingParameter = 1005,
    ErrIncompleteBody = 1006,
    ErrWrite = 1007,
    // 1008 to 1010 and 1012 are the transfer's own (CurlTransfer).
    ErrAnswerEncoding = 1011,
};

QString errorText(int number, const QString &description)
{
    return QString::number(number) + QStringLiteral(" - ") + description;
}

const QString kMenu = QStringLiteral("menu.xml");
const QString kImmagini = QStringLiteral("immagini.xml");
const QString kArticoli = QStringLiteral("articoli.xml");

// An XML element name (letters, "_", then also digits, "-" and "."; no colon, so no namespace
// prefix, and nothing that could close the element or open another).
bool isElementName(const QString &name)
{
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool first = c.isLetter() || c == u'_';
        if (!(first || (i > 0 && (c.isDigit() || c == u'-' || c == u'.')))) return false;
    }
    return true;
}

void appendEscaped(QString &out, const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '\r':
            out += QStringLiteral("&#13;");
            break;
        default:
            out += c;
        }
    }
}

// What one HTTP exchange gave.
struct Exchange
{
    int error = 0; // 0: no transport failure
    QString errorString;
    int status = 0; // 0: no HTTP answer at all
    QByteArray body;
    bool complete = false;    // announced length reached, or the chunked end seen
    bool interrupted = false; // the application is closing
    bool writeFailed = false;
    QString writeError;
};

// Text that names no encoding and is not UTF-8: the system's code page (windows-1252 on a UTF-8
// system), as catalogues made on Windows are written.
QString ansiText(const QByteArray &bytes)
{
    return MUtil::DecodeAnsi(bytes);
}

// Minutes since an arbitrary epoch, seconds ignored: the difference of two such values counts
// the minute boundaries crossed, read on the local clock without any time-zone conversion.
qint64 wholeMinutes(const QDate &d, const QTime &t)
{
    return d.toJulianDay() * 1440 + t.hour() * 60 + t.minute();
}

} // namespace

struct xHttp::Impl
{
    xHttp *q;
    kx::CurlMulti multi;

    // Offline record sets, loaded at first use and kept; a failed load is not repeated.
    std::unique_ptr<xmlRecordset> immagini;
    std::unique_ptr<xmlRecordset> articoli;
    bool immaginiLoaded = false;
    bool articoliLoaded = false;
    // Set while GetFiles runs: its caller is told of failures through its own callback.
    bool quietFileErrors = false;
    // The file the next command asks about, for its wait text.
    QString waitingFor;

    explicit Impl(xHttp *owner) : q(owner) {}

    QString dataFolder() const { return MUtil::context().DataFolder; }

    kx::CurlTransfer::Limits limits() const
    {
        return {q->TimeoutSeconds, qint64(qMax(1, q->MaxAnswerMB)) * 1024 * 1024};
    }

    // Starts one request on `m`; `then` runs once it has ended. When `sink` is given, a 200
    // answer's body is streamed into it instead of being kept, and its temporary is made with
    // the body's first bytes: an answer without the file (no archive on the server) touches no
    // disk. The handle serves to cancel it.
    CURL *send(kx::CurlMulti &m, const QUrl &url, const QByteArray *postBody,
               MUtil::AtomicFile *sink, std::function<void(Exchange &)> then)
    {
        struct Pending
        {
            kx::CurlTransfer transfer;
            Exchange ex;
        };
        auto p = std::shared_ptr<Pending>(new Pending{kx::CurlTransfer(url, limits()), {}});
        if (postBody) p->transfer.setPost(*postBody, QByteArrayLiteral("text/xml"));
        if (sink) {
            p->transfer.setSink([ex = &p->ex, sink](const char *data, qsizetype size) {
                if ((sink->isOpen() || sink->open()) && sink->write(QByteArrayView(data, size)))
                    return true;
                ex->writeFailed = true;
                ex->writeError = sink->errorString();
                return false;
            });
        }
        CURL *handle = p->transfer.handle();
        m.add(handle, [p, then = std::move(then)](CURLcode code) {
            p->transfer.finish(code);
            kx::CurlTransfer::Result r = p->transfer.takeResult();
            p->ex.status = r.status;
            p->ex.error = r.error;
            p->ex.errorString = r.errorString;
            p->ex.body = std::move(r.body);
            p->ex.complete = r.complete;
            then(p->ex);
        });
        return handle;
    }

    static Exchange interrupted()
    {
        Exchange ex;
        ex.interrupted = true;
        ex.error = kx::CurlTransfer::ErrInterrupted;
        ex.errorString = QStringLiteral("interrupted: the application is closing");
        return ex;
    }

    // Runs one request to its end in a local event loop that lets the window paint but keeps
    // the user from starting a second action. A request still running after WaitNoticeMs says
    // `what` it fetches through OnWait, and says it no more once it ended.
    Exchange perform(const QUrl &url, const QByteArray *postBody, MUtil::AtomicFile *sink,
                     const QString &what = {}, xHttp::WaitFor kind = xHttp::WaitFor::Fetch)
    {
        Exchange result;
        bool ended = false;
        CURL *handle = send(multi, url, postBody, sink, [&](Exchange &ex) {
            result = std::move(ex);
            ended = true;
        });
        QTimer notice;
        bool told = false;
        if (!what.isEmpty()) {
            notice.setSingleShot(true);
            QObject::connect(&notice, &QTimer::timeout, [&] {
                told = true;
                emit q->OnWait(what, kind);
            });
            notice.start(qMax(0, q->WaitNoticeMs));
        }
        const bool whole = multi.wait([&] { return ended; });
        notice.stop();
        if (told) emit q->OnWait(QString(), kind);
        if (!whole) {
            multi.cancel(handle);
            return interrupted();
        }
        return result;
    }

    class FileFetch;

    QUrl commandUrl() const { return QUrl(q->AppUrl + QStringLiteral("/gestione.aspx")); }

    QUrl fileUrl(const QString &fnome) const
    {
        return QUrl(q->AppUrl + QStringLiteral("/dati/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(fnome.toUpper())));
    }

    // --- offline answers --------------------------------------------------------------------

    xmlRecordset *recordset(std::unique_ptr<xmlRecordset> &rs, bool &loaded, const QString &file)
    {
        if (!loaded) {
            loaded = true;
            rs = std::make_unique<xmlRecordset>();
            rs->CaricaFile(dataFolder() + u'/' + file, ansiText);
        }
        return rs.get();
    }

    QString answerOffline(const QString &comando, const QStringList &p)
    {
        const QString cmd = comando.toUpper();
        if (cmd == QStringLiteral("ELENCOIMMAGINI")) {
            const QString path = dataFolder() + u'/' + kMenu;
            // Written in UTF-8 by download all; a list made on Windows is in its code page.
            return QFileInfo::exists(path) ? kx::xml::ReadXmlFile(path, ansiText) : QString();
        }
        const bool immaginiCmd = cmd == QStringLiteral("DATIIMMAGINE");
        const bool articoliCmd = cmd == QStringLiteral("ELENCOARTICOLI");
        if (!immaginiCmd && !articoliCmd) return {};
        xmlRecordset *rs = immaginiCmd ? recordset(immagini, immaginiLoaded, kImmagini)
                                       : recordset(articoli, articoliLoaded, kArticoli);
        if (p.size() < (immaginiCmd ? 2 : 4)) {
            q->UltimoErrore =
                errorText(ErrMissingParameter,
                          immaginiCmd ? QStringLiteral("DATIIMMAGINE needs a field and a value")
                                      : QStringLiteral("ELENCOARTICOLI needs a code list"));
            return {};
        }
        QString why;
        std::optional<QString> rows;
        if (immaginiCmd) {
            rows = rs->FindNodoIndexed(p[0], p[1], &why);
        } else {
            rows = QString();
            for (const QString &piece : p[3].split(u';')) {
                if (rows->contains(u'>' + piece + u'<')) continue;
                const std::optional<QString> row =
                    rs->FindNodoIndexed(QStringLiteral("COD"), piece, &why);
                if (!row) {
                    rows.reset();
                    break;
                }
                *rows += *row;
            }
        }
        if (rows) return QStringLiteral("<DATI>") + *rows + QStringLiteral("</DATI>");
        q->UltimoErrore = rs->nrRighe() == 0 ? errorText(ErrListUnavailable,
                                                         QStringLiteral("list not available: ") +
                                                             (immaginiCmd ? kImmagini : kArticoli))
                                             : errorText(ErrRowWithoutField, why);
        return {};
    }

    // --- file fetch ----------------------------------------------------------------------------

    // True when the local copy at `path` counts as current for the server's file `fnome`.
    bool isCurrent(const QString &fnome, const QString &path)
    {
        waitingFor = fnome;
        const QString markup =
            q->RichiediDati(QStringLiteral("FILEINFO"),
                            {QStringLiteral("FILE"), QStringLiteral("./dati/") + fnome.toUpper()});
        return stampKeeps(markup, path);
    }

    // What a command fetches, as the wait text names it: the file whose stamp is asked, the
    // drawing whose record is asked, else the command's own name (a list).
    QString waitText(const QString &comando, const QStringList &p)
    {
        QString what;
        std::swap(what, waitingFor);
        if (!what.isEmpty()) return what;
        if (comando.compare(QStringLiteral("DATIIMMAGINE"), Qt::CaseInsensitive) == 0 &&
            p.size() >= 2)
            return p[1];
        return comando;
    }

    // True when the "FILEINFO" answer `markup` keeps the local copy at `path`.
    static bool stampKeeps(const QString &markup, const QString &path)
    {
        if (markup.isEmpty()) return false;
        const std::optional<QDateTime> stamp = StampOfMarkup(markup);
        const QDateTime fileTime = QFileInfo(path).lastModified();
        // A stamp that cannot be compared keeps the copy.
        if (!stamp || !fileTime.isValid()) return true;
        const qint64 diff = wholeMinutes(stamp->date(), stamp->time()) -
                            wholeMinutes(fileTime.date(), fileTime.time());
        return diff < 30;
    }

    // Fetches the archive `fnome`.7z and puts `fnome` from it at `path`, replacing the old copy
    // only once the new one is out of the archive.
    bool viaArchive(const QString &fnome, const QString &path)
    {
        const QString archiveName = fnome + QStringLiteral(".7z");
        if (!MUtil::IsPlainFileName(archiveName) || !q->GetFile(archiveName, QString(), true))
            return false;
        return extract(dataFolder(), fnome, archiveName, path);
    }

    // Takes `fnome` out of the archive `archiveName` in `folder` and puts it at `path`. It works
    // in a staging folder of its own and touches nothing else, so it may run on a worker thread.
    static bool extract(const QString &folder, const QString &fnome, const QString &archiveName,
                        const QString &path)
    {
        QTemporaryDir tmp(folder + QStringLiteral("/.kx-extract-XXXXXX"));
        if (!tmp.isValid()) return false;
        if (!MUtil::ArchiveExtractToStaging(folder + u'/' + archiveName, QString(), tmp.path()))
            return false;
        // The entry in the caller's case, else the one entry whose name differs only in case.
        QString found;
        const QString exact = tmp.path() + u'/' + fnome;
        QFileInfo fi(exact);
        if (fi.isFile() && !fi.isSymLink()) {
            found = exact;
        } else {
            const QStringList names = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
            for (const QString &n : names) {
                if (n.compare(fnome, Qt::CaseInsensitive) == 0 &&
                    !QFileInfo(tmp.path() + u'/' + n).isSymLink()) {
                    found = tmp.path() + u'/' + n;
                    break;
                }
            }
        }
        if (found.isEmpty()) return false;
        return std::rename(QFile::encodeName(found).constData(),
                           QFile::encodeName(path).constData()) == 0;
    }

    bool download(const QString &fnome, const QString &path)
    {
        emit q->OnDownload(fnome);
        MUtil::AtomicFile out(path);
        const Exchange ex = perform(fileUrl(fnome), nullptr, &out);
        // Closing: the old copy stays, the temporary goes, and nobody is left to be told.
        if (ex.interrupted) return false;
        if (ex.status != 0 && ex.status != 200 && !ex.writeFailed) return false;
        int number = 0;
        QString description;
        if (ex.writeFailed) {
            number = ErrWrite;
            description = ex.writeError;
        } else if (ex.error != 0) {
            number = ex.error;
            description = ex.errorString;
        } else if (!ex.complete) {
            // Ended by the connection closing: no way to tell a whole body from a cut one.
            number = ErrIncompleteBody;
            description = QStringLiteral("the answer gave neither its length nor its end");
        }
        if (number == 0 && !commitBody(out)) {
            number = ErrWrite;
            description = out.errorString();
        }
        if (number != 0) {
            fileError(number, description);
            return false;
        }
        return true;
    }

    // Puts a complete body in place; an empty one never opened its temporary.
    static bool commitBody(MUtil::AtomicFile &out)
    {
        return (out.isOpen() || out.open()) && out.commit();
    }

    void fileError(int number, const QString &description)
    {
        if (!quietFileErrors) emit q->OnFileError(number, description);
    }
};

// One file through the cache rule of GetFile(name, "", false), step by step on a multi handle
// shared with other files: the stamp, then the archive, then the file itself. Failures are only
// reported through `done`; the local copy stays until a complete replacement is in place.
// Archives are unpacked on `workers`, so the other transfers go on meanwhile; the result comes
// back to this thread through `home`.
class xHttp::Impl::FileFetch
{
public:
    FileFetch(xHttp::Impl &d, kx::CurlMulti &m, QThreadPool &workers, QObject &home,
              const QString &fnome, std::function<void(bool)> done)
        : d(d), m(m), workers(workers), home(home), fnome(fnome), done(std::move(done))
    {
    }

    void start()
    {
        const QString folder = d.dataFolder();
        if (!MUtil::IsPlainFileName(fnome) || folder.isEmpty()) return finish(false);
        path = folder + u'/' + fnome;
        if (QFileInfo::exists(path))
            askStamp();
        else
            archiveOrPlain();
    }

private:
    void askStamp()
    {
        const QByteArray body = d.q->RequestDocument(
            QStringLiteral("FILEINFO"),
            {QStringLiteral("FILE"), QStringLiteral("./dati/") + fnome.toUpper()});
        d.send(m, d.commandUrl(), &body, nullptr, [this](Exchange &ex) {
            QString error;
            const QString markup =
                ex.error == 0 && ex.status != 0 ? xHttp::DatiOfAnswer(ex.body, &error) : QString();
            if (xHttp::Impl::stampKeeps(markup, path))
                finish(true);
            else
                archiveOrPlain();
        });
    }

    void archiveOrPlain()
    {
        const QString archiveName = fnome + QStringLiteral(".7z");
        if (fnome.endsWith(QStringLiteral(".7z"), Qt::CaseInsensitive) ||
            !MUtil::IsPlainFileName(archiveName))
            return plain();
        fetch(archiveName, [this, archiveName](bool ok) {
            if (ok)
                extract(archiveName);
            else
                plain();
        });
    }

    void extract(const QString &archiveName)
    {
        workers.start([this, folder = d.dataFolder(), name = fnome, archiveName, to = path] {
            const bool ok = xHttp::Impl::extract(folder, name, archiveName, to);
            QMetaObject::invokeMethod(
                &home,
                [this, ok] {
                    if (ok)
                        finish(true);
                    else
                        plain();
                    m.wake();
                },
                Qt::QueuedConnection);
        });
    }

    void plain()
    {
        fetch(fnome, [this](bool ok) { finish(ok); });
    }

    // Downloads `name` over its local copy; `then(true)` once the complete file is in place.
    void fetch(const QString &name, std::function<void(bool)> then)
    {
        emit d.q->OnDownload(name);
        out = std::make_unique<MUtil::AtomicFile>(d.dataFolder() + u'/' + name);
        d.send(m, d.fileUrl(name), nullptr, out.get(), [this, then](Exchange &ex) {
            const bool ok = ex.error == 0 && ex.status == 200 && ex.complete && !ex.writeFailed &&
                            commitBody(*out);
            out.reset();
            then(ok);
        });
    }

    void finish(bool ok)
    {
        ended = true;
        done(ok);
    }

    xHttp::Impl &d;
    kx::CurlMulti &m;
    QThreadPool &workers;
    QObject &home;
    QString fnome;
    QString path;
    std::function<void(bool)> done;
    std::unique_ptr<MUtil::AtomicFile> out;

public:
    bool ended = false;
};

xHttp::xHttp(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

void xHttp::ReadNetworkSettings()
{
    // A value that is not a whole number in its range keeps the default.
    auto read = [](const QString &key, int def, int lo, int hi) {
        bool ok = false;
        const int v = SettingsStore::GetSetting(SettingsStore::App, QStringLiteral("rete"), key,
                                                QString::number(def))
                          .trimmed()
                          .toInt(&ok);
        return ok && v >= lo && v <= hi ? v : def;
    };
    TimeoutSeconds = read(QStringLiteral("timeout"), 60, 1, 24 * 3600);
    MaxAnswerMB = read(QStringLiteral("maxrisposta"), 1024, 1, 1024 * 1024);
    Connections = read(QStringLiteral("connessioni"), 4, 1, 16);
}

xHttp::~xHttp() = default;

std::optional<QDateTime> xHttp::StampOfMarkup(const QString &markup)
{
    // The stamp stands right behind the six characters of "<DATI>".
    const QString s = markup.mid(6, 14);
    if (s.size() != 14) return std::nullopt;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    const QDate date(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
    const QTime time(s.mid(8, 2).toInt(), s.mid(10, 2).toInt(), s.mid(12, 2).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QByteArray xHttp::RequestDocument(const QString &Comando, const QStringList &Parametri,
                                  QString *error) const
{
    auto fail = [error](int n, const QString &what) {
        if (error) *error = errorText(n, what);
        return QByteArray();
    };
    if (Parametri.size() % 2 != 0)
        return fail(ErrParameterWithoutValue,
                    QStringLiteral("parameter without a value: ") + Parametri.last());
    QString doc = QStringLiteral("<?xml version='1.0'?><RICHIESTA><COMANDO>");
    appendEscaped(doc, Comando);
    doc += QStringLiteral("</COMANDO><PARAMETRI><LINGUA>");
    doc += QString::number(CurrentLanguage ? CurrentLanguage() : 1);
    doc += QStringLiteral("</LINGUA>");
    for (qsizetype i = 0; i + 1 < Parametri.size(); i += 2) {
        const QString name = Parametri[i].toUpper();
        if (!isElementName(name))
            return fail(ErrBadParameterName, QStringLiteral("not an element name: ") + name);
        const QString &value = Parametri[i + 1];
        if (value.isEmpty()) {
            doc += u'<' + name + QStringLiteral("/>");
        } else {
            doc += u'<' + name + u'>';
            appendEscaped(doc, value);
            doc += QStringLiteral("</") + name + u'>';
        }
    }
    doc += QStringLiteral("</PARAMETRI></RICHIESTA>");
    if (error) error->clear();
    return doc.toUtf8();
}

QString xHttp::RichiediDati(const QString &Comando, const QStringList &Parametri)
{
    if (Offline) return d->answerOffline(Comando, Parametri);

    UltimoErrore.clear();
    QString error;
    const auto forget = qScopeGuard([this] { d->waitingFor.clear(); });
    const QByteArray body = RequestDocument(Comando, Parametri, &error);
    if (body.isEmpty()) {
        UltimoErrore = error;
        return {};
    }
    // A file named for the wait text is one whose time stamp is asked, not fetched.
    const WaitFor kind = d->waitingFor.isEmpty() ? WaitFor::Fetch : WaitFor::StampCheck;
    const Exchange ex =
        d->perform(d->commandUrl(), &body, nullptr, d->waitText(Comando, Parametri), kind);
    if (ex.error != 0 || ex.status == 0) {
        UltimoErrore = errorText(ex.error, ex.errorString);
        return {};
    }
    // The HTTP status is not looked at: an answer without the envelope fails in DatiOfAnswer.
    return DatiOfAnswer(ex.body, &UltimoErrore);
}

QString xHttp::DatiOfAnswer(const QByteArray &answer, QString *error)
{
    auto fail = [error](int n, const QString &what) {
        if (error) *error = errorText(n, what);
        return QString();
    };
    const AnswerEnvelope a = AnswerEnvelope::read(answer, ansiText);
    if (!a.unsupportedEncoding.isEmpty())
        return fail(ErrAnswerEncoding,
                    QStringLiteral("answer in an encoding that cannot be read: ") +
                        a.unsupportedEncoding);
    if (!a.parsed)
        return fail(ErrAnswerNotXml, QStringLiteral("answer is not XML: ") + a.parseError);
    if (!a.hasRisposta) return fail(ErrAnswerShape, QStringLiteral("answer without RISPOSTA"));
    if (a.attributes.isEmpty())
        return fail(ErrAnswerShape, QStringLiteral("answer without a result flag"));
    if (a.attributes.at(0) == QStringLiteral("1")) {
        if (!a.hasRisultato)
            return fail(ErrAnswerShape, QStringLiteral("answer without RISULTATO"));
        if (!a.hasDati) return fail(ErrAnswerShape, QStringLiteral("answer without DATI"));
        return a.datiMarkup;
    }
    if (a.attributes.size() < 3)
        return fail(ErrAnswerShape, QStringLiteral("refusal without an error text"));
    if (error) *error = a.attributes.at(2);
    return {};
}

bool xHttp::GetFile(const QString &fnome, const QString &fDest, bool Forza)
{
    const QString local = fDest.isEmpty() ? fnome : fDest;
    // Names come from the server and from pages: none may lead outside the data folder.
    if (!MUtil::IsPlainFileName(fnome) || !MUtil::IsPlainFileName(local)) return false;
    const QString folder = d->dataFolder();
    if (folder.isEmpty()) return false;
    const QString path = folder + u'/' + local;
    if (Offline) return QFileInfo::exists(path);

    // The local copy stays in place until a complete replacement is ready. Running out of memory
    // for a body is the one failure that arrives as an exception.
    try {
        const bool exists = QFileInfo::exists(path);
        if (exists && !Forza && d->isCurrent(fnome, path)) return true;
        if (!Forza && !fnome.endsWith(QStringLiteral(".7z"), Qt::CaseInsensitive) &&
            d->viaArchive(fnome, path))
            return true;
        return d->download(fnome, path);
    } catch (const std::bad_alloc &) {
        qCWarning(kxLinkLog, "GetFile %s: out of memory", qUtf8Printable(fnome));
        return false;
    }
}

void xHttp::GetFiles(const QStringList &names, const std::function<void(int, bool)> &done)
{
    const int inFlight = qBound(1, Connections, 16);
    if (Offline || inFlight == 1) {
        const auto restore =
            qScopeGuard([this, was = d->quietFileErrors] { d->quietFileErrors = was; });
        d->quietFileErrors = true;
        for (int i = 0; i < names.size(); ++i)
            done(i, GetFile(names[i], QString(), false));
        return;
    }
    std::vector<std::unique_ptr<Impl::FileFetch>> fetches;
    // Connections of their own, at most `inFlight` to the server. Declared after the fetches, so
    // its transfers are gone before the fetches they write into.
    kx::CurlMulti multi;
    multi.setMaxHostConnections(inFlight);
    // Unpacking runs beside the transfers. The workers are waited for before `home` goes, and
    // `home` takes their undelivered results with it.
    QObject home;
    QThreadPool workers;
    workers.setMaxThreadCount(inFlight);
    int next = 0;
    int active = 0;
    std::function<void()> startMore = [&] {
        while (active < inFlight && next < names.size()) {
            const int i = next++;
            ++active;
            fetches.push_back(std::make_unique<Impl::FileFetch>(*d, multi, workers, home, names[i],
                                                                [&, i](bool ok) {
                                                                    --active;
                                                                    done(i, ok);
                                                                    startMore();
                                                                }));
            fetches.back()->start();
        }
    };
    startMore();
    const bool whole = multi.wait([&] { return active == 0 && next >= names.size(); });
    if (whole) return;
    // The application is closing: what did not end has failed, and its temporary goes.
    for (qsizetype k = 0; k < qsizetype(fetches.size()); ++k) {
        if (!fetches[k]->ended) done(int(k), false);
    }
    for (int i = next; i < names.size(); ++i)
        done(i, false);
}

bool xHttp::SaveBinaryData(const QString &FileName, const QByteArray &ByteArray)
{
    return MUtil::WriteFileAtomically(FileName, ByteArray);
}
