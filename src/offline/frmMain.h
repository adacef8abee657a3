// The offline program's window: one viewer in offline mode on the active catalogue.
#pragma once

#include "control/core/HostPage.h"

#include <QMainWindow>

class QMenu;
class xRicambi;

class frmMain : public QMainWindow, public kx::Host
{
    Q_OBJECT
    Q_PROPERTY(QString Progname READ Progname)

public:
    explicit frmMain(const QString &activeProgName, QWidget *parent = nullptr);

    // The active catalogue's name, "Ricambi" when there is none.
    QString Progname() const;
    // What the viewer asks of its host: "ProgName", in any letter case.
    std::optional<QVariant> hostProperty(const QString &name) override;

    xRicambi *viewer() const { return xRicambi1; }

    // Shows the window as it was last left for this catalogue (maximized the first time), then
    // the drawing and zoom it showed, unless `drawing` names one to open instead (with `part`
    // outlined). False when that drawing is not in the catalogue.
    bool showRemembered(const QString &drawing, const QString &part);
    // Keeps the window's geometry, the drawing shown and its zoom for the next start.
    void rememberView() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void drawingShown(const QString &drawing);
    void fillCatalogueMenu();
    void openCatalogue(const QString &name);

    QString ActiveProgName;
    QString mDrawing; // the drawing shown, "" for none
    xRicambi *xRicambi1 = nullptr;
    QMenu *mCatalogues = nullptr;
};
