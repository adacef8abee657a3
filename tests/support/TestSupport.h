// Helpers shared by the test programs: a throw-away home, the catalogue server as a child process
// on a free port, and sample catalogues in temporary folders.
#pragma once

#include "TreePaths.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kxtest {

// A program built into <build>/bin.
QString programPath(const QString &name);

// Points HOME and the XDG folders at sub-folders of a temporary folder for its life, and puts the
// earlier values back afterwards. Sub-folders: data, config, cache, home, home/Desktop.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    bool isValid() const { return mDir.isValid(); }
    QString path() const { return mDir.path(); }
    QString dataHome() const { return mDir.path() + QStringLiteral("/data"); }
    QString configHome() const { return mDir.path() + QStringLiteral("/config"); }
    QString cacheHome() const { return mDir.path() + QStringLiteral("/cache"); }
    QString home() const { return mDir.path() + QStringLiteral("/home"); }
    QString desktop() const { return mDir.path() + QStringLiteral("/home/Desktop"); }

private:
    QTemporaryDir mDir;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> mSaved;
};

// Answer of a plain HTTP request made by the helpers below (status 0: no answer at all).
struct HttpAnswer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// kestrix-server serving one catalogue folder on 127.0.0.1 and a port of its own choosing.
// The constructor starts it and waits until it listens; the destructor stops it.
class ServerProcess
{
public:
    explicit ServerProcess(const QString &catalogueDir, const QStringList &extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    bool isRunning() const;
    // "http://127.0.0.1:PORT", empty when the server did not start.
    QString baseUrl() const { return mBaseUrl; }
    int port() const { return mPort; }
    // What the server wrote to stderr so far (useful in failure messages).
    QString errorOutput();
    // Stops the server (a no-op when it has ended already).
    void stop();
    // Waits for the server to end on its own (fault mode "stop"); true when it ended.
    bool waitForExit(int msecs = 10000);

    // Plain requests to this server, blocking, on a connection of their own.
    HttpAnswer get(const QString &path) const;
    HttpAnswer post(const QString &path, const QByteArray &body,
                    const QByteArray &contentType = "text/xml") const;
    // POSTs a command document to /gestione.aspx: COMANDO, then LINGUA and the given pairs.
    HttpAnswer command(const QString &comando, const QStringList &pairs = {}, int lingua = 1) const;
    // Replaces the server's fault rules (started with --faults): one rule per line,
    // "mode=cut;path=/dati/x.jpg;arg=..." ; an empty text clears them. True when accepted.
    bool setFaults(const QString &rules) const;

private:
    QProcess mProcess;
    QString mBaseUrl;
    int mPort = 0;
};

// A catalogue folder in a temporary folder that lives as long as this object.
class SampleCatalogue
{
public:
    SampleCatalogue();
    bool isValid() const { return mDir.isValid(); }
    // The catalogue folder (a sub-folder "catalogue" of the temporary folder).
    QString path() const { return mDir.path() + QStringLiteral("/catalogue"); }

    // Copies the bundled demo catalogue (<source>/demo/catalogue).
    bool fromDemo();
    // Copies the small hand-written catalogue used by the server tests.
    bool fromFixture();
    // Copies any catalogue folder.
    bool fromFolder(const QString &source);
    // Runs kestrix-sample --out <path> with the given arguments.
    bool generate(const QStringList &args = {});

    // Title of the catalogue (catalogue.ini, key "title"); "" when missing.
    QString title() const;

    // Lays the catalogue out as a downloaded one in `dataFolder`: every dati/ file, then
    // menu.xml, immagini.xml, articoli.xml and assiemi.xml of language `lingua` and price list
    // `listino` (language 1 when the language has no lists of its own).
    bool makeDataFolder(const QString &dataFolder, int lingua = 1,
                        const QString &listino = QStringLiteral("0")) const;

private:
    QTemporaryDir mDir;
};

// Copies a folder tree; true when every file was copied.
bool copyTree(const QString &from, const QString &to);

} // namespace kxtest
