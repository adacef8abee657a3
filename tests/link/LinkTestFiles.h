// Helpers of the link's tests: the application object, time stamps set by hand, 7-Zip archives
// made by the real program.
#pragma once

#include "TestFiles.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace kxtest {

// The application object the link's event loops need, made at first use.
inline QCoreApplication &linkTestApp()
{
    static int argc = 1;
    static char name[] = "test_link";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a ? *a : *QCoreApplication::instance();
}

inline void setTime(const QString &path, const QDateTime &t)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

// Makes a 7-Zip archive `archive` holding `files` (name -> content).
inline bool make7z(const QString &archive, const QList<QPair<QString, QByteArray>> &files)
{
    QTemporaryDir work;
    QStringList names;
    for (const auto &[name, bytes] : files) {
        if (!writeFile(work.filePath(name), bytes)) return false;
        names << name;
    }
    QProcess p;
    p.setWorkingDirectory(work.path());
    p.start(MUtil::SevenZipProgram(), QStringList{QStringLiteral("a"), archive} + names);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

} // namespace kxtest
