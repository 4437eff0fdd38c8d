/*
 * Keeps the content-area values for one profile name in step with a HomePageState. setHome rewires
 * the state's signals to follow and the take methods. follow decides whether that name is the
 * selected profile and, only then, copies the header fields, cover, loading flag, error and both
 * mod models. Busy rows and progress are looked up by name whether or not the profile is current,
 * and each value emits its change signal only when it actually differs.
 */
#include "ui/profile_view.h"

#include "ui/home_page_state.h"
#include "ui/view_rules.h"

#include <QVariantMap>

namespace zentrova {

namespace {

// An absent value becomes an invalid QVariant, which QML reads as null rather than as an empty
// string.
QVariant optionalText(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

// The profile's own fields for the header; its mods go through the installed-mods model.
QVariantMap headerFields(const GameProfile& profile) {
    QVariantMap item;
    item.insert(QStringLiteral("name"), profile.name);
    item.insert(QStringLiteral("modsPath"), profile.modsPath);
    item.insert(QStringLiteral("displayPath"), ViewRules::displayPath(profile.modsPath));
    item.insert(QStringLiteral("nexusGameDomain"), optionalText(profile.nexusGameDomain));
    // False both for a missing domain and for an empty one, so QML can test a single flag.
    item.insert(QStringLiteral("hasNexusDomain"),
                profile.nexusGameDomain && !profile.nexusGameDomain->isEmpty());
    item.insert(QStringLiteral("exePath"), optionalText(profile.exePath));
    item.insert(QStringLiteral("gameVersion"), optionalText(profile.gameVersion));
    item.insert(QStringLiteral("isPirated"), profile.isPirated);
    // Cast because the list size type is wider than the int a QVariantMap value holds here.
    item.insert(QStringLiteral("modCount"), int(profile.mods.size()));
    return item;
}

} // namespace

ProfileView::ProfileView(QObject* parent) : QObject(parent) {}

void ProfileView::setHome(HomePageState* value) {
    if (state == value) {
        return;
    }
    // Cuts every link to the previous state first, so its signals stop reaching this view before
    // the new state is wired.
    for (const QMetaObject::Connection& connection : std::as_const(connections)) {
        disconnect(connection);
    }
    connections.clear();
    state = value;
    if (state) {
        connections << connect(state, &HomePageState::selectedProfileChanged, this, &ProfileView::follow);
        connections << connect(state, &HomePageState::coverUrlChanged, this, &ProfileView::takeExtras);
        connections << connect(state, &HomePageState::availableModsChanged, this, &ProfileView::takeExtras);
        connections << connect(state, &HomePageState::loadingModsChanged, this, &ProfileView::takeExtras);
        connections << connect(state, &HomePageState::modsErrorChanged, this, &ProfileView::takeExtras);
        connections << connect(state, &HomePageState::busyInstallationsChanged, this, &ProfileView::takeBusy);
        connections << connect(state, &HomePageState::conflictsChanged, this, [this](const QString& profileName) {
            // The state pointer is guarded and may have become null; only conflict changes for
            // this view's own name are taken.
            if (state && profileName == name) {
                installed.setConflictCounts(state->conflictCountsOf(name));
            }
        });
        connections << connect(state, &HomePageState::updatesChanged, this, [this](const QString& profileName) {
            // Only the installed model's labels are refreshed here; updateCount and the related
            // getters read the state live, so emitting updatesChanged is enough for them.
            if (state && profileName == name) {
                installed.setUpdates(state->updateLabelsOf(name));
                Q_EMIT updatesChanged();
            }
        });
        connections << connect(state, &HomePageState::profileStatusChanged, this,
                               [this](const QString& profileName) {
                                   if (profileName == name) {
                                       takeProgress();
                                   }
                               });
    }
    // Re-syncs everything against the new state, or clears it when the state is null: current
    // turns false, busy keys become empty and progress becomes null.
    Q_EMIT homeChanged();
    Q_EMIT updatesChanged();
    follow();
    takeBusy();
    takeProgress();
}

int ProfileView::updateCount() const {
    // Zero without a state; otherwise read live from the state by name, so the value tracks the
    // state's last update check.
    return state ? state->updateCountOf(name) : 0;
}

int ProfileView::websiteUpdateCount() const {
    return state ? state->websiteUpdateCountOf(name) : 0;
}

bool ProfileView::checkingUpdates() const {
    return state && state->isCheckingUpdates(name);
}

void ProfileView::setProfileName(const QString& value) {
    if (name == value) {
        return;
    }
    name = value;
    Q_EMIT profileNameChanged();
    // A new name can mean a different selection status, new busy keys and new progress, so all
    // three are refreshed.
    Q_EMIT updatesChanged();
    follow();
    takeBusy();
    takeProgress();
}

void ProfileView::follow() {
    // True only when a state exists, has a selected profile, and that profile's name equals this
    // view's name.
    const bool now = state && state->selectedProfile() && state->selectedProfile()->name == name;
    if (now != current) {
        current = now;
        Q_EMIT currentChanged();
    }
    // When not current nothing is taken, so the values shown for the previous selection stay
    // frozen.
    if (current) {
        takeProfile();
        takeExtras();
    }
}

void ProfileView::takeProfile() {
    // Dereferenced without a check because follow calls this only when current, which already
    // required a state and a selected profile.
    const GameProfile& profile = *state->selectedProfile();
    const QVariant fields = headerFields(profile);
    // Compared as whole maps, so a change in any single field emits one profileChanged, while an
    // identical rebuild emits nothing.
    if (fields != profileValue) {
        profileValue = fields;
        Q_EMIT profileChanged();
    }
    // The mod models are updated on every call, whether or not the header fields changed.
    installed.setMods(profile.mods);
    installed.setConflictCounts(state->conflictCountsOf(profile.name));
    installed.setUpdates(state->updateLabelsOf(profile.name));
    available.setInstalledMods(profile.mods, profile.nexusGameDomain);
}

void ProfileView::takeBusy() {
    // Follows the profile's name even once another is selected: an operation that ends while this
    // content fades out must not leave its row drawn busy.
    installed.setBusyKeys(state ? state->busyInstallationKeys(name) : QSet<QString>());
}

void ProfileView::takeProgress() {
    // Follows the profile's name like the busy rows: a card of this content that started an
    // installation shows its progress even while another profile is selected.
    const std::optional<double> value = state ? state->progressOf(name) : std::nullopt;
    // For example, progressOf returning 0.5 gives QVariant(0.5); nullopt gives an invalid
    // QVariant, which is null in QML.
    const QVariant next = value ? QVariant(*value) : QVariant();
    if (next != progressValue) {
        progressValue = next;
        Q_EMIT progressChanged();
    }
}

void ProfileView::takeExtras() {
    // Extras are taken only while current, keeping a fading-out view unchanged when the state's
    // cover or list switches to another profile.
    if (!current || !state) {
        return;
    }
    const QString newCover = state->coverUrlText();
    if (newCover != cover) {
        cover = newCover;
        Q_EMIT coverUrlChanged();
    }
    if (state->loadingMods() != loading) {
        loading = state->loadingMods();
        Q_EMIT loadingModsChanged();
    }
    if (state->modsError() != error) {
        error = state->modsError();
        Q_EMIT modsErrorChanged();
    }
    // The available list is passed on every call, without a comparison.
    available.setMods(state->availableMods());
}

} // namespace zentrova
