/*
 * Converts mod records to and from the maps the screens pass around, and runs the loads of the
 * description dialog. Each load raises a generation counter, clears the content and shows loading.
 * show then accepts a finished result only while its generation is still the newest, so a slow
 * earlier load cannot overwrite a later one. A Nexus load first needs a stored API key, and marks
 * the dialog unavailable without one.
 */
#include "ui/mod_description.h"

#include "catalogues/nexus_api.h"
#include "store/settings_store.h"
#include "text/bbcode_cleaner.h"
#include "text/translator.h"
#include "ui/view_rules.h"

#include <QPointer>

namespace zentrova {

QVariantMap nexusModToVariant(const NexusMod& mod) {
    QVariantMap map;
    map.insert(QStringLiteral("modId"), mod.modId);
    map.insert(QStringLiteral("name"), mod.name);
    map.insert(QStringLiteral("summary"), mod.summary);
    map.insert(QStringLiteral("pictureUrl"), mod.pictureUrl);
    map.insert(QStringLiteral("gameDomain"), mod.gameDomain);
    return map;
}

NexusMod nexusModFromVariant(const QVariantMap& map) {
    // Missing entries convert to 0 or an empty string, so a map without modId gives a mod with id
    // 0.
    return NexusMod(
        map.value(QStringLiteral("modId")).toLongLong(), map.value(QStringLiteral("name")).toString(),
        map.value(QStringLiteral("summary")).toString(), map.value(QStringLiteral("pictureUrl")).toString(),
        map.value(QStringLiteral("gameDomain")).toString());
}

QVariantMap thunderstoreModToVariant(const ThunderstoreMod& package) {
    QVariantMap map;
    map.insert(QStringLiteral("name"), package.name);
    map.insert(QStringLiteral("owner"), package.owner);
    map.insert(QStringLiteral("description"), package.description);
    map.insert(QStringLiteral("icon"), package.icon);
    map.insert(QStringLiteral("versionNumber"), package.versionNumber);
    map.insert(QStringLiteral("downloadUrl"), package.downloadUrl);
    map.insert(QStringLiteral("ratingScore"), package.ratingScore);
    map.insert(QStringLiteral("community"), package.community);
    return map;
}

// --- ModDescription ------------------------------------------------------------------------------

ModDescription::ModDescription(QObject* parent) : QObject(parent) {}

void ModDescription::show(ModDescriptionDialog value, int loadGeneration) {
    // A stale result is dropped, for example generation 1 arriving after a second load made it 2.
    // Loading then stays as the newer load set it.
    if (loadGeneration != generation) {
        return;
    }
    content = std::move(value);
    isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> ModDescription::loadNexus(NexusMod mod) {
    const int mine = ++generation;
    isLoading = true;
    isAvailable = true;
    content = ModDescriptionDialog{};
    Q_EMIT changed();
    // self becomes null if the object is destroyed while a load is suspended, so nothing is
    // reached through a dangling this after an await.
    QPointer<ModDescription> self(this);
    std::optional<QString> key;
    try {
        key = co_await SettingsStore().getNexusApiKey();
    } catch (...) {
        // A failed read of the key is treated like a missing key.
        key.reset();
    }
    // Checked after the await, because the object may be gone or a newer load may own the dialog;
    // in either case this load must not change any state.
    if (!self || mine != self->generation) {
        co_return;
    }
    if (!key || key->isEmpty()) {
        isLoading = false;
        isAvailable = false;
        Q_EMIT changed();
        co_return;
    }
    NexusApi::probeMediaSchemaOnce(*key);
    ModDescriptionDialog built = co_await buildNexusDescription(mod, *key);
    // show itself drops the result if another load started in the meantime.
    if (self) {
        self->show(std::move(built), mine);
    }
}

QCoro::Task<> ModDescription::loadThunderstore(ThunderstoreMod package) {
    const int mine = ++generation;
    isLoading = true;
    isAvailable = true;
    content = ModDescriptionDialog{};
    Q_EMIT changed();
    QPointer<ModDescription> self(this);
    // A Thunderstore load needs no key and goes straight to building the description.
    ModDescriptionDialog built = co_await buildThunderstoreDescription(package);
    if (self) {
        self->show(std::move(built), mine);
    }
}

void ModDescription::loadNexusMod(const QVariantMap& mod) {
    // The wrapper awaits the load and swallows any exception, so a failure cannot escape into the
    // QML caller.
    [](QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
    }(loadNexus(nexusModFromVariant(mod)));
}

} // namespace zentrova
