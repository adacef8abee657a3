// The pieces of the archive helpers that need no archiver: argument splitting and the reading
// of a technical listing ("l -slt").
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace MUtil {

// Splits a command-line fragment at blanks; double quotes group blanks into one argument and
// are removed.
QStringList SplitArguments(const QString &text);

struct ArchiveEntry
{
    QString path;
    bool link = false;   // a symbolic or hard link
    bool folder = false; // a folder entry ("Folder = +")
    qint64 size = -1;    // unpacked bytes ("Size = "); -1 when the listing does not say
};

// The entries of a technical listing (the archive's own header block is skipped); nullopt when
// the text holds no listing at all.
std::optional<QList<ArchiveEntry>> ParseTechnicalListing(const QString &listing);

// True when extracting `path` under a folder keeps it inside that folder.
bool IsContainedEntryPath(const QString &path);

// The bytes the entries unpack to; nullopt when a file's size is not listed or the sum
// overflows.
std::optional<qint64> UnpackedTotal(const QList<ArchiveEntry> &entries);

// Whether `unpacked` bytes may be extracted: within `limit` and leaving a margin of the
// `available` bytes of the target's file system (a negative `available` is unknown).
bool UnpackedSizeFits(qint64 unpacked, qint64 limit, qint64 available);

// The limit on what one archive unpacks to: settings store section "rete", key "maxarchivio"
// (MB, default 2048; a value that is no positive whole number counts as the default).
qint64 ArchiveLimitBytes();

} // namespace MUtil
