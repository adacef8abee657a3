// The fixture of the link's tests against the real catalogue server: a small catalogue served by
// kestrix-server with fault injection, a data folder, and a link pointed at both.
#pragma once

#include "LinkTestFiles.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/link/xHttp.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace kxtest {

// The failures the link reports to the viewer, as "number-description".
struct FailureRecorder
{
    // One "number-description" text per failure, in the order reported.
    QStringList texts;
    // The failure numbers alone, index for index with texts.
    QList<int> numbers;
};

// A small catalogue served by a real kestrix-server with fault injection, a data folder, and a
// link pointed at both.
class LinkTest : public ::testing::Test
{
protected:
    // Holds the catalogue and data folders and removes them when the fixture ends.
    QTemporaryDir root;
    QString catalogue;
    QString data;
    std::unique_ptr<ServerProcess> server;
    FailureRecorder messages;
    xHttp link;
    // Names reported by OnDownload, in order.
    QStringList events;

    // The server path of a file in the catalogue's dati folder.
    static QString dati(const QString &name) { return QStringLiteral("/dati/") + name; }

    void SetUp() override
    {
        // Needed before the link and the server process are used.
        linkTestApp();
        catalogue = root.filePath(QStringLiteral("catalogue"));
        data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        writeFile(catalogue + QStringLiteral("/catalogue.ini"),
                  "[catalogue]\ntitle=Prova\nlistino=0\n");
        writeFile(catalogue + QStringLiteral("/lists/1/menu.xml"),
                  "<DATI><R><CODICE>T1</CODICE><CAT></CAT><DES>x</DES>"
                  "<IMMAGINE>t1.png</IMMAGINE></R></DATI>");
        writeFile(catalogue + QStringLiteral("/lists/1/immagini.xml"),
                  "<DATI><R><CODICE>T1</CODICE><IMMAGINE>t1.png</IMMAGINE><MEMO>m</MEMO></R>"
                  "<R><CODICE>T2</CODICE><IMMAGINE>t2.png</IMMAGINE><MEMO>n</MEMO></R></DATI>");
        writeFile(catalogue + QStringLiteral("/lists/1/articoli-0.xml"),
                  "<DATI><R><COD>A</COD><DES>uno</DES><PR>1.5</PR></R></DATI>");
        writeFile(catalogue + QStringLiteral("/dati/plain.txt"), "plain from the server");
        writeFile(catalogue + QStringLiteral("/dati/Mixed.TXT"), "mixed case name");
        writeFile(catalogue + QStringLiteral("/dati/big.bin"), QByteArray(300000, 'b'));
        writeFile(catalogue + QStringLiteral("/dati/packed.txt"), "plain copy of packed");
        // The plain file and its archive hold different texts, so a test can tell which copy was
        // fetched.
        make7z(catalogue + QStringLiteral("/dati/packed.txt.7z"),
               {{QStringLiteral("packed.txt"), "packed copy from the archive"}});
        writeFile(catalogue + QStringLiteral("/dati/wrong.txt"), "plain copy of wrong");
        // The archive holds another name than the file asked for.
        make7z(catalogue + QStringLiteral("/dati/wrong.txt.7z"),
               {{QStringLiteral("other.txt"), "not the file asked for"}});
        writeFile(catalogue + QStringLiteral("/dati/corrupt.txt"), "plain copy of corrupt");
        // A file with the archive's name that is not an archive.
        writeFile(catalogue + QStringLiteral("/dati/corrupt.txt.7z"), "7z? not really");
        writeFile(catalogue + QStringLiteral("/dati/only.7z"), "an archive file name");
        writeFile(catalogue + QStringLiteral("/dati/empty.txt"), QByteArray());
        // A whole archive whose packed data was damaged: it lists, but does not unpack.
        writeFile(catalogue + QStringLiteral("/dati/damaged.txt"), "plain copy of damaged");
        // 400 numbers give enough data that the bytes flipped below fall inside the written
        // archive.
        QByteArray packed;
        for (int i = 0; i < 400; ++i)
            packed += QByteArray::number(i * 7919) + ' ';
        const QString damaged = catalogue + QStringLiteral("/dati/damaged.txt.7z");
        make7z(damaged, {{QStringLiteral("damaged.txt"), packed}});
        QByteArray bytes = readFile(damaged);
        // Makes sure bytes 40 to 47 exist before they are inverted.
        ASSERT_GT(bytes.size(), 200);
        for (int i = 40; i < 48; ++i)
            bytes[i] = char(~bytes[i]);
        writeFile(damaged, bytes);

        // "--faults" starts the server with fault injection turned on.
        server =
            std::make_unique<ServerProcess>(catalogue, QStringList{QStringLiteral("--faults")});
        ASSERT_TRUE(server->isRunning()) << server->errorOutput().toStdString();

        // DataFolder is shared context, set again in each SetUp to this test's folder.
        MUtil::context().DataFolder = data;
        link.AppUrl = server->baseUrl();
        // A 10 s limit per transfer.
        link.TimeoutSeconds = 10;
        QObject::connect(&link, &xHttp::OnDownload, [this](const QString &n) { events << n; });
        QObject::connect(&link, &xHttp::OnFileError, [this](int n, const QString &what) {
            messages.numbers << n;
            // Stored as "number-description", for example "3-..." for failure number 3.
            messages.texts << QString::number(n) + u'-' + what;
        });
        // Clears the server's request log so that requests made during setup do not show in log().
        clearLog();
    }

    // An empty POST to "/__requests" empties the server's log.
    void clearLog() { server->post(QStringLiteral("/__requests"), QByteArray()); }
    // A GET on "/__requests" returns one request per line; empty parts such as a trailing newline
    // are dropped.
    QStringList log() const
    {
        const QString s = QString::fromUtf8(server->get(QStringLiteral("/__requests")).body);
        return s.split(u'\n', Qt::SkipEmptyParts);
    }
    // Where a fetched file lands in the data folder.
    QString local(const QString &name) const { return data + u'/' + name; }
};

} // namespace kxtest
