// What the viewer asks of the program that hosts it.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace kx {

// An offline host: named text properties, looked up without regard to case ("ProgName").
class Host
{
public:
    virtual ~Host() = default;
    virtual std::optional<QVariant> hostProperty(const QString &name) = 0;
};

// An online host: the web page that holds the viewer. Every member is looked up at the moment of
// use; a member the page lacks makes that one call fail (false / nullopt), and the viewer skips
// the step. Children are the direct children of the page's first form, in document order.
class HostPage
{
public:
    virtual ~HostPage() = default;
    virtual std::optional<QString> title() = 0;
    virtual std::optional<QString> url() = 0;
    virtual bool recalc() = 0;
    // Number of direct children of the first form; nullopt when the page has no form.
    virtual std::optional<int> childCount() = 0;
    // The child's "id"; nullopt when it cannot be read.
    virtual std::optional<QString> childId(int index) = 0;
    virtual bool setChildValue(int index, const QString &value) = 0;
    virtual bool clickChild(int index) = 0;
    // Hides the child through its run-time style (visibility "hidden").
    virtual bool hideChild(int index) = 0;
    virtual std::optional<QString> childHref(int index) = 0;
    // Sets the caption the child shows (a button's or a link's text). False where the page does
    // not allow it, and for pages whose captions cannot be changed at all.
    virtual bool setChildCaption(int /*index*/, const QString & /*text*/) { return false; }
};

} // namespace kx
