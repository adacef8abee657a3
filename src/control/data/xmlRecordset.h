// Rows and fields of one XML list: a list element whose children are rows, and rows whose child
// elements are named fields with text values. The one reader of that shape.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class xmlRecordset
{
public:
    // Raised by GetNodo only (no list loaded, or a row visited before the match lacks the field).
    struct Failure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    xmlRecordset();
    ~xmlRecordset();
    xmlRecordset(const xmlRecordset &) = delete;
    xmlRecordset &operator=(const xmlRecordset &) = delete;

    bool Carica(const QString &src);
    // Same, from UTF-8 bytes (avoids a conversion for large files).
    bool CaricaUtf8(const QByteArray &src);
    // Same, from a file read straight into the parser's memory. A file with a byte-order mark
    // is read in its form; one that names no encoding and is not valid UTF-8 is decoded with
    // `decode` (windows-1252 when none is given). False when the file cannot be read or names an
    // encoding that cannot be decoded; the list is then empty.
    bool CaricaFile(const QString &path,
                    const std::function<QString(const QByteArray &)> &decode = {});

    int nrRighe() const;
    // True when the last load gave a list (its text parsed), also one without rows.
    bool HasList() const;
    int riga = 0;

    bool Successivo();
    bool Precedente();
    QString GetCampo(const QString &Nome) const;
    QString GetNomeCampo(int xRiga) const;
    int GetNumeroCampi() const;
    QString GetRiga(int xRiga) const;
    QString GetNodo(const QString &Nome, const QString &Valore) const; // may throw Failure
    QString PreparaResXml(const QString &xStr);

    // Fast form of GetNodo for record sets that are kept and queried many times: the first call
    // for a field name indexes the rows; results and failures are exactly those of GetNodo.
    QString GetNodoIndexed(const QString &Nome, const QString &Valore); // may throw Failure
    // The same without throwing: nullopt where GetNodoIndexed throws, with `why` set to the reason.
    std::optional<QString> FindNodoIndexed(const QString &Nome, const QString &Valore,
                                           QString *why = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
