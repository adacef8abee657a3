// Where this checkout's source and build trees are, found at run time: test and benchmark
// programs carry no absolute path of the tree they were compiled in, so a clone at another path
// compiles to the same objects and reuses the compiler cache.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace kxtest {

namespace detail {

// The build tree: KX_BINARY_DIR (ctest sets it), else the folder above the program's bin/.
inline QString findBinaryDir()
{
    const QString fromEnv = qEnvironmentVariable("KX_BINARY_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return QDir::cleanPath(exe.absolutePath() + QStringLiteral("/.."));
}

// The source tree: KX_SOURCE_DIR (ctest sets it), else the one the build tree's cache names.
inline QString findSourceDir()
{
    const QString fromEnv = qEnvironmentVariable("KX_SOURCE_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    QFile cache(findBinaryDir() + QStringLiteral("/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly)) return {};
    const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (!cache.atEnd()) {
        const QByteArray line = cache.readLine().trimmed();
        if (line.startsWith(key)) return QString::fromLocal8Bit(line.mid(key.size()));
    }
    return {};
}

} // namespace detail

// Source and build trees of this checkout.
inline QString sourceDir()
{
    static const QString dir = detail::findSourceDir();
    return dir;
}

inline QString binaryDir()
{
    static const QString dir = detail::findBinaryDir();
    return dir;
}

} // namespace kxtest
