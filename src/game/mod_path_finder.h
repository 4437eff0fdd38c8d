#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// Asks the Ollama cloud service, fed with a web search, for the folder inside a game's
// installation folder into which its mods go (for example "BepInEx\plugins"). None when the key
// is blank (nothing is sent then), the service fails, is slow or answers with no usable folder:
// nothing here throws.
QCoro::Task<std::optional<QString>> askModsFolder(QString gameName, bool isPirated, QString apiKey,
                                                  QString model);

namespace detail {

struct OllamaTimeouts {
    std::chrono::milliseconds search{20000};   // the web search, answer included
    std::chrono::milliseconds generate{30000}; // the generation, answer included
};

// askModsFolder with other time-outs, so that tests of slow answers need not wait half a minute.
QCoro::Task<std::optional<QString>> askModsFolder(QString gameName, bool isPirated, QString apiKey,
                                                  QString model, OllamaTimeouts timeouts);

// The piece of one search result, at most 3500 characters, around the first words that tell
// where mods go.
QString relevantSnippet(const QString& content);

} // namespace detail

} // namespace zentrova
