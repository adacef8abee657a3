// The few dialogs the system shows, behind one interface so tests can answer them. They live in
// the control layer: nothing below it (util, data, link, core) opens a window.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace kx::ui {

// Message-box styles and answers keep their classic numeric codes: callers pass and compare them.
namespace Mb {
constexpr int OKOnly = 0;
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
constexpr int AnswerOK = 1;
constexpr int AnswerCancel = 2;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;
} // namespace Mb

class UiServices
{
public:
    virtual ~UiServices() = default;
    // Shows a message box; `style` = buttons + icon (Mb codes). Returns the Mb answer code.
    virtual int messageBox(QWidget *owner, const QString &text, int style,
                           const QString &title) = 0;
    // Folder picker; "" when cancelled.
    virtual QString browseForFolder(const QString &title, QWidget *owner,
                                    const QString &startFolder) = 0;
};

// The services in force: real Qt dialogs unless a test installed its own.
UiServices &ui();
// Installs `services` (not owned); nullptr restores the real dialogs.
void setUiServices(UiServices *services);

// What titles a message box whose caller gives no title: the viewer installs the catalogue's
// title; without one (or when it gives ""), the box bears the program's name.
void setMessageTitle(std::function<QString()> title);

// Convenience: ui().messageBox(...), an empty title replaced by the one of setMessageTitle().
int MsgBox(const QString &text, int style = Mb::OKOnly, const QString &title = QString(),
           QWidget *owner = nullptr);

// Lets the windows paint during a long step; user input waits, so the user cannot start a second
// action meanwhile.
void LetWindowsPaint();

} // namespace kx::ui

namespace MUtil {

// The folder picker of kx::ui::ui(); "" start folder = the current directory; "" when cancelled.
QString BrowseForFolder(const QString &title, QWidget *owner, const QString &startFolder);

} // namespace MUtil
