#pragma once

#include "base/process_runner.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// What the path of a game's main executable tells about the installed game. Nothing here throws:
// every failure is "no result", and callers move on to their next attempt.

// The version in the executable's version resource (file version, else product version). On
// Windows PowerShell reads it; elsewhere the built-in PE reader does, since games run under
// Wine or Proton are Windows executables too. None when there is no file at the path.
QCoro::Task<std::optional<QString>> readExeVersion(QString exePath);

// An Unreal Engine Build.version anywhere below the executable's folder, else a version written
// in a folder name on the executable's path ("MiJuego_v1.2.3" gives 1.2.3).
QCoro::Task<std::optional<QString>> readGameVersionFromFolder(QString exePath);

// "Game Pass", "Epic Games" or "Steam" from the path and the Steam API library beside the
// executable; none when nothing matches. Two synchronous existence checks.
std::optional<QString> detectInstallPlatform(const std::optional<QString>& exePath);

// The PowerShell arguments that print an executable's file or product version. The path is the
// only variable part and stays inside a single-quoted literal.
QStringList powershellVersionArguments(const QString& exePath);

// readExeVersion as done on Windows, with the process runner given (tests drive it elsewhere).
QCoro::Task<std::optional<QString>> readExeVersionWithPowerShell(QString exePath, ProcessRunner runner);

namespace detail {

// The first regular file named exactly "Build.version" in a depth-first walk of the folder, in
// listing order, without following symbolic links; its MajorVersion.MinorVersion.PatchVersion.
// None when there is none, MajorVersion is missing or null, or anything on the way fails.
QCoro::Task<std::optional<QString>> readUnrealBuildVersion(QString folder);

// The first version of the form v1.2 to v1.2.3.4 found in the folder names of the path, the
// innermost folder first; the executable's own name is not looked at.
std::optional<QString> readVersionFromPathName(const QString& exePath);

} // namespace detail

} // namespace zentrova
