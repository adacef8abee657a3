#include "control/pages/PrintPage.h"

#include "control/pages/PageCharset.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"
#include "util/TextCodec.h"

namespace kx::pages {

QString FillPrintPage(const QString &pageTemplate, const QString &imageFile,
                      const TranslateFn &translate)
{
    QString page = pageTemplate;
    // The heading first, so a picture whose name holds the word keeps its name.
    const QString heading = QStringLiteral("Stampa");
    if (translate) page.replace(heading, MUtil::EscapeHtml(translate(heading, heading)));
    page.replace(QStringLiteral("$PATHIMMAGINE"),
                 QStringLiteral("./") + MUtil::EscapeMarkup(imageFile));
    return page;
}

std::optional<QString> MakePrintPage(const QString &dataFolder, const QString &imageFile,
                                     const TranslateFn &translate)
{
    if (imageFile.isEmpty()) return std::nullopt;
    const QString tpl = ReadPageTemplate(dataFolder + u'/' + MUtil::Names::PrintTemplateFile);
    const QString path = dataFolder + u'/' + QLatin1String(PrintPageFile);
    // Written in UTF-8 under a charset that says so, whatever the template declared.
    MUtil::WriteUtf8File(path, DeclareUtf8(FillPrintPage(tpl, imageFile, translate)));
    return path;
}

} // namespace kx::pages
