/*
 * Answers the list commands from files in the data folder instead of a server. The drawing list is
 * returned as the file's text on each call. A drawing's record and a set of part rows are looked
 * up by field in recordsets that recordset() loads on first use and then keeps. Found rows come
 * back wrapped in DATI; on a failure the answer is empty and the error text is set.
 */
#include "control/link/DataFolderAnswers.h"

#include "control/data/XmlText.h"
#include "control/data/xmlRecordset.h"
#include "control/link/LinkErrors.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"

#include <QFileInfo>

#include <optional>

namespace kx::link {

namespace {

const QString kMenu = MUtil::Names::DrawingListFile;
const QString kImmagini = MUtil::Names::DrawingsFile;
const QString kArticoli = MUtil::Names::ArticlesFile;

} // namespace

DataFolderAnswers::DataFolderAnswers(std::function<QString()> folder) : mFolder(std::move(folder))
{
}

DataFolderAnswers::~DataFolderAnswers() = default;

xmlRecordset *DataFolderAnswers::recordset(List &list, const QString &file)
{
    // The flag is set before loading, so a list that cannot be read stays an empty recordset and
    // is not read again.
    if (!list.loaded) {
        list.loaded = true;
        list.rows = std::make_unique<xmlRecordset>();
        // A list that names no encoding and is not UTF-8 is in the system's code page, as
        // catalogues made on Windows are written.
        list.rows->CaricaFile(mFolder() + u'/' + file, MUtil::DecodeAnsi);
    }
    return list.rows.get();
}

QString DataFolderAnswers::answer(const QString &comando, const QStringList &p, QString *error)
{
    const QString cmd = comando.toUpper();
    if (cmd == MUtil::Names::DrawingListCommand) {
        const QString path = mFolder() + u'/' + kMenu;
        // Written in UTF-8 by download all; a list made on Windows is in its code page.
        return QFileInfo::exists(path) ? kx::xml::ReadXmlFile(path, MUtil::DecodeAnsi) : QString();
    }
    const bool immaginiCmd = cmd == MUtil::Names::DrawingDataCommand;
    const bool articoliCmd = cmd == MUtil::Names::ArticleRowsCommand;
    if (!immaginiCmd && !articoliCmd) return {};
    xmlRecordset *rs =
        immaginiCmd ? recordset(mImmagini, kImmagini) : recordset(mArticoli, kArticoli);
    // DATIIMMAGINE uses p[0] and p[1] as field and value; ELENCOARTICOLI reads only p[3], the code
    // list, yet requires four parameters.
    if (p.size() < (immaginiCmd ? 2 : 4)) {
        if (error)
            *error =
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
            // With "A;A" the second A is skipped once the collected rows hold ">A<" as element
            // text, so a repeated code adds its row only once.
            if (rows->contains(u'>' + piece + u'<')) continue;
            const std::optional<QString> row =
                rs->FindNodoIndexed(QStringLiteral("COD"), piece, &why);
            // A single code without a row fails the whole answer, not just that code.
            if (!row) {
                rows.reset();
                break;
            }
            *rows += *row;
        }
    }
    if (rows) return QStringLiteral("<DATI>") + *rows + QStringLiteral("</DATI>");
    if (error)
        *error = rs->nrRighe() == 0
                     ? errorText(ErrListUnavailable, QStringLiteral("list not available: ") +
                                                         (immaginiCmd ? kImmagini : kArticoli))
                     : errorText(ErrRowWithoutField, why);
    return {};
}

} // namespace kx::link
