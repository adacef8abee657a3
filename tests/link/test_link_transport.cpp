// The link's transport alone, against a real HTTP server on 127.0.0.1: one request waited for
// (its body kept or streamed to a file, its wait notice), and a batch kept a few at a time in
// flight, also when the application quits in the middle.
#include "TestFiles.h"
#include "control/link/LinkTransport.h"

#include "MisbehavingServer.h"
#include "util/AtomicFile.h"

#include "LinkTestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using kx::link::CurlTransfer;
using kx::link::Exchange;
using kx::link::LinkTransport;
using kx::link::ParallelRun;
using Mode = kxtest::MisbehavingServer::Mode;

QCoreApplication &app()
{
    return kxtest::linkTestApp();
}

class Transport : public ::testing::Test
{
protected:
    QCoreApplication &application = app();
    kxtest::MisbehavingServer server;
    CurlTransfer::Limits limits{1, 1 << 20};
    LinkTransport transport{[this] { return limits; }};

    QUrl url(const char *path) const { return QUrl(server.baseUrl() + QLatin1String(path)); }
};

TEST_F(Transport, OneRequestKeptOrStreamed)
{
    QTemporaryDir dir;
    const QByteArray body = QByteArray(5000, 'b') + "end";
    server.answer(QStringLiteral("/file"), Mode::Ok, body);
    server.answer(QStringLiteral("/chunked"), Mode::Chunked, body);
    server.answer(QStringLiteral("/gestione.aspx"), Mode::Ok, "<answer/>");

    const QByteArray doc = "<RICHIESTA/>";
    Exchange ex = transport.perform(url("/gestione.aspx"), &doc, nullptr);
    EXPECT_EQ(ex.status, 200);
    EXPECT_EQ(ex.error, 0);
    EXPECT_TRUE(ex.complete);
    EXPECT_EQ(ex.body, QByteArray("<answer/>"));
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().last().startsWith(QStringLiteral("POST /gestione.aspx")));
    EXPECT_TRUE(server.requests().last().contains(QStringLiteral("Content-Type: text/xml")));

    // Streamed: the body goes to the file, none is kept; both framings count as complete.
    for (const char *path : {"/file", "/chunked"}) {
        MUtil::AtomicFile out(dir.filePath(QStringLiteral("f")));
        ex = transport.perform(url(path), nullptr, &out);
        EXPECT_TRUE(ex.error == 0 && ex.status == 200 && ex.complete) << path;
        EXPECT_TRUE(ex.body.isEmpty()) << path;
        ASSERT_TRUE(out.commit()) << path;
        EXPECT_EQ(kxtest::readFileOrMissing(dir.filePath(QStringLiteral("f"))), body) << path;
    }
    // An answer without the file touches no disk: not even a temporary is made.
    QFile::remove(dir.filePath(QStringLiteral("f")));
    {
        MUtil::AtomicFile out(dir.filePath(QStringLiteral("f")));
        ex = transport.perform(url("/absent"), nullptr, &out);
        EXPECT_EQ(ex.status, 404);
        EXPECT_FALSE(out.isOpen());
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The limits are read at every request.
    limits.maxBodyBytes = 1000;
    ex = transport.perform(url("/file"), nullptr, nullptr);
    EXPECT_EQ(ex.error, CurlTransfer::ErrTooLarge);
}

TEST_F(Transport, ASlowRequestIsToldOnceAndUntoldAtItsEnd)
{
    server.answer(QStringLiteral("/quick"), Mode::Ok, "quick");
    server.answer(QStringLiteral("/drip"), Mode::Drip);
    QList<bool> told;
    const kx::link::WaitNotice notice{100, [&](bool waiting) { told << waiting; }};

    EXPECT_EQ(transport.perform(url("/quick"), nullptr, nullptr, notice).body, QByteArray("quick"));
    EXPECT_EQ(told, QList<bool>());

    // Less than 1 KB a second: given up after the one-second time-out, told meanwhile.
    QElapsedTimer t;
    t.start();
    const Exchange ex = transport.perform(url("/drip"), nullptr, nullptr, notice);
    EXPECT_NE(ex.error, 0);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(told, (QList<bool>{true, false}));
}

