// A catalogue server of the tests' own on 127.0.0.1 that can trickle chosen files: their answer
// announces a megabyte and then sends a few bytes ten times a second for as long as the client
// stays. It runs in the test's thread: the viewer's waits run its events.
#pragma once

#include "RequestStream.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace kxtest {

class TrickleServer : public QObject
{
public:
    TrickleServer()
    {
        setAnswer(QStringLiteral("FILEINFO"),
                  "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO><DATI>20000101000000</DATI>"
                  "</RISULTATO></RISPOSTA>");
        mServer.listen(QHostAddress::LocalHost, 0);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = mServer.nextPendingConnection())
                serve(s);
        });
    }

    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort());
    }
    // The whole answer to a POST of `comando`.
    void setAnswer(const QString &comando, const QByteArray &body) { mAnswers[comando] = body; }
    void setFile(const QString &name, const QByteArray &bytes) { mFiles[name.toUpper()] = bytes; }
    void addFolder(const QString &folder)
    {
        for (const QString &n : QDir(folder).entryList(QDir::Files)) {
            QFile f(folder + u'/' + n);
            if (f.open(QIODevice::ReadOnly)) setFile(n, f.readAll());
        }
    }
    // `name` is answered at `bytesPerSecond`, never to its end.
    void trickle(const QString &name, int bytesPerSecond)
    {
        mTrickled[name.toUpper()] = bytesPerSecond;
    }
    void stopTrickling(const QString &name) { mTrickled.remove(name.toUpper()); }

    // Bytes of trickled answers sent so far, and the trickling connections still open.
    qint64 trickledBytes() const { return mTrickledBytes; }
    int tricklesOpen() const { return mTricklesOpen; }

private:
    void serve(QTcpSocket *s)
    {
        kxtest::onRequests(s, this, [this, s](const QByteArray &head, const QByteArray &body) {
            return answer(s, head, body);
        });
    }

    static QByteArray httpHead(int status, qint64 length)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
               "\r\nConnection: keep-alive\r\nContent-Length: " + QByteArray::number(length) +
               "\r\n\r\n";
    }

    // False once the connection is taken by a trickle.
    bool answer(QTcpSocket *s, const QByteArray &head, const QByteArray &body)
    {
        const QByteArray path = head.split(' ').value(1);
        if (head.startsWith("POST")) {
            static const QRegularExpression cmdRe(QStringLiteral("<COMANDO>([^<]*)</COMANDO>"));
            const QString cmd = cmdRe.match(QString::fromUtf8(body)).captured(1);
            const QByteArray a =
                mAnswers.value(cmd, "<RISPOSTA a=\"0\" b=\"1\" c=\"unknown command\"></RISPOSTA>");
            s->write(httpHead(200, a.size()) + a);
            return true;
        }
        const QString name =
            QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1)))
                .toUpper();
        if (mTrickled.contains(name)) {
            startTrickle(s, mTrickled.value(name));
            return false;
        }
        const auto it = mFiles.constFind(name);
        if (it == mFiles.constEnd()) {
            s->write(httpHead(404, 0));
            return true;
        }
        s->write(httpHead(200, it->size()) + *it);
        return true;
    }

    void startTrickle(QTcpSocket *s, int bytesPerSecond)
    {
        ++mTricklesOpen;
        s->write(httpHead(200, 1 << 20));
        auto *t = new QTimer(s);
        const QByteArray piece(qMax(1, bytesPerSecond / 10), 'x');
        connect(t, &QTimer::timeout, s, [this, s, piece] {
            if (s->state() != QAbstractSocket::ConnectedState) return;
            s->write(piece);
            mTrickledBytes += piece.size();
        });
        connect(s, &QTcpSocket::disconnected, this, [this] { --mTricklesOpen; });
        t->start(100);
    }

    QTcpServer mServer;
    QHash<QString, QByteArray> mAnswers;
    QHash<QString, QByteArray> mFiles;
    QHash<QString, int> mTrickled;
    qint64 mTrickledBytes = 0;
    int mTricklesOpen = 0;
};

} // namespace kxtest
