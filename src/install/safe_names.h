#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Names that come from outside (archive entries, server-given file names, entries recorded in a
// profile) end up as files on Windows, where a name can mean more than a file in its folder: a
// drive ("C:evil.exe" is relative to drive C's current folder), an alternate data stream
// ("a.txt:hidden"), a device ("CON", "nul.txt") or, after Windows drops trailing dots and
// blanks, another file's name. Such names are refused on every platform, like names that climb
// out of their folder, so that an archive behaves the same wherever it is installed.
namespace zentrova::names {

// One path component that Windows stores as a plain file or folder of exactly that name: not
// empty, not "." or "..", no "/" or "\\", no ":", no control character (below 0x20), no trailing
// dot or blank, no device name (with or without an extension).
bool isSafeName(const QString& name);

// A relative path (an archive entry's name; "/" and "\\" both separate) as the components it
// stands for below its folder, after dropping "." parts and resolving ".." parts against the
// parts before them. None when the path is absolute, climbs above its folder, names the folder
// itself, or holds any component that isSafeName refuses.
std::optional<QStringList> safeRelativeParts(const QString& path);

} // namespace zentrova::names
