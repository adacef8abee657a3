#include "host/PageScript.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace kxhost {

QString jsString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Other control characters, the line separators and lone surrogates go as \u escapes
            // so the literal never breaks and never depends on the script's encoding.
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
                c.unicode() == 0x7f || c.isSurrogate()) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {
struct Pending
{
    bool done = false;
    QVariant result;
    QEventLoop *loop = nullptr;
};
} // namespace

std::optional<QVariant> runPageScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    if (!page) return std::nullopt;
    // The answer may arrive after a time-out, when this frame is gone: the callback only touches
    // this shared record.
    auto pending = std::make_shared<Pending>();
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [pending](const QVariant &v) {
        pending->result = v;
        pending->done = true;
        if (pending->loop) pending->loop->quit();
    });
    if (!pending->done) {
        QEventLoop loop;
        pending->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A page that goes away never answers.
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        pending->loop = nullptr;
    }
    if (!pending->done || !pending->result.isValid() || pending->result.isNull())
        return std::nullopt;
    return pending->result;
}

} // namespace kxhost
