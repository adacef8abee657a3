// Answers the viewer's message boxes with OK and keeps their texts, for as long as it lives.
// Header only: the tests that use it link the dialogs library themselves.
#pragma once

#include "control/ui/UiServices.h"

#include <QStringList>

namespace kxtest {

struct MessageRecorder : MUtil::UiServices
{
    QStringList texts;
    MessageRecorder() { MUtil::setUiServices(this); }
    ~MessageRecorder() override { MUtil::setUiServices(nullptr); }
    int messageBox(QWidget *, const QString &text, int, const QString &) override
    {
        texts << text;
        return MUtil::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

} // namespace kxtest
