#include "control/link/xHttp.h"

#include "control/data/AnswerEnvelope.h"
#include "control/data/xmlRecordset.h"
#include "control/link/DataFolderAnswers.h"
#include "control/link/FileCache.h"
#include "control/link/LinkErrors.h"
#include "control/link/LinkLog.h"
#include "control/link/LinkTransport.h"
#include "util/AtomicFile.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <new>

using namespace kx::link;

namespace {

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

// Text that names no encoding and is not UTF-8: the system's code page (windows-1252 on a UTF-8
// system), as catalogues made on Windows are written.
QString ansiText(const QByteArray &bytes)
{
    return MUtil::DecodeAnsi(bytes);
}

} // namespace

struct xHttp::Impl final : kx::link::FileCache::Owner
{
    xHttp *q;
    kx::link::LinkTransport transport;
    kx::link::DataFolderAnswers answers;
    kx::link::FileCache cache;
    // Set while GetFiles runs one file after the other: its caller is told of failures through
    // its own callback.
    bool quietFileErrors = false;
    // The file the next command asks about, for its wait text.
    QString waitingFor;
    // The refusal code of the last command answer, 0 when it was not refused.
    int lastRefusal = 0;
    // The address of a server that does not know the file list: it is not asked again.
    QString noFileListAt;

    explicit Impl(xHttp *owner)
        : q(owner), transport([this] { return limits(); }), answers([] { return folder(); }),
          cache(transport, *this)
    {
    }

    static QString folder() { return MUtil::context().DataFolder; }

    kx::link::CurlTransfer::Limits limits() const
    {
        return {q->TimeoutSeconds, qint64(qMax(1, q->MaxAnswerMB)) * 1024 * 1024};
    }

    // What a command fetches, as the wait text names it: the file whose stamp is asked, the
    // drawing whose record is asked, else the command's own name (a list).
    QString waitText(const QString &comando, const QStringList &p)
    {
        QString what;
        std::swap(what, waitingFor);
        if (!what.isEmpty()) return what;
        if (comando.compare(MUtil::Names::DrawingDataCommand, Qt::CaseInsensitive) == 0 &&
            p.size() >= 2)
            return p[1];
        return comando;
    }

    // --- what the file cache asks of the link ------------------------------------------------

    QString dataFolder() const override { return folder(); }

    QUrl commandUrl() const override { return QUrl(q->AppUrl + QStringLiteral("/gestione.aspx")); }

