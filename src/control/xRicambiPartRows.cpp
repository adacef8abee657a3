// The way from a part to its places: a click on a part row that frames every place of the part,
// opening a drawing by its code (deep links and the search page's command), and the link that
// names both.
#include "control/xRicambi.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"

#include "control/core/Mtrad.h"
#include "control/core/ViewerState.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/view/DrawingView.h"
#include "control/view/ViewerForm.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUrl>

#include <functional>

namespace {

using namespace Qt::StringLiterals;

// Runs `action` when the watched widget is clicked with the left button.
class ClickFilter : public QObject
{
public:
    ClickFilter(QObject *parent, std::function<void()> action)
        : QObject(parent), mAction(std::move(action))
    {
    }

protected:
    // Acts on the release of the left button, and still returns the base result, so the box gets
    // the event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            mAction();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> mAction;
};

} // namespace

void xRicambi::wirePartRows()
{
    // Five part rows. A click on any of a row's three boxes frames the part whose code is in that
    // row's testo0 box.
    for (int r = 0; r < 5; ++r) {
        for (QLineEdit *box :
             {ui->testo0[size_t(r)], ui->testo1[size_t(r)], ui->testo2[size_t(r)]}) {
            // The filter is parented to the box, so it is deleted with it. The row index is
            // captured by value and the code is read at click time, so the current text is used.
            box->installEventFilter(new ClickFilter(box, [this, r] {
                const QString code = ui->testo0[size_t(r)]->text();
                if (!code.isEmpty()) MostraParte(code);
            }));
            // The box's own context menu gives way to the part menu. The click position is mapped
            // to screen coordinates for the popup.
            box->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(box, &QWidget::customContextMenuRequested, this,
                    [this, r, box](const QPoint &at) { partRowMenu(r, box->mapToGlobal(at)); });
        }
    }
}

void xRicambi::partRowMenu(int row, const QPoint &at)
{
    const QString code = ui->testo0[size_t(row)]->text();
    // LinkTo gives an empty string when no drawing is shown or the program has no name. In that
    // case the copy action stays disabled.
    const QString link = code.isEmpty() ? QString() : LinkTo(code);
    // A fresh menu is built on each request, and WA_DeleteOnClose frees it once it closes.
    auto *menu = new QMenu(this);
    menu->setObjectName(u"mnuParte"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *show =
        menu->addAction(kx::Mtrad::Translate(u"Mostra nel disegno"_s, u"Mostra nel disegno"_s));
    show->setObjectName(u"actMostra"_s);
    show->setEnabled(!code.isEmpty());
    // The code is captured when the menu opens, so a later edit of the box does not change what
    // this action frames.
    connect(show, &QAction::triggered, this, [this, code] { MostraParte(code); });
    QAction *copy =
        menu->addAction(kx::Mtrad::Translate(u"Copia collegamento"_s, u"Copia collegamento"_s));
    copy->setObjectName(u"actCopiaCollegamento"_s);
    copy->setEnabled(!link.isEmpty());
    connect(copy, &QAction::triggered, this,
            [link] { QGuiApplication::clipboard()->setText(link); });
    menu->popup(at);
}

bool xRicambi::MostraParte(const QString &part)
{
    return mView->frame(part);
}

// An exact key match is tried first. Failing that, a case-insensitive scan skips category keys, so
// "ab12" finds the key "AB12".
bool xRicambi::ApriDisegno(const QString &drawing, const QString &part)
{
    const QString category = u"_CAT_"_s;
    QTreeWidgetItem *node = mNodes.value(drawing);
    if (!node) {
        for (auto it = mNodes.cbegin(); it != mNodes.cend() && !node; ++it)
            if (!it.key().startsWith(category) &&
                it.key().compare(drawing, Qt::CaseInsensitive) == 0)
                node = it.value();
    }
    // A node whose UserRole data starts with "_CAT_" is a category, not a drawing, and is refused.
    if (!node || node->data(0, Qt::UserRole).toString().startsWith(category)) return false;
    // A drawing the filter hides is shown with the whole list again, so the list shows it too.
    if (node->isHidden() || (node->parent() && node->parent()->isHidden())) ui->txtFiltro->clear();
    ui->tvImmagini->setCurrentItem(node);
    ui->tvImmagini->scrollToItem(node);
    // The node's click handler runs after selecting, so the part is framed only once that handler
    // has run for the drawing.
    tvImmagini_NodeClick(node);
    if (!part.isEmpty()) MostraParte(part);
    return true;
}

QString xRicambi::LinkTo(const QString &part) const
{
    const QString drawing = kx::viewerState().CurrentDrawingKey;
    const QString catalogue = MUtil::context().ProgName;
    if (drawing.isEmpty() || catalogue.isEmpty()) return {};
    namespace Names = MUtil::Names;
    // Values are percent-encoded, so a part "A B" becomes "A%20B". Keys are taken as they are.
    const auto pair = [](QLatin1StringView key, const QString &value) {
        return key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    // One form online and offline: it names the catalogue as its downloaded copy is named, and
    // quarvel opens it wherever the link is clicked.
    QString link = Names::LinkScheme + u"://"_s + Names::LinkOpen + u'?' +
                   pair(Names::LinkCatalogueKey, catalogue) + u'&' +
                   pair(Names::LinkDrawingKey, drawing);
    // The part pair is left out when the part is empty, so the link opens just the drawing.
    if (!part.isEmpty()) link += u'&' + pair(Names::LinkPartKey, part);
    return link;
}

void xRicambi::refreshPartRows()
{
    // The non-empty codes are joined with a trailing ';', for example "X1;Y2;", so all rows are
    // fetched in one request.
    QString codes;
    for (QLineEdit *e : ui->testo0)
        if (!e->text().isEmpty()) codes += e->text() + u';';
    if (codes.isEmpty()) return;
    xmlRecordset rs;
    rs.Carica(xSito->RichiediDati(MUtil::Names::ArticleRowsCommand,
                                  {u"LISTINO"_s, mListino, u"ARTICOLI"_s, codes}));
    for (size_t r = 0; r < ui->testo0.size(); ++r) {
        // Codes are compared case-insensitively. The first matching record sets the description,
        // and a row with no match keeps its old text.
        const QString code = ui->testo0[r]->text().toUpper();
        if (code.isEmpty()) continue;
        for (int i = 0; i < rs.nrRighe(); ++i) {
            rs.riga = i;
            if (rs.GetCampo(u"COD"_s).toUpper() != code) continue;
            ui->testo1[r]->setText(rs.GetCampo(u"DES"_s));
            break;
        }
    }
}
