/*
 * Helpers shared by the flows: reading the stored Nexus key, the selected profile's Nexus game, a
 * check with its message for a Nexus mod of another game, and a progress callback that feeds the
 * session's per-profile bar.
 */
#include "flows/flow_support.h"

#include "flows/session.h"
#include "store/settings_store.h"

namespace zentrova {

QCoro::Task<std::optional<QString>> readNexusKey() {
    std::optional<QString> key;
    try {
        key = co_await SettingsStore().getNexusApiKey();
    } catch (...) {
        key.reset();
    }
    // An empty key is treated as no key, so callers only need to test whether the optional holds a
    // value.
    if (key && key->isEmpty()) {
        key.reset();
    }
    co_return key;
}

std::optional<QString> nexusDomainOf(const std::optional<GameProfile>& profile) {
    if (!profile || !profile->nexusGameDomain || profile->nexusGameDomain->isEmpty()) {
        return std::nullopt;
    }
    return profile->nexusGameDomain;
}

bool ofAnotherGame(const std::optional<GameProfile>& profile, const NexusMod& mod) {
    const std::optional<QString> domain = nexusDomainOf(profile);
    // A profile without a Nexus game never counts as another game, so this check does not block
    // the install.
    return domain && *domain != mod.gameDomain;
}

QString otherGameMessage(const NexusMod& mod) {
    return QStringLiteral("\"%1\" es un mod de otro juego: selecciona su perfil para instalarlo.")
        .arg(mod.name);
}

ProgressCallback progressInto(QObject* owner, Session& session, const QString& profileName) {
    Session* target = &session;
    // The owner is captured as a QPointer, so once it is destroyed the callback ignores any
    // further progress.
    return [owner = QPointer<QObject>(owner), target, profileName](qint64 received,
                                                                   std::optional<qint64> total) {
        // 512 received of 2048 sets 0.25; an unknown or zero total is skipped, which also avoids
        // dividing by zero.
        if (owner && total && *total > 0) {
            target->setProgress(profileName, static_cast<double>(received) / static_cast<double>(*total));
        }
    };
}

} // namespace zentrova
