// The offline program's window: one viewer in offline mode on the active catalogue.
#pragma once

#include "control/core/HostPage.h"

#include <QMainWindow>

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

private:
    QString ActiveProgName;
    xRicambi *xRicambi1 = nullptr;
};
