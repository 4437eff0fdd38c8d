#pragma once

#include <QString>
#include <optional>

namespace zentrova {

// The mods folder of an Unreal Engine game: for ...\{Game}\Binaries\Win64\{Game}.exe with an
// existing ...\{Game}\Content\Paks it is ...\{Game}\Content\Paks\~mods (which need not exist;
// nothing is created here). The innermost "Binaries" folder (exact case) decides. None for an
// executable outside such a layout.
std::optional<QString> detectUnrealEngineModsPath(const QString& exePath);

} // namespace zentrova
