// A server of the test's own on 127.0.0.1 that plays a catalogue server byte for byte: each
// command is answered with the exact bytes given for it (any encoding, any declaration), and
// files under "/dati/" are served as given. It runs in the test's thread: the link waits for
// its answers in an event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace kxtest {

class AnswerServer : public QObject
{
public:
    AnswerServer();

    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    // The body answered to a POST of `comando` to "/gestione.aspx". A command with no body
    // given is refused in the envelope. "FILEINFO" answers a fixed old time stamp by default.
    void setAnswer(const QString &comando, const QByteArray &body);
    // A file under "/dati/" (names matched without regard to case); others answer 404.
    void setFile(const QString &name, const QByteArray &bytes);
    // Every file of a folder.
    void addFolder(const QString &folder);

    // Commands received, in order.
    QStringList commands;

private:
    QByteArray answerFor(const QByteArray &request, const QByteArray &body);
    QTcpServer mServer;
    QHash<QString, QByteArray> mAnswers;
    QHash<QString, QByteArray> mFiles; // upper-case name -> bytes
};

} // namespace kxtest
