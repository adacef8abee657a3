/*
 * Provides test helpers that reach outside the process. TempHome points HOME and the XDG variables
 * into a temporary folder and restores them afterwards. ServerProcess starts kestrix-server, reads
 * its port from its output, and talks to it through httplib. SampleCatalogue copies or generates a
 * catalogue in a temporary folder and builds data folders from it. The server's get, post, command
 * and setFaults reach it only once the constructor has read the listening line; until then they
 * return an empty answer.
 */
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <httplib.h>

namespace kxtest {

QString programPath(const QString &name)
{
    // Test programs are looked up under binaryDir()/bin.
    return binaryDir() + QStringLiteral("/bin/") + name;
}

// ---------------------------------------------------------------------------------------------

TempHome::TempHome()
{
    // When the temporary folder could not be made, no variable changes and the destructor has
    // nothing to restore.
    if (!mDir.isValid()) return;
    const std::pair<const char *, QString> vars[] = {
        {"XDG_DATA_HOME", dataHome()},   {"XDG_CONFIG_HOME", configHome()},
        {"XDG_CACHE_HOME", cacheHome()}, {"HOME", home()},
        {"XDG_DESKTOP_DIR", desktop()},
    };
    for (const auto &[name, value] : vars) {
        QDir().mkpath(value);
        // Records whether each variable was set at all, so the destructor can unset an absent one
        // rather than leave it set to a value.
        if (qEnvironmentVariableIsSet(name))
            mSaved.emplace_back(name, qgetenv(name));
        else
            mSaved.emplace_back(name, std::nullopt);
        qputenv(name, value.toLocal8Bit());
    }
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : mSaved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

// ---------------------------------------------------------------------------------------------

ServerProcess::ServerProcess(const QString &catalogueDir, const QStringList &extraArgs)
{
    // Listening on port 0 makes the server choose a free port, which is why its output must be
    // read to learn the port.
    QStringList args{QStringLiteral("--catalogue"), catalogueDir, QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0")};
    args += extraArgs;
    mProcess.setProgram(programPath(QStringLiteral("kestrix-server")));
    mProcess.setArguments(args);
    mProcess.start();
    // If the process does not start within 10 s, mPort stays 0.
    if (!mProcess.waitForStarted(10000)) return;

    // The server prints "listening on http://127.0.0.1:PORT" once its socket is bound.
    static const QRegularExpression re(
        QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        // Waits up to 500 ms for output. If none came and the process has ended, it gives up at
        // once instead of using the rest of the 15 s.
        if (!mProcess.canReadLine() && !mProcess.waitForReadyRead(500)) {
            if (mProcess.state() != QProcess::Running) return;
            continue;
        }
        while (mProcess.canReadLine()) {
            const QString line = QString::fromUtf8(mProcess.readLine());
            const auto m = re.match(line);
            if (m.hasMatch()) {
                mBaseUrl = m.captured(1);
                mPort = m.captured(2).toInt();
                return;
            }
        }
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::isRunning() const
{
    return mProcess.state() == QProcess::Running;
}

QString ServerProcess::errorOutput()
{
    return QString::fromUtf8(mProcess.readAllStandardError());
}

void ServerProcess::stop()
{
    if (mProcess.state() == QProcess::NotRunning) return;
    // Asks the process to end, and kills it only if it is still running after 5 s.
    mProcess.terminate();
    if (!mProcess.waitForFinished(5000)) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

bool ServerProcess::waitForExit(int msecs)
{
    if (mProcess.state() == QProcess::NotRunning) return true;
    return mProcess.waitForFinished(msecs);
}

static HttpAnswer toAnswer(const httplib::Result &res)
{
    HttpAnswer a;
    // A request that got no response leaves the default HttpAnswer.
    if (!res) return a;
    a.status = res->status;
    a.body = QByteArray::fromStdString(res->body);
    a.contentType = QByteArray::fromStdString(res->get_header_value("Content-Type"));
    return a;
}

HttpAnswer ServerProcess::get(const QString &path) const
{
    // Port 0 means the server never announced itself, so no connection is tried.
    if (!mPort) return {};
    httplib::Client cli("127.0.0.1", mPort);
    // Each call makes a new client with a 30 s read timeout.
    cli.set_read_timeout(30, 0);
    return toAnswer(cli.Get(path.toStdString()));
}

HttpAnswer ServerProcess::post(const QString &path, const QByteArray &body,
                               const QByteArray &contentType) const
{
    if (!mPort) return {};
    httplib::Client cli("127.0.0.1", mPort);
    cli.set_read_timeout(30, 0);
    return toAnswer(cli.Post(path.toStdString(), body.toStdString(), contentType.toStdString()));
}

static QString xmlText(const QString &s)
{
    return s.toHtmlEscaped();
}

HttpAnswer ServerProcess::command(const QString &comando, const QStringList &pairs,
                                  int lingua) const
{
    // Builds
    // <RICHIESTA><COMANDO>c</COMANDO><PARAMETRI><LINGUA>n</LINGUA>…</PARAMETRI></RICHIESTA>. The
    // command and the values are HTML-escaped; tag names are not.
    QString doc = QStringLiteral("<?xml version=\"1.0\"?><RICHIESTA><COMANDO>") + xmlText(comando) +
                  QStringLiteral("</COMANDO><PARAMETRI><LINGUA>") + QString::number(lingua) +
                  QStringLiteral("</LINGUA>");
    // pairs alternates name and value, and names are upper-cased. With an odd count the last name
    // is dropped: {"a","1","b"} adds only <A>1</A>.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const QString name = pairs[i].toUpper();
        doc += QLatin1Char('<') + name + QLatin1Char('>') + xmlText(pairs[i + 1]) +
               QStringLiteral("</") + name + QLatin1Char('>');
    }
    doc += QStringLiteral("</PARAMETRI></RICHIESTA>");
    return post(QStringLiteral("/gestione.aspx"), doc.toUtf8());
}

bool ServerProcess::setFaults(const QString &rules) const
{
    // True only when the server answers with status 200.
    return post(QStringLiteral("/__faults"), rules.toUtf8(), "text/plain").status == 200;
}

// ---------------------------------------------------------------------------------------------

bool copyTree(const QString &from, const QString &to)
{
    const QDir src(from);
    // Fails early only when the source is missing or the target cannot be made. Later failures are
    // gathered in ok while the copy goes on.
    if (!src.exists() || !QDir().mkpath(to)) return false;
    bool ok = true;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + src.relativeFilePath(file);
        if (it.fileInfo().isDir()) {
            // The call comes before "&& ok", so every entry is still tried after a failure.
            ok = QDir().mkpath(target) && ok;
        } else {
            QDir().mkpath(QFileInfo(target).path());
            // QFile::copy does not overwrite an existing file, so the target is removed first.
            QFile::remove(target);
            ok = QFile::copy(file, target) && ok;
        }
    }
    return ok;
}

SampleCatalogue::SampleCatalogue() = default;

bool SampleCatalogue::fromDemo()
{
    return fromFolder(sourceDir() + QStringLiteral("/demo/catalogue"));
}

bool SampleCatalogue::fromFixture()
{
    return fromFolder(sourceDir() + QStringLiteral("/tests/server/fixture"));
}

bool SampleCatalogue::fromFolder(const QString &source)
{
    return mDir.isValid() && copyTree(source, path());
}

bool SampleCatalogue::generate(const QStringList &args)
{
    if (!mDir.isValid()) return false;
    QProcess p;
    // The generator's standard error goes straight to the test's own.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(programPath(QStringLiteral("kestrix-sample")),
            QStringList{QStringLiteral("--out"), path()} + args);
    // Waits up to ten minutes; success also needs a normal exit with code 0.
    if (!p.waitForFinished(600000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString SampleCatalogue::title() const
{
    QFile f(path() + QStringLiteral("/catalogue.ini"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine();
        // A semicolon starts a comment anywhere on a line, so "Title = Demo ; x" yields "Demo".
        // The first title key found wins, whatever section it is in.
        const int semi = line.indexOf(QLatin1Char(';'));
        if (semi >= 0) line.truncate(semi);
        const int eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines that have no key before the '='.
        if (eq > 0 &&
            line.left(eq).trimmed().compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

bool SampleCatalogue::makeDataFolder(const QString &dataFolder, int lingua,
                                     const QString &listino) const
{
    // The whole dati tree is copied first; the list files below then replace their targets.
    if (!copyTree(path() + QStringLiteral("/dati"), dataFolder)) return false;
    const auto listFile = [&](const QString &name) {
        // Uses lists/<lingua>/name when it exists, and otherwise lists/1/name.
        const QString own = path() + QStringLiteral("/lists/%1/").arg(lingua) + name;
        return QFileInfo::exists(own) ? own : path() + QStringLiteral("/lists/1/") + name;
    };
    // Article and assembly lists are picked by listino and copied under fixed names, e.g.
    // articoli-B.xml becomes articoli.xml.
    const std::pair<QString, QString> lists[] = {
        {QStringLiteral("menu.xml"), QStringLiteral("menu.xml")},
        {QStringLiteral("immagini.xml"), QStringLiteral("immagini.xml")},
        {QStringLiteral("articoli-%1.xml").arg(listino), QStringLiteral("articoli.xml")},
        {QStringLiteral("assiemi-%1.xml").arg(listino), QStringLiteral("assiemi.xml")},
    };
    bool ok = true;
    for (const auto &[from, to] : lists) {
        const QString target = dataFolder + QLatin1Char('/') + to;
        QFile::remove(target);
        // A missing source makes its copy fail and ok false, but the remaining lists are still
        // copied.
        ok = QFile::copy(listFile(from), target) && ok;
    }
    return ok;
}

} // namespace kxtest
