#pragma once

#include <QString>
#include <optional>

class QIODevice;

namespace zentrova {

// Reads the version of a Windows executable (PE32 or PE32+) from its VS_VERSIONINFO resource:
// the "FileVersion" string, else the "ProductVersion" string, trimmed. The string table is chosen
// as Windows' own version readers do: the languages listed under VarFileInfo\Translation first,
// then US English in the Unicode, ANSI and neutral code pages, then any other table.
//
// None when the data is no PE image, has no version resource or no such string, or is truncated
// or malformed. Every offset and length in the file is checked against the file's size before it
// is used, and every walk is bounded, so hostile files cost at most a few small reads.
std::optional<QString> readPeVersion(QIODevice& device);

// The same for a file on disk; none when it cannot be opened.
std::optional<QString> readPeVersionFile(const QString& path);

} // namespace zentrova
