// A host page for tests: the first form's children by id, every call recorded.
#pragma once

#include "control/core/HostPage.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace kxtest {

// A host page whose first form holds children with these ids (nullopt: the id cannot be read);
// every call is recorded.
class FakeHostPage : public kx::HostPage
{
public:
    std::optional<std::vector<std::optional<QString>>> children;
    QStringList calls;

    std::optional<QString> title() override { return {}; }
    std::optional<QString> url() override { return {}; }
    bool recalc() override { return true; }
    std::optional<int> childCount() override
    {
        if (!children) return std::nullopt;
        return int(children->size());
    }
    std::optional<QString> childId(int i) override { return children->at(size_t(i)); }
    bool setChildValue(int i, const QString &v) override
    {
        calls << QStringLiteral("set %1=%2").arg(i).arg(v);
        return true;
    }
    bool clickChild(int i) override
    {
        calls << QStringLiteral("click %1").arg(i);
        return true;
    }
    bool hideChild(int) override { return true; }
    std::optional<QString> childHref(int) override { return {}; }
};

} // namespace kxtest
