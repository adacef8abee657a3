// The real dialogs: message boxes and the folder picker.
#include "control/ui/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace kx::ui {

namespace {

// Pairs each standard button with the Mb answer code that messageBox returns when that button is
// clicked; the loop after exec() searches this table.
struct ButtonCode
{
    QMessageBox::StandardButton button;
    int answer;
};

constexpr ButtonCode kAnswers[] = {
    {QMessageBox::Ok, Mb::AnswerOK}, {QMessageBox::Cancel, Mb::AnswerCancel},
    {QMessageBox::Abort, 3},         {QMessageBox::Retry, 4},
    {QMessageBox::Ignore, 5},        {QMessageBox::Yes, Mb::AnswerYes},
    {QMessageBox::No, Mb::AnswerNo},
};

// The button set of the style's lowest three bits, in the classic order.
QList<QMessageBox::StandardButton> buttonsOf(int style)
{
    // Only the lowest three bits choose the button set, so 0 (Mb::OKOnly), 6 and 7 all get the
    // single Ok button.
    switch (style & 7) {
    case 1:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case 2:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case 3:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case 4:
        return {QMessageBox::Yes, QMessageBox::No};
    case 5:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

QMessageBox::Icon iconOf(int style)
{
    // The icon bits are read apart from the button bits: style 36 is YesNo (4) plus Question (32),
    // which gives Yes and No with the question icon. Any other value in these bits shows no icon.
    switch (style & 0x70) {
    case Mb::Critical:
        return QMessageBox::Critical;
    case Mb::Question:
        return QMessageBox::Question;
    case Mb::Exclamation:
        return QMessageBox::Warning;
    case Mb::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

class QtUiServices final : public UiServices
{
public:
    int messageBox(QWidget *owner, const QString &text, int style, const QString &title) override
    {
        QMessageBox box(owner);
        box.setIcon(iconOf(style));
        box.setText(text);
        // An empty title falls back to the application name. MsgBox has already tried the
        // installed title source at this point, so this covers a source that returned an empty
        // string.
        box.setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
        const auto buttons = buttonsOf(style);
        for (const auto b : buttons)
            box.addButton(b);
        // Bits 8 and 9 pick the second or third button as the default one.
        const int defaultIndex = (style >> 8) & 3;
        // An index beyond the set is ignored. Style 260 (256 + YesNo) makes No the default, but
        // 512 + YesNo names a third button that does not exist, so Qt's own default stays.
        if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex]);
        // Escape answers Cancel when the set has it, and a lone button takes Escape itself. Sets
        // such as Yes/No or Abort/Retry/Ignore get no escape button.
        if (buttons.contains(QMessageBox::Cancel))
            box.setEscapeButton(QMessageBox::Cancel);
        else if (buttons.size() == 1)
            box.setEscapeButton(buttons.first());
        box.exec();
        // Turns the clicked button back into its standard value, which is then looked up in
        // kAnswers.
        const auto clicked = box.standardButton(box.clickedButton());
        for (const auto &a : kAnswers)
            if (a.button == clicked) return a.answer;
        // Closed without a button: a single button's answer, else the one that declines.
        if (buttons.size() == 1) return Mb::AnswerOK;
        return buttons.contains(QMessageBox::Cancel) ? Mb::AnswerCancel
               : buttons.contains(QMessageBox::No)   ? Mb::AnswerNo
                                                     : Mb::AnswerCancel;
    }

    QString browseForFolder(const QString &title, QWidget *owner,
                            const QString &startFolder) override
    {
        return QFileDialog::getExistingDirectory(owner, title, startFolder);
    }
};

// The installed services are not owned; setUiServices(nullptr) brings back the real dialogs.
UiServices *gInstalled = nullptr;
std::function<QString()> gMessageTitle;

} // namespace

UiServices &ui()
{
    // Built on first use and kept until exit, so ui() always returns either the installed services
    // or this one.
    static QtUiServices real;
    return gInstalled ? *gInstalled : real;
}

void setUiServices(UiServices *services)
{
    gInstalled = services;
}

void setMessageTitle(std::function<QString()> title)
{
    gMessageTitle = std::move(title);
}

int MsgBox(const QString &text, int style, const QString &title, QWidget *owner)
{
    // The title source is asked again at each call, so it gives the title current at that moment.
    // A caller's explicit title skips it.
    if (title.isEmpty() && gMessageTitle)
        return ui().messageBox(owner, text, style, gMessageTitle());
    return ui().messageBox(owner, text, style, title);
}

void LetWindowsPaint()
{
    // Pending paint and other non-input events run now; mouse and key events stay queued until the
    // event loop runs normally again.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kx::ui

namespace MUtil {

QString BrowseForFolder(const QString &title, QWidget *owner, const QString &startFolder)
{
    // An empty start folder is resolved here, before the services are called, so an installed
    // service also receives a real path.
    const QString start = startFolder.isEmpty() ? QDir::currentPath() : startFolder;
    return kx::ui::ui().browseForFolder(title, owner, start);
}

} // namespace MUtil
