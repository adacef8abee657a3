// A program of the project run to its end as a user's desktop would start it, with what it wrote.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kxtest {

struct ProgramRun
{
    int exitCode = -1; // -1 when it crashed or did not end in time
    QStringList lines; // standard output, one line each (self-test lines are "key=value")
    QString errors;    // standard error
    QStringList values(const QString &key) const
    {
        QStringList all;
        for (const QString &l : lines)
            if (l.startsWith(key + u'=')) all << l.mid(key.size() + 1);
        return all;
    }
    QString value(const QString &key) const
    {
        const QStringList all = values(key);
        return all.isEmpty() ? QStringLiteral("<none>") : all.first();
    }
};

// Runs `program` with `args` in `env` for at most two minutes.
inline ProgramRun runProgram(const QString &program, const QStringList &args,
                             const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace kxtest
