// Answers the viewer's message boxes with OK and keeps their texts and titles, for as long as it
// lives.
// Header only: the tests that use it link the dialogs library themselves.
#pragma once

#include "control/ui/UiServices.h"

#include <QStringList>

namespace kxtest {

struct MessageRecorder : kx::ui::UiServices
{
    QStringList texts, titles;
    MessageRecorder() { kx::ui::setUiServices(this); }
    ~MessageRecorder() override { kx::ui::setUiServices(nullptr); }
    int messageBox(QWidget *, const QString &text, int, const QString &title) override
    {
        texts << text;
        titles << title;
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

} // namespace kxtest
