// The rules of the archive helpers that need no archive: name lists, contained paths and the
// limits on what one archive may unpack to.
#pragma once

#include <QString>
#include <QStringList>

namespace MUtil {

// Splits a command-line fragment at blanks; double quotes group blanks into one argument and
// are removed.
QStringList SplitArguments(const QString &text);

// True when extracting `path` under a folder keeps it inside that folder.
bool IsContainedEntryPath(const QString &path);

// Whether `unpacked` bytes may be extracted: within `limit` and leaving a margin of the
// `available` bytes of the target's file system (a negative `available` is unknown).
bool UnpackedSizeFits(qint64 unpacked, qint64 limit, qint64 available);

// The limit on what one archive unpacks to: settings store section "rete", key "maxarchivio"
// (MB, default 2048; a value that is no positive whole number counts as the default).
qint64 ArchiveLimitBytes();

} // namespace MUtil