TEST_F(Transport, ABatchKeepsAtMostItsShareInFlight)
{
    server.answer(QStringLiteral("/f"), Mode::Ok, QByteArray(20000, 'f'));
    constexpr int count = 9;
    ParallelRun batch(3);
    int active = 0;
    int most = 0;
    QList<int> ended(count, 0);
    QList<bool> results(count, false);
    batch.run(
        count,
        [&](int i, ParallelRun::Finish finish) {
            most = qMax(most, ++active);
            auto end = [&active, finish](bool ok) {
                --active;
                finish(ok);
            };
            if (i % 3 == 2) {
                // Ends outside curl, as an unpacked archive does, and wakes the batch.
                QTimer::singleShot(20, [end, &batch] {
                    end(true);
                    batch.multi().wake();
                });
                return;
            }
            // Every fourth fails: a file the server does not have.
            transport.send(batch.multi(), url(i % 4 == 3 ? "/absent" : "/f"), nullptr, nullptr,
                           [end](Exchange &ex) { end(ex.status == 200 && ex.complete); });
        },
        [&](int i, bool ok) {
            ++ended[i];
            results[i] = ok;
        });
    EXPECT_EQ(most, 3);
    EXPECT_EQ(ended, QList<int>(count, 1));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(results[i], i % 3 == 2 || i % 4 != 3) << i;
    EXPECT_LE(server.connections(), 3);
}

// Requests one after the other on a kept connection watch its socket with the same notifiers:
// they are not made again for every request.
TEST_F(Transport, AKeptConnectionKeepsItsSocketNotifiers)
{
    server.answer(QStringLiteral("/f"), Mode::Ok, QByteArray(2000, 'f'));
    ParallelRun batch(1);
    struct Made : QObject
    {
        int notifiers = 0; // the multi handle's only children
        bool eventFilter(QObject *, QEvent *e) override
        {
            notifiers += e->type() == QEvent::ChildAdded;
            return false;
        }
    } made;
    batch.multi().installEventFilter(&made);
    constexpr int count = 40;
    int ok = 0;
    batch.run(
        count,
        [&](int, ParallelRun::Finish finish) {
            transport.send(batch.multi(), url("/f"), nullptr, nullptr,
                           [finish](Exchange &ex) { finish(ex.status == 200 && ex.complete); });
        },
        [&](int, bool good) { ok += good; });
    EXPECT_EQ(ok, count);
    EXPECT_EQ(server.connections(), 1);
    // A read and a write notifier for the one socket.
    EXPECT_LE(made.notifiers, 2);
    EXPECT_EQ(int(batch.multi().findChildren<QSocketNotifier *>().size()), made.notifiers);
}

TEST_F(Transport, ABatchCutShortByQuittingTellsEveryJobFailed)
{
    server.answer(QStringLiteral("/hold"), Mode::Hold, "part of it");
    limits.timeoutSeconds = 30;
    constexpr int count = 5;
    QList<int> ended(count, 0);
    QList<bool> results(count, true);
    int started = 0;
    QElapsedTimer t;
    QTimer::singleShot(0, [&] {
        t.start();
        ParallelRun batch(2);
        batch.run(
            count,
            [&](int, ParallelRun::Finish finish) {
                ++started;
                transport.send(batch.multi(), url("/hold"), nullptr, nullptr,
                               [finish](Exchange &) { finish(true); });
            },
            [&](int i, bool ok) {
                ++ended[i];
                results[i] = ok;
            });
    });
    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(started, 2); // nothing more is started once closing
    EXPECT_EQ(ended, QList<int>(count, 1));
    EXPECT_EQ(results, QList<bool>(count, false));
}

} // namespace
