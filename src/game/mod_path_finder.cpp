/*
 * Finds a game's mods folder by asking an Ollama model. askModsFolder first posts a web search for
 * the game's mod install instructions and cuts each of up to three results down to a snippet. It
 * then sends a generation request whose prompt embeds those snippets, or asks from the model's own
 * knowledge when the search gave nothing. folderFromAnswer reads the "ruta" member of the model's
 * JSON answer. Both requests carry the key as a bearer token, and any failure ends in none.
 */
#include "game/mod_path_finder.h"

#include "base/app_config.h"
#include "net/http.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace zentrova {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Each snippet is at most 3500 characters and starts up to 300 characters before the word it is
// anchored on.
constexpr qsizetype snippetLength = 3500;
constexpr qsizetype snippetLead = 300;

HttpHeaders ollamaHeaders(const QString& apiKey) {
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8()},
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}

QUrl ollamaUrl(const char* path) {
    return QUrl(AppConfig::join(AppConfig::ollamaUrl(), QString::fromLatin1(path)));
}

// The body as a JSON object, or none for anything else (a parse error included).
std::optional<json> objectBody(const QByteArray& body) {
    // The last argument turns off exceptions: bad JSON gives a discarded value instead of
    // throwing.
    json document = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    return document;
}

QCoro::Task<std::optional<QString>> searchModInstallInfo(QString gameName, QString apiKey, bool isPirated,
                                                         std::chrono::milliseconds timeout) {
    try {
        const QString query =
            gameName + (isPirated
                            ? QStringLiteral(" cracked repack mods install folder location nexus BepInEx")
                            : QStringLiteral(" mods install folder location nexus BepInEx"));
        ordered_json request;
        request["query"] = query.toStdString();
        const QUrl url = ollamaUrl("/api/web_search");
        const QByteArray body = QByteArray::fromStdString(request.dump());
        const HttpHeaders headers = ollamaHeaders(apiKey);
        const HttpResponse response = co_await Http::post(url, body, headers, timeout);
        // Anything but an answered 200 ends the search without text; the caller then falls back to
        // the prompt without search results.
        if (!response.answered() || response.status != 200) {
            co_return std::nullopt;
        }
        const auto document = objectBody(response.body);
        if (!document) {
            co_return std::nullopt;
        }
        const auto results = document->find("results");
        if (results == document->end() || !results->is_array() || results->empty()) {
            co_return std::nullopt;
        }
        QString text;
        // Only the first three results are used; a result that is not an object or whose content
        // is not a string drops the whole search, while a missing or null content adds an empty
        // snippet.
        for (std::size_t i = 0; i < std::min<std::size_t>(3, results->size()); ++i) {
            const json& result = (*results)[i];
            if (!result.is_object()) {
                co_return std::nullopt;
            }
            QString content;
            const auto member = result.find("content");
            if (member != result.end() && !member->is_null()) {
                if (!member->is_string()) {
                    co_return std::nullopt;
                }
                content = QString::fromStdString(member->get<std::string>());
            }
            // Each snippet is followed by a "---" line, so the prompt shows where one result ends.
            text += detail::relevantSnippet(content) + QStringLiteral("\n---\n");
        }
        co_return text;
    } catch (...) {
        co_return std::nullopt;
    }
}

QString modsFolderPrompt(const QString& gameName, const std::optional<QString>& searchText, bool isPirated) {
    const QString piratedNote =
        isPirated ? QStringLiteral(
                        " Ten en cuenta que el usuario tiene una copia pirata/crackeada, no comprada en "
                        "Steam/Epic \u2014 a veces la carpeta cambia respecto a la versión oficial (otro "
                        "nombre de carpeta raíz, sin DRM, etc.), así que si la búsqueda menciona "
                        "específicamente versiones pirata o repacks, prioriza esa información.")
                  : QString();
    // With no search text the model is asked from its own knowledge; otherwise it is told to rely
    // only on the given text. Both forms ask for an empty path rather than a guess, and the
    // pirated note goes at the end of either.
    if (!searchText) {
        return QStringLiteral("Para el videojuego \"") + gameName +
               QStringLiteral(
                   "\" en Windows/Steam, ¿cuál es la ruta relativa típica de la carpeta donde se instalan "
                   "los mods, dentro de la carpeta de instalación del juego? Por ejemplo para Skyrim sería "
                   "\"Data\", para Valheim \"BepInEx\\plugins\". Si no la conoces con certeza, responde con "
                   "ruta vacía en vez de inventar.") +
               piratedNote;
    }
    return QStringLiteral(
               "Aquí tienes resultados reales de una búsqueda en internet sobre cómo instalar mods en \"") +
           gameName + QStringLiteral("\":\n\n") + *searchText +
           QStringLiteral(
               "\n\nBasándote SOLO en ese texto, ¿cuál es la ruta relativa de la carpeta de mods dentro de "
               "la carpeta de instalación del juego? Por ejemplo \"BepInEx\\plugins\" o \"Data\". Si el "
               "texto no lo deja claro, responde con ruta vacía en vez de inventar.") +
           piratedNote;
}

