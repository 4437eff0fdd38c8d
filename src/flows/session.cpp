/*
 * Looks up profiles by name: both functions scan in order and return the first exact,
 * case-sensitive match, with profileNamed giving a pointer into the session's own list.
 */
#include "flows/session.h"

namespace zentrova {

const GameProfile* Session::profileNamed(const QString& name) const {
    for (const GameProfile& profile : profiles()) {
        if (profile.name == name) {
            return &profile;
        }
    }
    return nullptr;
}

std::optional<GameProfile> findProfileByName(const QList<GameProfile>& list, const QString& name) {
    for (const GameProfile& profile : list) {
        if (profile.name == name) {
            return profile;
        }
    }
    return std::nullopt;
}

} // namespace zentrova
