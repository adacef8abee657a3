// The viewer's search and print buttons. Offline the control builds the page from the
// catalogue's templates and shows it in the browser window; online the host page's own search
// and print pages do the work.
#include "control/xRicambi.h"

#include "control/core/Mtrad.h"
#include "control/core/ViewerState.h"
#include "control/pages/HostForm.h"
#include "control/pages/PrintPage.h"
#include "control/pages/frmBrowser.h"
#include "util/MUtil.h"

#include <QScopeGuard>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

struct xRicambi::PagesState
{
    // Made on first use; closing it releases its browser, so each use gets a new one.
    std::unique_ptr<kx::pages::frmBrowser> browser;
};

namespace {

// `what` ("Cerca", "Stampa") followed by the catalogue's caption names the window.
kx::pages::frmBrowser &browserOf(std::shared_ptr<xRicambi::PagesState> &state, const QString &what,
                                 const QString &caption)
{
    if (!state->browser) state->browser = std::make_unique<kx::pages::frmBrowser>();
    state->browser->setWindowTitle(what + u" - "_s + caption);
    return *state->browser;
}

} // namespace

void xRicambi::cmdCerca_Click(int index)
{
    if (!mPagesState) mPagesState = std::make_shared<PagesState>();
    const QString drawing = index == 1 ? kx::viewerState().CurrentDrawingKey : QStringLiteral("*");
    if (mOffline) {
        std::optional<kx::pages::OpenCommand> open;
        // The control as a whole takes no input while the search window is open.
        QWidget::setEnabled(false);
        {
            const auto enable = qScopeGuard([this] { QWidget::setEnabled(true); });
            // Kept alive by its own reference if the control goes while the window is open.
            auto state = mPagesState;
            auto &browser = browserOf(state, kx::Mtrad::Translate(u"btnCerca"_s, u"Cerca"_s),
                                      CatalogueCaption());
            browser.AttivaRicerca(drawing, QString(), QString());
            open = browser.takeOpenRequest();
        }
        // A result row asked for its drawing: shown now that the window has closed.
        if (open) ApriDisegno(open->drawing, open->part);
    } else if (mHostPage) {
        kx::pages::SubmitHostForm(*mHostPage, drawing, kx::viewerState().CurrentLanguage, mListino,
                                  QLatin1String(kx::pages::SearchElement));
    }
}

void xRicambi::cmdStampa_Click()
{
    const QString image = kx::viewerState().CurrentImageFile;
    if (image.isEmpty()) return; // no drawing shown
    if (!mPagesState) mPagesState = std::make_shared<PagesState>();
    if (mOffline) {
        const auto page =
            kx::pages::MakePrintPage(MUtil::context().DataFolder, image, &kx::Mtrad::Translate);
        if (!page) return;
        auto state = mPagesState;
        browserOf(state, kx::Mtrad::Translate(u"Stampa"_s, u"Stampa"_s), CatalogueCaption())
            .AttivaStampa(*page, image);
    } else if (mHostPage) {
        // The field "img" gets the picture's file name here, not the drawing code.
        kx::pages::SubmitHostForm(*mHostPage, image, kx::viewerState().CurrentLanguage, mListino,
                                  QLatin1String(kx::pages::PrintElement));
    }
}
