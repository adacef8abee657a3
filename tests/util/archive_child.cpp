// Adds a folder's files to an archive through the shared 7-Zip runner, for tests that kill the
// program in the middle: archive_child ARCHIVE FOLDER [SWITCHES...]
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    const QString list = QStringList(args.mid(3)).join(u' ') + QStringLiteral(" *");
    return MUtil::ArchiveAdd(args[1], list, args[2]) ? 0 : 1;
}
