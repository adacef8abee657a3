// The control's one link to the catalogue's server application, and its offline stand-in.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class xmlRecordset;
struct AnswerEnvelope;

class xHttp : public QObject
{
    Q_OBJECT
public:
    // What a slow request is doing, for its wait text.
    enum class WaitFor { Fetch, StampCheck };
    Q_ENUM(WaitFor)

    explicit xHttp(QObject *parent = nullptr);
    ~xHttp() override;

    QString AppUrl;       // base address, no trailing "/"; offline: DataFolder
    QString UltimoErrore; // last request failure text
    bool Offline = false;

    // A request or download is given up when less than 1 KB arrived in this many seconds.
    int TimeoutSeconds = 60;
    // Megabytes of one answer: a command answer held in memory, or a file streamed to disk. A
    // larger one fails the request, so an endless answer cannot fill the memory or the disk.
    int MaxAnswerMB = 1024;
    // Requests in flight at once while the whole catalogue is downloaded.
    int Connections = 4;
    // A request of the control's own still running after this many milliseconds says what it
    // fetches (OnWait), so a slow server never leaves the window waiting without a word.
    int WaitNoticeMs = 300;
    // Reads the three values above from the settings store, section "rete".
    void ReadNetworkSettings();

    // The language number every request carries; the control points it at its own setting.
    std::function<int()> CurrentLanguage = [] { return 1; };

    // Sends `Comando` with name/value pairs; returns the markup of DATI or "".
    QString RichiediDati(const QString &Comando, const QStringList &Parametri = {});
    // Makes sure DataFolder/<fDest or fnome> exists and is current.
    bool GetFile(const QString &fnome, const QString &fDest, bool Forza);
    // Fetches every file of `names` as GetFile(name, "", false) does, up to `Connections` at once
    // on connections of their own (with 1, one after the other as GetFile does); `done(i, ok)`
    // runs as file i ends, in any order. Failures are told only through `done`, never through
    // OnFileError. Returns when every file ended.
    void GetFiles(const QStringList &names, const std::function<void(int, bool)> &done);
    // Bytes received from the server since the link was made: for a progress display.
    qint64 BytesReceived() const;
    // Writes bytes to a file, replacing it only when complete. False (the old file kept) when
    // the file could not be written.
    bool SaveBinaryData(const QString &FileName, const QByteArray &ByteArray);

    // The request document RichiediDati sends for these arguments; "" with `error` set when the
    // arguments cannot form one (a name without a value, a name that is no element name).
    QByteArray RequestDocument(const QString &Comando, const QStringList &Parametri,
                               QString *error = nullptr) const;
    // The markup of DATI in a command answer, or "" with `error` set: to the server's error text
    // when it refused, else to "number - description" of what is wrong with the answer.
    static QString DatiOfAnswer(const QByteArray &answer, QString *error);
    // The time stamp of a "FILEINFO" answer's markup: the 14 digits "yyyyMMddHHmmss" right
    // behind "<DATI>". Empty when they are not 14 ASCII digits or not a real date and time. The
    // fields are kept as written (the server's wall clock, carried as UTC so no zone rule moves
    // them).
    static std::optional<QDateTime> StampOfMarkup(const QString &markup);

signals:
    // A download starts (the owner shows its wait text).
    void OnDownload(const QString &NomeFile);
    // A request has run for WaitNoticeMs: `what` names what it fetches (a file, a drawing, a
    // list), or the file whose time stamp it asks (`kind`); "" once that request ended.
    // Downloads are told by OnDownload instead.
    void OnWait(const QString &what, xHttp::WaitFor kind);
    // A file could not be fetched or written: the error number and its description. The link
    // never opens a window; the viewer tells the user.
    void OnFileError(int number, const QString &description);

private:
    static QString datiOf(const AnswerEnvelope &a, QString *error);

    struct Impl;
    std::unique_ptr<Impl> d;
};
