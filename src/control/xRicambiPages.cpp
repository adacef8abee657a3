// The viewer's search and print buttons.
#include "xRicambi.h"

struct xRicambi::PagesState
{
};

void xRicambi::cmdCerca_Click(int index)
{
    Q_UNUSED(index);
}

void xRicambi::cmdStampa_Click() {}
