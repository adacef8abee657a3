// The viewer's download-all and setup buttons and its documentation link.
#include "xRicambi.h"

#include <QFont>
#include <QLabel>

struct xRicambi::OfflineState
{
};

void xRicambi::cmdDownload_Click() {}

void xRicambi::cmdSetup_Click() {}

void xRicambi::lbldoc_Click() {}

// The link looks like a hyperlink while the pointer is over it.
void xRicambi::lbldoc_MouseMove()
{
    if (!lbldoc)
        return;
    QFont f = lbldoc->font();
    if (f.bold() && f.underline())
        return;
    f.setBold(true);
    f.setUnderline(true);
    lbldoc->setFont(f);
    lbldoc->adjustSize();
}

void xRicambi::Panel3D1_MouseMove()
{
    if (!lbldoc)
        return;
    QFont f = lbldoc->font();
    if (!f.bold() && !f.underline())
        return;
    f.setBold(false);
    f.setUnderline(false);
    lbldoc->setFont(f);
    lbldoc->adjustSize();
}