    QUrl fileUrl(const QString &fnome) const override
    {
        return QUrl(q->AppUrl + QStringLiteral("/dati/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(fnome.toUpper())));
    }

    static QStringList stampParameters(const QString &fnome)
    {
        return {QStringLiteral("FILE"), QStringLiteral("./dati/") + fnome.toUpper()};
    }

    QByteArray stampRequest(const QString &fnome) const override
    {
        return q->RequestDocument(MUtil::Names::FileInfoCommand, stampParameters(fnome));
    }

    QString askStamp(const QString &fnome) override
    {
        waitingFor = fnome;
        return q->RichiediDati(MUtil::Names::FileInfoCommand, stampParameters(fnome));
    }

    std::optional<FileCache::ServerFiles> askFileList(const QStringList &names) override
    {
        // The refusal an older server gives a command it does not know.
        constexpr int unknownCommand = 2;
        if (q->AppUrl == noFileListAt) return std::nullopt;
        const QString markup = q->RichiediDati(MUtil::Names::FileListCommand,
                                               {QStringLiteral("FILE"), names.join(u';')});
        if (markup.isEmpty()) {
            if (lastRefusal == unknownCommand) noFileListAt = q->AppUrl;
            return std::nullopt;
        }
        xmlRecordset rows;
        if (!rows.Carica(markup)) return std::nullopt;
        FileCache::ServerFiles files;
        files.reserve(rows.nrRighe());
        for (rows.riga = 0; rows.riga < rows.nrRighe(); ++rows.riga) {
            const QString stamp = rows.GetCampo(QStringLiteral("DATA")).trimmed();
            files.insert(rows.GetCampo(QStringLiteral("NOME")).toUpper(),
                         {stamp, rows.GetCampo(QStringLiteral("ARCHIVIO")).trimmed() ==
                                     QStringLiteral("1")});
        }
        return files;
    }

    void downloading(const QString &fnome) override { emit q->OnDownload(fnome); }

    void fileError(int number, const QString &description) override
    {
        if (!quietFileErrors) emit q->OnFileError(number, description);
    }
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
    if (Offline) return d->answers.answer(Comando, Parametri, &UltimoErrore);

    UltimoErrore.clear();
    d->lastRefusal = 0;
    QString error;
    const auto forget = qScopeGuard([this] { d->waitingFor.clear(); });
    const QByteArray body = RequestDocument(Comando, Parametri, &error);
    if (body.isEmpty()) {
        UltimoErrore = error;
        return {};
    }
    // A file named for the wait text is one whose time stamp is asked, not fetched.
    const WaitFor kind = d->waitingFor.isEmpty() ? WaitFor::Fetch : WaitFor::StampCheck;
    const QString what = d->waitText(Comando, Parametri);
    kx::link::WaitNotice notice{WaitNoticeMs, {}};
    if (!what.isEmpty())
        notice.tell = [this, what, kind](bool waiting) {
            emit OnWait(waiting ? what : QString(), kind);
        };
    Exchange ex = d->transport.perform(d->commandUrl(), &body, nullptr, notice);
    if (ex.error != 0 || ex.status == 0) {
        UltimoErrore = errorText(ex.error, ex.errorString);
        return {};
    }
    // The HTTP status is not looked at: an answer without the envelope fails in datiOf.
    // Handed over: the answer is read where it lies, not copied.
    const AnswerEnvelope a = AnswerEnvelope::read(std::move(ex.body), ansiText);
    if (a.hasRisposta && a.attributes.size() >= 2 && a.attributes.at(0) == QStringLiteral("0"))
        d->lastRefusal = a.attributes.at(1).toInt();
    return datiOf(a, &UltimoErrore);
}

QString xHttp::DatiOfAnswer(const QByteArray &answer, QString *error)
{
    return datiOf(AnswerEnvelope::read(answer, ansiText), error);
}

QString xHttp::datiOf(const AnswerEnvelope &a, QString *error)
{
    auto fail = [error](int n, const QString &what) {
        if (error) *error = errorText(n, what);
        return QString();
    };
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
    if (Offline) {
        const QString path = d->cache.localPath(fnome, fDest);
        return !path.isEmpty() && QFileInfo::exists(path);
    }
    // Running out of memory for a body is the one failure that arrives as an exception.
    try {
        return d->cache.getFile(fnome, fDest, Forza);
    } catch (const std::bad_alloc &) {
        qCWarning(kxLinkLog, "GetFile %s: out of memory", qUtf8Printable(fnome));
        return false;
    }
}

void xHttp::GetFiles(const QStringList &names, const std::function<void(int, bool)> &done)
{
    const int inFlight = qBound(1, Connections, 16);
    // What the server has of every file, in one request: the files are decided from it.
    const auto forget = qScopeGuard([this] { d->cache.forgetFiles(); });
    if (!Offline) d->cache.learnFiles(names);
    if (Offline || inFlight == 1) {
        const auto restore =
            qScopeGuard([this, was = d->quietFileErrors] { d->quietFileErrors = was; });
        d->quietFileErrors = true;
        for (int i = 0; i < names.size(); ++i)
            done(i, GetFile(names[i], QString(), false));
        return;
    }
    d->cache.getFiles(names, inFlight, done);
}

qint64 xHttp::BytesReceived() const
{
    return d->transport.received();
}

bool xHttp::SaveBinaryData(const QString &FileName, const QByteArray &ByteArray)
{
    return MUtil::WriteFileAtomically(FileName, ByteArray);
}
