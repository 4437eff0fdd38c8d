/*
 * Translates text into Spanish with a GET request to a translation service, which detects the
 * source language itself. Results are cached in memory for the process, keyed by the exact input
 * text, until clearTranslationCache empties the cache. Any failure, whether in transit, by status
 * or in the answer's shape, gives back the input text unchanged and is not cached, so a later call
 * asks again.
 */
#include "text/translator.h"

#include "base/app_config.h"
#include "net/http.h"
#include "catalogues/json_read.h"

#include <QHash>
#include <QUrl>

namespace zentrova {

namespace {

QHash<QString, QString>& translationCache() {
    static QHash<QString, QString> cache;
    return cache;
}

// As an HTML form sends a value: UTF-8, percent-encoded except letters, digits and "-._~", a
// space as "+".
QByteArray formValue(const QString& value) {
    // toPercentEncoding writes a space as %20, and the replace turns that into "+". A "+" in the
    // input is already %2B, so "a+b c" becomes "a%2Bb+c".
    return QUrl::toPercentEncoding(value).replace("%20", "+");
}

QUrl requestUrl(const QString& text) {
    const QList<QPair<const char*, QString>> query = {{"client", QStringLiteral("gtx")},
                                                      {"sl", QStringLiteral("auto")},
                                                      {"tl", QStringLiteral("es")},
                                                      {"dt", QStringLiteral("t")},
                                                      {"q", text}};
    QByteArray url =
        AppConfig::join(AppConfig::translateUrl(), QStringLiteral("/translate_a/single")).toUtf8();
    char separator = '?';
    for (const auto& [name, value] : query) {
        url += separator;
        url += name;
        url += '=';
        url += formValue(value);
        separator = '&';
    }
    // fromEncoded, because the query is already encoded and must not be escaped again.
    return QUrl::fromEncoded(url);
}

// The pieces of every segment of the answer's first element, joined.
QString joinSegments(const QByteArray& body) {
    using namespace json_read;
    const Json answer = parse(body);
    // An answer with an empty first element or an empty segment makes at() throw, which
    // translateToSpanish catches and turns into the untranslated text.
    const Json& segments = expectArray(expectArray(answer, "translate").at(0), "segments");
    QString translation;
    for (const Json& segment : segments) {
        const Json& piece = expectArray(segment, "segment").at(0);
        if (!piece.is_string()) {
            throw JsonError(QStringLiteral("JSON inesperado: un fragmento traducido no es texto"));
        }
        translation += QString::fromStdString(piece.get_ref<const std::string&>());
    }
    return translation;
}

} // namespace

void clearTranslationCache() {
    translationCache().clear();
}

QCoro::Task<QString> translateToSpanish(QString text) {
    if (text.trimmed().isEmpty()) {
        co_return text;
    }
    if (const auto it = translationCache().constFind(text); it != translationCache().constEnd()) {
        co_return *it;
    }
    const HttpResponse response = co_await Http::get(requestUrl(text));
    if (response.failedInTransit() || response.status != 200) {
        co_return text;
    }
    QString translation;
    try {
        translation = joinSegments(response.body);
    } catch (const std::exception&) {
        co_return text;
    }
    translationCache().insert(text, translation);
    co_return translation;
}

} // namespace zentrova
