// Splits what a test server's client sends into HTTP requests (head, then a body of its
// Content-Length) and hands each on as soon as it is whole.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace kxtest {

// `handle(head, body)` answers one request; false stops reading this connection for now.
inline void onRequests(QTcpSocket *s, QObject *context,
                       std::function<bool(const QByteArray &, const QByteArray &)> handle)
{
    auto buf = std::make_shared<QByteArray>();
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    QObject::connect(s, &QTcpSocket::readyRead, context, [s, buf, handle = std::move(handle)] {
        *buf += s->readAll();
        for (;;) {
            const qsizetype end = buf->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = buf->left(end);
            static const QRegularExpression lengthRe(
                QStringLiteral("\\r\\ncontent-length:\\s*(\\d+)"),
                QRegularExpression::CaseInsensitiveOption);
            const auto m = lengthRe.match(QString::fromLatin1(head));
            const qsizetype length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            if (buf->size() < end + 4 + length) return;
            const QByteArray body = buf->mid(end + 4, length);
            buf->remove(0, end + 4 + length);
            if (!handle(head, body)) return;
        }
    });
}

} // namespace kxtest
