#include "offline/frmMain.h"

#include "control/xRicambi.h"

#include <QIcon>

using namespace Qt::StringLiterals;

namespace {
// The window's and the viewer's back colour (blue 255, green 248, red 240).
const QColor BackColour(240, 248, 255);
} // namespace

frmMain::frmMain(const QString &activeProgName, QWidget *parent)
    : QMainWindow(parent), ActiveProgName(activeProgName)
{
    setObjectName(u"frmMain"_s);
    setWindowIcon(QIcon(u":/quarvel/quarvel.svg"_s));

    // The viewer reads its design-time settings and starts itself; it asks this window for
    // "ProgName" while doing so.
    xRicambi1 = new xRicambi(this);
    xRicambi1->setObjectName(u"xRicambi1"_s);
    xRicambi1->setHost(this);
    xRicambi1->setBackColor(BackColour);
    QFont font;
    font.setFamilies({u"MS Sans Serif"_s, u"DejaVu Sans"_s});
    font.setPointSizeF(8.25);
    xRicambi1->readProperties(
        QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, true}, {u"Font"_s, font}});
    // The viewer fills the window whatever its size.
    setCentralWidget(xRicambi1);

    setWindowTitle(xRicambi1->CatalogueCaption());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, xRicambi1->BackColor());
    setPalette(pal);
    setAutoFillBackground(true);
}

QString frmMain::Progname() const
{
    return ActiveProgName.isEmpty() ? u"Ricambi"_s : ActiveProgName;
}

std::optional<QVariant> frmMain::hostProperty(const QString &name)
{
    if (name.compare(u"ProgName"_s, Qt::CaseInsensitive) == 0) return QVariant(Progname());
    return std::nullopt;
}
