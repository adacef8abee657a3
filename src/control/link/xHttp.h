// The control's one link to the catalogue's server application, and its offline stand-in.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class xmlRecordset;

class xHttp : public QObject
{
    Q_OBJECT
public:
    explicit xHttp(QObject *parent = nullptr);
    ~xHttp() override;

    QString AppUrl;       // base address, no trailing "/"; offline: DataFolder
    QString UltimoErrore; // last request failure text
    bool Offline = false;

    // Seconds without progress before a request or download is given up (default 60).
    int TimeoutSeconds = 60;

    // Sends `Comando` with name/value pairs; returns the markup of DATI or "".
    QString RichiediDati(const QString &Comando, const QStringList &Parametri = {});
    // Makes sure DataFolder/<fDest or fnome> exists and is current.
    bool GetFile(const QString &fnome, const QString &fDest, bool Forza);
    // Writes bytes to a file (replacing it only when complete). Throws std::runtime_error.
    void SaveBinaryData(const QString &FileName, const QByteArray &ByteArray);

signals:
    void OnDownload(const QString &NomeFile);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
