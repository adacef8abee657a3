#include "host/StartViewer.h"

#include "control/core/HostPage.h"
#include "control/core/PropertyBag.h"
#include "control/xRicambi.h"

namespace kxhost {

ViewerHooks controlHooks()
{
    ViewerHooks hooks;
    hooks.create = [](QWidget *parent) -> QWidget * {
        // The library's own entry point, as any host that loads it would use.
        return kestrix_create(xRicambi::ProgId, parent);
    };
    hooks.start = [](QWidget *viewer, kx::HostPage *page, const QVariantMap &properties) {
        auto *control = qobject_cast<xRicambi *>(viewer);
        if (!control) return;
        control->setHostPage(page);
        // Restoring the page's saved properties ends with init, as in a browser.
        kx::PropertyBag bag(properties);
        control->readProperties(bag);
    };
    return hooks;
}

} // namespace kxhost