// The "ruta" of the model's answer, trimmed; none for an answer without a usable one.
std::optional<QString> folderFromAnswer(const QByteArray& body) {
    const auto document = objectBody(body);
    if (!document) {
        return std::nullopt;
    }
    const auto response = document->find("response");
    if (response == document->end() || !response->is_string()) {
        return std::nullopt;
    }
    const QString generated = QString::fromStdString(response->get<std::string>());
    if (generated.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // The service's body is JSON whose "response" string is itself the model's JSON answer, so it
    // is parsed a second time.
    const auto answer = objectBody(generated.toUtf8());
    if (!answer) {
        return std::nullopt;
    }
    const auto ruta = answer->find("ruta");
    if (ruta == answer->end() || !ruta->is_string()) {
        return std::nullopt;
    }
    const QString folder = QString::fromStdString(ruta->get<std::string>()).trimmed();
    // An empty or blank "ruta", which the prompts ask for when the path is unknown, counts as no
    // answer.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

namespace detail {

QString relevantSnippet(const QString& content) {
    // Positions are found in the lower-case text; lower-casing may change the length of a few
    // characters, so they are kept inside the original text.
    const QString lower = content.toLower();
    qsizetype anchor = -1;
    // The first word of this list found anywhere in the text wins, whatever its position; only
    // when none occurs is the latest position of any word of the second list taken.
    for (const char* word : {"bepinex", "~mods", "mods folder", "mod folder"}) {
        anchor = lower.indexOf(QLatin1String(word));
        if (anchor >= 0) {
            break;
        }
    }
    if (anchor < 0) {
        for (const char* word : {"unzip", "extract", "install", "plugins", "paks"}) {
            anchor = std::max(anchor, lower.lastIndexOf(QLatin1String(word)));
        }
    }
    if (anchor < 0) {
        // Without an anchor the text is kept from its start.
        return content.left(snippetLength);
    }
    // For an anchor at 1000 the snippet covers characters 700 to 4199; an anchor at 100 starts it
    // at 0.
    const qsizetype start = std::clamp<qsizetype>(anchor - snippetLead, 0, content.size());
    return content.mid(start, snippetLength);
}

} // namespace detail

QCoro::Task<std::optional<QString>> askModsFolder(QString gameName, bool isPirated, QString apiKey,
                                                  QString model) {
    // The default OllamaTimeouts give 20 seconds for the search and 30 for the generation.
    return detail::askModsFolder(std::move(gameName), isPirated, std::move(apiKey), std::move(model), {});
}

QCoro::Task<std::optional<QString>> detail::askModsFolder(QString gameName, bool isPirated, QString apiKey,
                                                          QString model, OllamaTimeouts timeouts) {
    // Checked before the search, so nothing at all is sent without a key; a key with surrounding
    // spaces is still sent as given.
    if (apiKey.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    try {
        const std::optional<QString> searchText =
            co_await searchModInstallInfo(gameName, apiKey, isPirated, timeouts.search);
        ordered_json request;
        request["model"] = model.toStdString();
        request["prompt"] = modsFolderPrompt(gameName, searchText, isPirated).toStdString();
        request["system"] =
            "Eres un extractor automático para una app de gestión de mods. Responde ÚNICAMENTE con un "
            "objeto JSON con el formato: {\"ruta\": \"la_ruta_encontrada\"}. Sin saludos, sin "
            "explicaciones, sin Markdown.";
        // format json asks the service for JSON output, stream false for one whole body instead of
        // pieces, and temperature 0 for the least random answer.
        request["format"] = "json";
        request["stream"] = false;
        request["options"] = ordered_json{{"temperature", 0}};
        const QUrl url = ollamaUrl("/api/generate");
        const QByteArray body = QByteArray::fromStdString(request.dump());
        const HttpHeaders headers = ollamaHeaders(apiKey);
        const HttpResponse response = co_await Http::post(url, body, headers, timeouts.generate);
        if (!response.answered() || response.status != 200) {
            co_return std::nullopt;
        }
        co_return folderFromAnswer(response.body);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace zentrova
