/*
 * Holds the home page's state for the screens. It forwards what the profile, updates,
 * installed-mods and extras flows report into its row models and signals, and it keeps one status
 * line per profile (busy, text, progress and a cancel action), of which only the selected
 * profile's is exposed. Snack messages are queued and shown one at a time on a single-shot timer.
 * Screen actions become coroutine flows started through startFlow, which turns an unhandled error
 * into a snack and a log line. open() reads the profile list once and starts listening for nxm
 * links from the launch arguments and from other instances; close(), also run by the destructor,
 * stops that listening.
 */
#include "ui/home_page_state.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "desktop/single_instance.h"
#include "flows/flow_support.h"
#include "flows/user_prompts.h"
#include "ui/mod_description.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <qcorotimer.h>
#include <utility>

namespace zentrova {

namespace {

// An absent value becomes an empty QVariant instead of an empty string.
QVariant optionalText(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

QVariantMap installedModModel(const InstalledMod& mod) {
    QVariantMap item;
    item.insert(QStringLiteral("name"), mod.name);
    item.insert(QStringLiteral("sourceUrl"), mod.sourceUrl);
    item.insert(QStringLiteral("entries"), mod.entries);
    // The install time is handed over as ISO text.
    item.insert(QStringLiteral("installedAt"), mod.installedAt.toIsoString());
    item.insert(QStringLiteral("pictureUrl"), optionalText(mod.pictureUrl));
    item.insert(QStringLiteral("isEnabled"), mod.isEnabled);
    item.insert(QStringLiteral("nexusModId"), mod.nexusModId ? QVariant(*mod.nexusModId) : QVariant());
    item.insert(QStringLiteral("nexusGameDomain"), optionalText(mod.nexusGameDomain));
    return item;
}

QVariantMap profileModel(const GameProfile& profile) {
    QVariantMap item;
    item.insert(QStringLiteral("name"), profile.name);
    item.insert(QStringLiteral("modsPath"), profile.modsPath);
    item.insert(QStringLiteral("nexusGameDomain"), optionalText(profile.nexusGameDomain));
    item.insert(QStringLiteral("exePath"), optionalText(profile.exePath));
    item.insert(QStringLiteral("gameVersion"), optionalText(profile.gameVersion));
    item.insert(QStringLiteral("isPirated"), profile.isPirated);
    // The count is given beside the full list of mods.
    item.insert(QStringLiteral("modCount"), profile.mods.size());
    QVariantList mods;
    for (const InstalledMod& mod : profile.mods) {
        mods.append(installedModModel(mod));
    }
    item.insert(QStringLiteral("mods"), mods);
    return item;
}

} // namespace

// mid(1) drops the program's own path, leaving only the launch arguments.
HomePageState::HomePageState(QObject* parent) : QObject(parent), args(QCoreApplication::arguments().mid(1)) {
    // Installs the dismissing prompts, so promptPort is never null before a screen sets its own.
    setPrompts(nullptr);
    // Single-shot: each snack closes once after snackDuration, and snackClosed shows the next one.
    snackTimer.setSingleShot(true);
    connect(&snackTimer, &QTimer::timeout, this, &HomePageState::snackClosed);
    // What the flows change reaches the screens through this object's signals and models.
    connect(&profileFlow, &ProfileListFlow::profilesChanged, this, [this] {
        profileRows.setProfiles(profiles());
        Q_EMIT profilesChanged();
        if (!listKnown) {
            // Told after the selection that comes with the list, so that the content goes from
            // nothing straight to the selected profile.
            QMetaObject::invokeMethod(this, &HomePageState::markProfilesRead, Qt::QueuedConnection);
        }
    });
    connect(&profileFlow, &ProfileListFlow::selectionChanged, this, [this] {
        const std::optional<GameProfile>& selected = selectedProfile();
        // Each row model is refilled from the new selection, or emptied when nothing is selected.
        installedRows.setMods(selected ? selected->mods : QList<InstalledMod>());
        installedRows.setBusyKeys(selected ? busyInstallationKeys(selected->name) : QSet<QString>());
        availableRows.setInstalledMods(selected ? selected->mods : QList<InstalledMod>(),
                                       selected ? selected->nexusGameDomain : std::nullopt);
        installedRows.setConflictCounts(selected ? conflictCountsOf(selected->name) : QHash<QString, int>());
        installedRows.setUpdates(selected ? updateLabelsOf(selected->name) : QHash<QString, QString>());
        Q_EMIT selectedProfileChanged();
        showStatusOfSelection();
        refreshConflicts();
        // With automatic checks on, each change of selection checks the newly selected profile.
        if (selected && automaticUpdateCheck) {
            startFlow(updatesFlow.checkOnce(selected->name));
        }
    });
    // Shared by both updates signals: the rows refresh only when that profile is selected, but
    // updatesChanged is emitted for any profile.
    const auto updatesOf = [this](const QString& profileName) {
        if (selectedProfileName() == profileName) {
            installedRows.setUpdates(updateLabelsOf(profileName));
        }
        Q_EMIT updatesChanged(profileName);
    };
    connect(&updatesFlow, &UpdatesFlow::updatesChanged, this, updatesOf);
    connect(&updatesFlow, &UpdatesFlow::checkingChanged, this, updatesOf);
    connect(&modsFlow, &InstalledModsFlow::busyChanged, this, [this] {
        const std::optional<GameProfile>& selected = selectedProfile();
        installedRows.setBusyKeys(selected ? busyInstallationKeys(selected->name) : QSet<QString>());
        Q_EMIT busyInstallationsChanged();
    });
    connect(&extrasFlow, &GameExtrasFlow::availableModsChanged, this, [this] {
        availableRows.setMods(availableMods());
        Q_EMIT availableModsChanged();
    });
    connect(&extrasFlow, &GameExtrasFlow::coverUrlChanged, this, &HomePageState::coverUrlChanged);
    connect(&extrasFlow, &GameExtrasFlow::loadingModsChanged, this, &HomePageState::loadingModsChanged);
    connect(&extrasFlow, &GameExtrasFlow::modsErrorChanged, this, &HomePageState::modsErrorChanged);
    connect(&extrasFlow, &GameExtrasFlow::extrasRequested, this, &HomePageState::profileExtrasRequested);
}

HomePageState::~HomePageState() {
    close();
}

void HomePageState::setPrompts(UserPrompts* value) {
    // One static instance shared by every HomePageState; passing nullptr goes back to it.
    static DismissingPrompts dismissing;
    promptPort = value ? value : &dismissing;
}

void HomePageState::setLaunchArgs(const QStringList& value) {
    // Arguments equal to the current ones emit nothing.
    if (args == value) {
        return;
    }
    args = value;
    Q_EMIT launchArgsChanged();
}

QString HomePageState::selectedProfileName() const {
    return selectedProfile() ? selectedProfile()->name : QString();
}

QVariant HomePageState::selectedProfileModel() const {
    return selectedProfile() ? QVariant(profileModel(*selectedProfile())) : QVariant();
}

QVariant HomePageState::progressModel() const {
    return shown.progress ? QVariant(*shown.progress) : QVariant();
}

QVariantList HomePageState::availableModsModel() const {
    QVariantList list;
    list.reserve(availableMods().size());
    for (const NexusMod& mod : availableMods()) {
        list.append(nexusModToVariant(mod));
    }
    return list;
}

// --- the session -------------------------------------------------------------------------------

void HomePageState::setBusy(const QString& profileName, bool value) {
    // statuses[] creates the entry for a profile seen for the first time; each setter then
    // refreshes the shown copy so a change to the selected profile reaches the screens.
    statuses[profileName].busy = value;
    Q_EMIT profileStatusChanged(profileName);
    showStatusOfSelection();
}

void HomePageState::setStatusText(const QString& profileName, const QString& value, StatusTone tone) {
    ProfileStatus& status = statuses[profileName];
    status.text = value;
    status.tone = tone;
    Q_EMIT profileStatusChanged(profileName);
    showStatusOfSelection();
}

void HomePageState::setProgress(const QString& profileName, std::optional<double> value) {
    statuses[profileName].progress = value;
    Q_EMIT profileStatusChanged(profileName);
    showStatusOfSelection();
}

// Each offer gets a new number from lastCancelOffer, and zero means no offer. withdrawCancel
// removes only the offer with that number: flow A offers 3, flow B offers 4, and A withdrawing 3
// leaves B's offer in place.
quint64 HomePageState::offerCancel(const QString& profileName, std::function<void()> cancel) {
    ProfileStatus& status = statuses[profileName];
    status.cancelOffer = ++lastCancelOffer;
    status.cancel = std::move(cancel);
    Q_EMIT profileStatusChanged(profileName);
    showStatusOfSelection();
    return status.cancelOffer;
}

void HomePageState::withdrawCancel(const QString& profileName, quint64 offer) {
    const auto it = statuses.find(profileName);
    // Zero never matches, so withdrawing "no offer" is a no-op.
    if (it == statuses.end() || offer == 0 || it->cancelOffer != offer) {
        return;
    }
    it->cancelOffer = 0;
    it->cancel = nullptr;
    Q_EMIT profileStatusChanged(profileName);
    showStatusOfSelection();
}

void HomePageState::cancelOperation(const QString& profileName) {
    const auto it = statuses.find(profileName);
    if (it == statuses.end() || it->cancelOffer == 0) {
        return;
    }
    // Taken before it runs: the cancel may report on this very status line, and a second press
    // must find nothing left to stop.
    const std::function<void()> cancel = std::exchange(it->cancel, nullptr);
    // The offer is withdrawn before the cancel runs, so the status stops showing the action before
    // the cancel reports anything.
    withdrawCancel(profileName, it->cancelOffer);
    if (cancel) {
        cancel();
    }
}

void HomePageState::cancelSelectedOperation() {
    if (selectedProfile()) {
        cancelOperation(selectedProfile()->name);
    }
}

void HomePageState::showStatusOfSelection() {
    // With no selection a default, empty status is shown.
    const ProfileStatus now = selectedProfile() ? statuses.value(selectedProfile()->name) : ProfileStatus();
    // Signals go out only for the parts that changed; cancellable changes only when an offer
    // appears or disappears, not when its number changes.
    const ProfileStatus before = std::exchange(shown, now);
    if (before.busy != now.busy) {
        Q_EMIT busyChanged();
    }
    if (before.text != now.text || before.tone != now.tone) {
        Q_EMIT statusTextChanged();
    }
    if (before.progress != now.progress) {
        Q_EMIT progressChanged();
    }
    if ((before.cancelOffer != 0) != (now.cancelOffer != 0)) {
        Q_EMIT statusCancellableChanged();
    }
}

void HomePageState::showStatusDetails() {
    // An empty status has no details to show.
    if (shown.text.isEmpty()) {
        return;
    }
    NoticeDialog notice{selectedProfileName(), shown.text, QStringLiteral("Cerrar")};
    startFlow(prompts().notify(std::move(notice)));
}

void HomePageState::selectProfile(const GameProfile& profile, Extras extras) {
    // Reload hands the whole selection to profileFlow.
    if (extras == Extras::Reload) {
        profileFlow.selectProfile(profile);
        return;
    }
    const std::optional<QString> domainBefore =
        selectedProfile() ? selectedProfile()->nexusGameDomain : std::nullopt;
    profileFlow.setSelected(profile);
    // The extras load only when the Nexus domain changes: two profiles of the same game keep their
    // cover and list, and going between two unlinked profiles loads nothing.
    if (profile.nexusGameDomain != domainBefore) {
        startFlow(extrasFlow.loadProfileExtras());
    }
}

void HomePageState::startFlow(QCoro::Task<> task) {
    // Errors that a flow does not turn into a message end only that flow; the window stays usable,
    // and the user learns why nothing happened.
    [](QCoro::Task<> flow, QPointer<HomePageState> self) -> QCoro::Task<> {
        QString failure;
        try {
            co_await std::move(flow);
        } catch (const std::exception& e) {
            failure = errorText(e);
        } catch (...) {
            failure = QStringLiteral("error desconocido");
        }
        if (failure.isEmpty()) {
            co_return;
        }
        if (self) {
            self->reportError(QStringLiteral("Error: "), failure);
        } else {
            // Once the object is gone the error is only logged.
            DebugLog::writeNow(QStringLiteral("ERROR: ") + failure);
        }
    }(std::move(task), QPointer<HomePageState>(this));
}

void HomePageState::reportError(const QString& leadIn, const QString& error) {
    // Example: lead-in "Error: " and error "timeout" give the snack "Error: timeout" and the log
    // line "ERROR: timeout"; a lead-in not starting with "Error" gets "ERROR: " in front of the
    // whole text.
    const QString shown = leadIn + error;
    const QString tag = QStringLiteral("Error");
    DebugLog::writeNow(shown.startsWith(tag) ? QStringLiteral("ERROR") + shown.mid(tag.size())
                                             : QStringLiteral("ERROR: ") + shown);
    showSnack(shown);
}

void HomePageState::showSnack(const QString& message) {
    // The signal goes out for every message, even one that waits in the queue.
    Q_EMIT snackRequested(message);
    snackQueue.enqueue(message);
    // A new message starts at once only when none is showing; otherwise it waits for snackClosed.
    if (!currentSnack) {
        showNextSnack();
    }
}

void HomePageState::showNextSnack() {
    if (snackQueue.isEmpty()) {
        return;
    }
    currentSnack = snackQueue.dequeue();
    Q_EMIT snackTextChanged();
    // The timer restarts for each message, so each one gets the full duration.
    snackTimer.start(snackDuration);
}

void HomePageState::snackClosed() {
    // Stopped first because this may run before the timer fires; a snack closed by hand must not
    // leave the timer running.
    snackTimer.stop();
    if (!currentSnack) {
        return;
    }
    currentSnack.reset();
    Q_EMIT snackTextChanged();
    showNextSnack();
}

// --- opening and closing ---------------------------------------------------------------------

void HomePageState::open() {
    // Only the first call reads the profiles and starts listening.
    if (opened) {
        return;
    }
    opened = true;
    startFlow(readProfiles());
    listenForLinks();
}

QCoro::Task<> HomePageState::readProfiles() {
    QPointer<HomePageState> self(this);
    try {
        co_await loadProfiles();
    } catch (...) {
        // A list that cannot be read is known too: the empty states show beside the error.
        if (self) {
            self->markProfilesRead();
        }
        // Rethrown so startFlow still reports why the list could not be read.
        throw;
    }
}

void HomePageState::markProfilesRead() {
    if (!listKnown) {
        listKnown = true;
        Q_EMIT profilesReadChanged();
    }
}

void HomePageState::listenForLinks() {
    // A second call does not connect to incoming links again.
    if (listening) {
        return;
    }
    listening = true;
    startFlow(handleLaunchArgsIfAny());
    // The connection is kept so close() can cut it.
    linkSubscription = connect(SingleInstance::instance(), &SingleInstance::incomingLinks, this,
                               [this](const QString& link) { startFlow(handleNxmLink(link)); });
}

void HomePageState::registerNxmHandler() {
    startFlow(NxmLinkFlow::ensureNxmProtocolRegistered(this));
}

void HomePageState::close() {
    // Safe to call more than once: the second call finds no connection.
    if (linkSubscription) {
        disconnect(linkSubscription);
        linkSubscription = {};
    }
}

QCoro::Task<> HomePageState::handleLaunchArgsIfAny() {
    QString link;
    for (const QString& arg : args) {
        if (arg.startsWith(QStringLiteral("nxm://"), Qt::CaseSensitive)) {
            link = arg;
            break;
        }
    }
    if (link.isEmpty()) {
        co_return;
    }
    QPointer<HomePageState> self(this);
    // The link is handled only after launchLinkDelay.
    co_await QCoro::sleepFor(launchLinkDelay);
    if (!self) {
        co_return;
    }
    co_await self->handleNxmLink(link);
}

// --- entry points for the screens ----------------------------------------------------------------

std::optional<InstalledMod> HomePageState::selectedMod(const QString& key) const {
    // The key is compared with InstalledMod::key() in its string form, the form the rows use.
    if (!selectedProfile()) {
        return std::nullopt;
    }
    for (const InstalledMod& mod : selectedProfile()->mods) {
        if (mod.key().toString() == key) {
            return mod;
        }
    }
    return std::nullopt;
}

void HomePageState::selectProfileByName(const QString& name) {
    // An unknown profile name is ignored.
    if (const GameProfile* profile = profileNamed(name)) {
        selectProfile(*profile);
    }
}

void HomePageState::renameSelectedProfile() {
    if (selectedProfile()) {
        startFlow(renameProfile(*selectedProfile()));
    }
}

void HomePageState::deleteSelectedProfile() {
    startFlow(deleteProfile());
}

void HomePageState::setSelectedPirated(bool value) {
    if (selectedProfile()) {
        startFlow(togglePirated(*selectedProfile(), value));
    }
}

void HomePageState::linkSelectedToNexus() {
    if (selectedProfile()) {
        startFlow(linkToNexus(*selectedProfile()));
    }
}

void HomePageState::launchSelectedGame() {
    if (selectedProfile()) {
        startFlow(launchGame(*selectedProfile()));
    }
}

void HomePageState::showSelectedBepInExLogs() {
    if (selectedProfile()) {
        startFlow(showBepInExLogs(*selectedProfile()));
    }
}

void HomePageState::setModEnabledByKey(const QString& key, bool enable) {
    if (const auto mod = selectedMod(key)) {
        startFlow(toggleModEnabled(*mod, enable));
    }
}

void HomePageState::uninstallModByKey(const QString& key) {
    if (const auto mod = selectedMod(key)) {
        startFlow(uninstallMod(*mod));
    }
}

void HomePageState::verifySelectedMods() {
    if (selectedProfile()) {
        startFlow(verifyMods(*selectedProfile()));
    }
}

void HomePageState::createNewProfile() {
    startFlow(createProfile());
}

void HomePageState::detectSelectedGameVersion() {
    if (selectedProfile()) {
        startFlow(detectGameVersion(*selectedProfile()));
    }
}

void HomePageState::editSelectedGameVersion() {
    if (selectedProfile()) {
        startFlow(editGameVersionManually(*selectedProfile()));
    }
}

void HomePageState::installAvailableMod(int index) {
    if (index >= 0 && index < availableMods().size()) {
        startFlow(installMod(availableMods()[index]));
    }
}

void HomePageState::showAvailableModDescription(int index) {
    if (index >= 0 && index < availableMods().size()) {
        startFlow(showModDescription(availableMods()[index]));
    }
}

void HomePageState::showInstalledModDescriptionByKey(const QString& key) {
    if (const std::optional<InstalledMod> mod = selectedMod(key)) {
        startFlow(showInstalledModDescription(*mod));
    }
}

void HomePageState::showConflictsByKey(const QString& key) {
    if (const std::optional<InstalledMod> mod = selectedMod(key)) {
        // selectedProfile() is set here, since selectedMod found the mod in it.
        startFlow(modsFlow.showConflicts(*selectedProfile(), mod->key()));
    }
}

QHash<QString, QString> HomePageState::updateLabelsOf(const QString& profileName) const {
    QHash<QString, QString> labels;
    for (const AvailableUpdate& update : updatesFlow.updatesOf(profileName)) {
        // Keyed by the same string form of the mod key that the installed rows use.
        labels.insert(update.key.toString(), update.label());
    }
    return labels;
}

void HomePageState::setAutomaticUpdateCheck(bool value) {
    // Turning it on checks the selected profile at once; turning it off only keeps later
    // selections from checking.
    automaticUpdateCheck = value;
    if (value && selectedProfile()) {
        startFlow(updatesFlow.checkOnce(selectedProfile()->name));
    }
}

void HomePageState::checkSelectedForUpdates() {
    if (selectedProfile()) {
        startFlow(updatesFlow.checkNow(selectedProfile()->name));
    }
}

void HomePageState::updateModByKey(const QString& key) {
    if (const std::optional<InstalledMod> mod = selectedMod(key)) {
        startFlow(updatesFlow.update(selectedProfile()->name, mod->key()));
    }
}

void HomePageState::updateAllSelected() {
    if (selectedProfile()) {
        startFlow(updatesFlow.updateAll(selectedProfile()->name));
    }
}

void HomePageState::refreshConflicts() {
    if (!selectedProfile()) {
        return;
    }
    // A new read number; the lambda takes the profile by value, so its copy survives a change of
    // selection while the counts are read.
    const quint64 read = ++conflictReads;
    auto reading = [](QPointer<HomePageState> self, GameProfile profile, quint64 read) -> QCoro::Task<> {
        QHash<QString, int> counts;
        try {
            counts = co_await InstalledModsFlow::conflictCounts(profile);
        } catch (const std::exception&) {
            co_return; // the rows simply show no conflicts
        }
        // A newer read replaces this one, even if it is for another profile.
        if (!self || read != self->conflictReads) {
            co_return;
        }
        // Counts are kept per profile, and the rows take them only while that profile is still
        // selected.
        self->conflictCounts.insert(profile.name, counts);
        if (self->selectedProfileName() == profile.name) {
            self->installedRows.setConflictCounts(counts);
        }
        Q_EMIT self->conflictsChanged(profile.name);
    };
    startFlow(reading(this, *selectedProfile(), read));
}

void HomePageState::shareProfileNamed(const QString& name) {
    if (const GameProfile* profile = profileNamed(name)) {
        startFlow(shareProfile(*profile));
    }
}

void HomePageState::importModpackCode() {
    startFlow(importModpack());
}

// The mod is looked up by id rather than by position: the list may have been reloaded between
// drawing a card and pressing it.

PendingFlow* HomePageState::installNexusMod(qint64 modId) {
    // A mod id not in the list returns a flow that is already done.
    for (const NexusMod& mod : availableMods()) {
        if (mod.modId == modId) {
            return PendingFlow::start(installMod(mod));
        }
    }
    return PendingFlow::done();
}

PendingFlow* HomePageState::showNexusModDescription(qint64 modId) {
    for (const NexusMod& mod : availableMods()) {
        if (mod.modId == modId) {
            return PendingFlow::start(showModDescription(mod));
        }
    }
    return PendingFlow::done();
}

} // namespace zentrova
