// The answers of the commands a viewer without a server asks, read from the lists that download
// all wrote into the data folder: the drawing list, a drawing's record, the rows of some parts.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class xmlRecordset;

namespace kx::link {

class DataFolderAnswers
{
public:
    // `folder` names the data folder; it is asked when a list is first read.
    explicit DataFolderAnswers(std::function<QString()> folder);
    ~DataFolderAnswers();

    // The markup of DATI that the server would answer to `comando` (any case): ELENCOIMMAGINI,
    // DATIIMMAGINE (field, value), ELENCOARTICOLI (listino, value, articoli, "A;B;"). "" for
    // another command; "" with `error` set when the list is missing or a row lacks the field.
    // The drawing list is read anew each time; the other two are loaded at first use and kept,
    // and a failed load is not repeated.
    QString answer(const QString &comando, const QStringList &params, QString *error);

private:
    struct List
    {
        std::unique_ptr<xmlRecordset> rows;
        bool loaded = false;
    };
    xmlRecordset *recordset(List &list, const QString &file);

    std::function<QString()> mFolder;
    List mImmagini;
    List mArticoli;
};

} // namespace kx::link
