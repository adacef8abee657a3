#include "control/ui/MtradWidgets.h"

#include "control/core/Mtrad.h"
#include "control/ui/UiServices.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QVariant>

namespace kx::Mtrad {

int AskMessage(const QString &message, int buttons, QWidget *owner)
{
    return kx::ui::MsgBox(Translate(QStringLiteral("MSG:") + message, message), buttons, QString(),
                          owner);
}

bool TranslateControls(const QList<QWidget *> &controls)
{
    for (QWidget *w : controls) {
        if (!w) continue;
        const QString tag = w->property("tag").toString();
        if (tag.isEmpty()) continue;
        // What a screen reader says of a control is what the control shows, in the same
        // language: a picture button's tool tip, anything else's caption.
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->property("graphical").toBool())
                button->setToolTip(Translate(tag, tag));
            else
                button->setText(Translate(tag, button->text()));
            button->setAccessibleName(button->property("graphical").toBool() ? button->toolTip()
                                                                             : button->text());
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            box->setTitle(Translate(tag, box->title()));
            box->setAccessibleName(box->title());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            label->setText(Translate(tag, label->text()));
            label->setAccessibleName(label->text());
        } else {
            // A tagged control without a caption: the walk ends here.
            return false;
        }
    }
    return true;
}

} // namespace kx::Mtrad
