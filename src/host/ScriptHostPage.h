// The viewer's online host: the catalogue server's page, answered from the live page in the
// browser engine by running script in it.
#pragma once

#include "control/core/HostPage.h"

#include <QPointer>

class QWebEnginePage;

namespace kxhost {

class ScriptHostPage : public kx::HostPage
{
public:
    // `page` is not owned; once it is gone every call fails like a missing member.
    explicit ScriptHostPage(QWebEnginePage *page, int timeoutMs = 5000);

    std::optional<QString> title() override;
    std::optional<QString> url() override;
    bool recalc() override;
    std::optional<int> childCount() override;
    std::optional<QString> childId(int index) override;
    bool setChildValue(int index, const QString &value) override;
    bool clickChild(int index) override;
    bool hideChild(int index) override;
    std::optional<QString> childHref(int index) override;
    bool setChildCaption(int index, const QString &text) override;

    void setTimeout(int ms) { mTimeoutMs = ms; }

private:
    std::optional<QVariant> run(const QString &script);
    // Runs `body` with `c` bound to the first form's child `index`; null when there is none.
    std::optional<QVariant> runOnChild(int index, const QString &body);

    QPointer<QWebEnginePage> mPage;
    int mTimeoutMs;
};

} // namespace kxhost
