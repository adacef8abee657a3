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
    bool link = false; // a symbolic or hard link
};

// The entries of a technical listing (the archive's own header block is skipped); nullopt when
// the text holds no listing at all.
std::optional<QList<ArchiveEntry>> ParseTechnicalListing(const QString &listing);

// True when extracting `path` under a folder keeps it inside that folder.
bool IsContainedEntryPath(const QString &path);

} // namespace MUtil
