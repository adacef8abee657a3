#include "host/ScriptHostPage.h"

#include "host/GuardedWebPage.h"
#include "host/PageScript.h"

#include <QWebEnginePage>

namespace kxhost {

ScriptHostPage::ScriptHostPage(QWebEnginePage *page, int timeoutMs)
    : mPage(page), mTimeoutMs(timeoutMs)
{
}

std::optional<QVariant> ScriptHostPage::run(const QString &script)
{
    return runPageScript(mPage.data(), script, mTimeoutMs);
}

std::optional<QVariant> ScriptHostPage::runOnChild(int index, const QString &body)
{
    if (index < 0) return std::nullopt;
    const QString script = QStringLiteral("(function () {"
                                          "  var f = document.forms[0];"
                                          "  if (!f) return null;"
                                          "  var c = f.children[%1];"
                                          "  if (!c) return null;"
                                          "  %2"
                                          "})()")
                               .arg(index)
                               .arg(body);
    return run(script);
}

std::optional<QString> ScriptHostPage::title()
{
    auto v = run(QStringLiteral("document.title"));
    if (!v) return std::nullopt;
    return v->toString();
}

std::optional<QString> ScriptHostPage::url()
{
    auto v = run(QStringLiteral("document.URL"));
    if (!v) return std::nullopt;
    return v->toString();
}

bool ScriptHostPage::recalc()
{
    // Reading a layout value makes the engine lay the page out again now.
    return run(QStringLiteral("(function () {"
                              "  if (!document.body) return null;"
                              "  void document.body.offsetHeight;"
                              "  return true;"
                              "})()"))
        .has_value();
}

std::optional<int> ScriptHostPage::childCount()
{
    auto v = run(QStringLiteral("(function () {"
                                "  var f = document.forms[0];"
                                "  return f ? f.children.length : null;"
                                "})()"));
    if (!v) return std::nullopt;
    bool ok = false;
    const int n = v->toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<QString> ScriptHostPage::childId(int index)
{
    auto v = runOnChild(index, QStringLiteral("return typeof c.id === 'string' ? c.id : null;"));
    if (!v) return std::nullopt;
    return v->toString();
}

bool ScriptHostPage::setChildValue(int index, const QString &value)
{
    // The DOM "value" property: what the user would have typed, sent with the form.
    return runOnChild(index, QStringLiteral("c.value = %1; return true;").arg(jsString(value)))
        .has_value();
}

bool ScriptHostPage::setChildCaption(int index, const QString &text)
{
    // A button's value, or the text of an element that holds nothing but text: markup the page
    // put inside a caption is the page's own and stays.
    return runOnChild(index, QStringLiteral(
                                 "if (c.tagName === 'INPUT') {"
                                 "  if (c.type !== 'button' && c.type !== 'submit') return null;"
                                 "  c.value = %1; return true;"
                                 "}"
                                 "if (c.children.length) return null;"
                                 "c.textContent = %1; return true;")
                                 .arg(jsString(text)))
        .has_value();
}

bool ScriptHostPage::clickChild(int index)
{
    // The host clicks for the user, who pressed one of the viewer's buttons: the window the
    // page opens for it is the user's own.
    if (auto *page = qobject_cast<GuardedWebPage *>(mPage.data())) page->allowWindow();
    return runOnChild(index, QStringLiteral("if (typeof c.click !== 'function') return null;"
                                            "c.click(); return true;"))
        .has_value();
}

bool ScriptHostPage::hideChild(int index)
{
    // Inline style stands for the element's run-time style: it wins over the page's sheets and
    // keeps the element's place in the layout.
    return runOnChild(index, QStringLiteral("if (!c.style) return null;"
                                            "c.style.visibility = 'hidden'; return true;"))
        .has_value();
}

std::optional<QString> ScriptHostPage::childHref(int index)
{
    auto v = runOnChild(index, QStringLiteral("if (typeof c.href === 'string') return c.href;"
                                              "return c.getAttribute('href');"));
    if (!v) return std::nullopt;
    return v->toString();
}

} // namespace kxhost
