// Messages of the setup mode on standard error, so an installation over ssh or on a text console
// reports what happened. With a display the message boxes still show as well.
#pragma once

#include "control/ui/UiServices.h"

namespace quarvel {

class ConsoleDialogs : public kx::ui::UiServices
{
public:
    // `shown`: the dialogs that also show each message (not owned); nullptr for none, when
    // there is no display.
    explicit ConsoleDialogs(kx::ui::UiServices *shown) : mShown(shown) {}

    int messageBox(QWidget *owner, const QString &text, int style, const QString &title) override;
    QString browseForFolder(const QString &title, QWidget *owner,
                            const QString &startFolder) override;

private:
    kx::ui::UiServices *mShown;
};

// One line (or several) on standard error, prefixed with the program's name.
void ReportOnStderr(const QString &text);

} // namespace quarvel
