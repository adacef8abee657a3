/*
 * Serves canned HTTP answers on a loopback port the system picks, inside the test's event loop.
 * Each accepted socket goes to onRequests, which passes every complete request to answerFor.
 * answerFor reads the request line and handles two cases. For a POST to a path ending in
 * /gestione.aspx, it takes the text between <COMANDO> and </COMANDO>, records it in commands, and
 * looks it up upper-cased in mAnswers. For a path under /dati/, it serves the matching entry of
 * mFiles. Each answer is written and flushed at once, and the socket stays open for further
 * requests.
 */
#include "AnswerServer.h"

#include "RequestStream.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include <memory>

namespace kxtest {

namespace {

// Only status 200 gets the reason OK, and every other status is sent as Not Found. Content-Length
// is the byte size of the body, e.g. 8 for "not here".
QByteArray httpAnswer(int status, const QByteArray &body)
{
    const QByteArray reason = status == 200 ? "OK" : "Not Found";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/xml\r\nConnection: keep-alive\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

AnswerServer::AnswerServer()
{
    setAnswer(QStringLiteral("FILEINFO"),
              "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO><DATI>20000101000000</DATI>"
              "</RISULTATO></RISPOSTA>");
    // Port 0 lets the system choose a free port, which baseUrl reads back through serverPort. The
    // result of listen is not checked.
    mServer.listen(QHostAddress::LocalHost, 0);
    connect(&mServer, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection in one signal, since several may queue before the slot
        // runs.
        while (QTcpSocket *s = mServer.nextPendingConnection()) {
            kxtest::onRequests(s, this, [this, s](const QByteArray &head, const QByteArray &body) {
                s->write(answerFor(head, body));
                s->flush();
                // Returning true lets onRequests go on with any further request already buffered
                // on the same socket.
                return true;
            });
        }
    });
}

QString AnswerServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort());
}

void AnswerServer::setAnswer(const QString &comando, const QByteArray &body)
{
    // Keys are upper-cased here and in answerFor, so command names match in any case. Setting the
    // same command again replaces its body.
    mAnswers.insert(comando.toUpper(), body);
}

void AnswerServer::setFile(const QString &name, const QByteArray &bytes)
{
    mFiles.insert(name.toUpper(), bytes);
}

void AnswerServer::addFolder(const QString &folder)
{
    const QDir dir(folder);
    // Only regular files directly in the folder are taken, not subfolders. A file that cannot be
    // opened is skipped.
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) setFile(name, f.readAll());
    }
}

QByteArray AnswerServer::answerFor(const QByteArray &head, const QByteArray &body)
{
    // The request line is the text before the first CRLF, split on spaces: word 0 is the method
    // and word 1 the path. value() gives an empty array for a missing word.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray path = words.value(1);
    if (words.value(0) == "POST" && path.endsWith("/gestione.aspx")) {
        const qsizetype from = body.indexOf("<COMANDO>");
        const qsizetype to = body.indexOf("</COMANDO>");
        // 9 is the length of "<COMANDO>". For <COMANDO>LISTA</COMANDO>, from=0 and to=14, giving
        // mid(9, 5) = LISTA. Without both tags the command is empty, and it is still recorded.
        const QString comando = from >= 0 && to > from
                                    ? QString::fromUtf8(body.mid(from + 9, to - from - 9))
                                    : QString();
        commands << comando;
        const auto it = mAnswers.constFind(comando.toUpper());
        if (it != mAnswers.constEnd()) return httpAnswer(200, *it);
        // An unknown command still gets status 200; the refusal travels inside the envelope.
        return httpAnswer(200, "<RISPOSTA a=\"0\" b=\"1\" c=\"unknown command\"/>");
    }
    if (path.startsWith("/dati/")) {
        // 6 is the length of "/dati/". The rest is percent-decoded, so /dati/a%20b.xml looks up "A
        // B.XML".
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(6)));
        const auto it = mFiles.constFind(name.toUpper());
        if (it != mFiles.constEnd()) return httpAnswer(200, *it);
    }
    return httpAnswer(404, "not here");
}

} // namespace kxtest
