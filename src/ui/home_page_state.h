#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "flows/description_flow.h"
#include "flows/game_extras_flow.h"
#include "flows/installed_mods_flow.h"
#include "flows/modpack_flow.h"
#include "flows/nexus_install_flow.h"
#include "flows/nxm_link_flow.h"
#include "flows/profile_creation_flow.h"
#include "flows/profile_list_flow.h"
#include "flows/session.h"
#include "flows/thunderstore_install_flow.h"
#include "flows/updates_flow.h"
#include "install/download_watcher.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile.h"
#include "store/profile_store.h"
#include "ui/main_window_models.h"
#include "ui/pending_flow.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class UserPrompts;
struct FileChooserSheet;

// The main window's state: what the screens bind to, put together from the flows that do the
// work (src/flows/, one job each). It keeps the status of the running operation and the transient
// messages, and is the session every flow reports to. The screens call its entry points, which
// start a flow and never throw; the coroutines below are the flows themselves, for callers that
// wait for them.
class HomePageState : public QObject, public Session {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList launchArgs READ launchArgs WRITE setLaunchArgs NOTIFY launchArgsChanged)
    // The lists as models that update in place (see KeyedRows): the sidebar's profiles, the installed
    // mods of the selected profile and the Nexus mods offered for it.
    Q_PROPERTY(zentrova::ProfileListModel* profiles READ profileListModel CONSTANT)
    Q_PROPERTY(zentrova::InstalledModsModel* installedMods READ installedModsModel CONSTANT)
    Q_PROPERTY(QVariant selectedProfile READ selectedProfileModel NOTIFY selectedProfileChanged)
    Q_PROPERTY(QString selectedProfileName READ selectedProfileName NOTIFY selectedProfileChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectedProfileChanged)
    // False until the stored profiles have been read once (or found unreadable): until then the
    // window shows neither "no profiles" nor the welcome, which would be untrue for most users.
    Q_PROPERTY(bool profilesRead READ profilesRead NOTIFY profilesReadChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusTextChanged)
    Q_PROPERTY(QVariant progress READ progressModel NOTIFY progressChanged)
    Q_PROPERTY(bool statusCancellable READ statusCancellable NOTIFY statusCancellableChanged)
    Q_PROPERTY(QString coverUrl READ coverUrlText NOTIFY coverUrlChanged)
    Q_PROPERTY(bool loadingMods READ loadingMods NOTIFY loadingModsChanged)
    Q_PROPERTY(QString modsError READ modsError NOTIFY modsErrorChanged)
    Q_PROPERTY(QString snackText READ snackText NOTIFY snackTextChanged)
    Q_PROPERTY(zentrova::AvailableModsModel* availableMods READ availableModsListModel CONSTANT)

public:
    explicit HomePageState(QObject* parent = nullptr);
    ~HomePageState() override;

    // --- state -------------------------------------------------------------------------------
    QStringList launchArgs() const { return args; }
    void setLaunchArgs(const QStringList& value);
    const QList<GameProfile>& profiles() const override { return profileFlow.profiles(); }
    const std::optional<GameProfile>& selectedProfile() const override { return profileFlow.selected(); }
    QString selectedProfileName() const;
    bool hasSelection() const { return selectedProfile().has_value(); }
    bool profilesRead() const { return listKnown; }
    // The selected profile's status line: each profile keeps its own.
    bool busy() const { return shown.busy; }
    QString statusText() const { return shown.text; }
    bool statusIsError() const { return shown.tone == StatusTone::Error; }
    std::optional<double> progress() const { return shown.progress; }
    // Whether the selected profile's running operation can be stopped from its status line.
    bool statusCancellable() const { return shown.cancelOffer != 0; }
    // Any profile's status line, shown or not.
    bool busyOf(const QString& profileName) const { return statuses.value(profileName).busy; }
    QString statusTextOf(const QString& profileName) const { return statuses.value(profileName).text; }
    bool statusIsErrorOf(const QString& profileName) const {
        return statuses.value(profileName).tone == StatusTone::Error;
    }
    std::optional<double> progressOf(const QString& profileName) const {
        return statuses.value(profileName).progress;
    }
    bool cancellableOf(const QString& profileName) const { return statuses.value(profileName).cancelOffer != 0; }
    std::optional<QString> coverUrl() const { return extrasFlow.coverUrl(); }
    bool loadingMods() const { return extrasFlow.loadingMods(); }
    QString modsError() const { return extrasFlow.modsError(); }
    QString snackText() const { return currentSnack.value_or(QString()); }

    ProfileListModel* profileListModel() { return &profileRows; }
    InstalledModsModel* installedModsModel() { return &installedRows; }
    AvailableModsModel* availableModsListModel() { return &availableRows; }
    QVariant selectedProfileModel() const;
    QVariant progressModel() const;
    QString coverUrlText() const { return coverUrl().value_or(QString()); }

    // The port through which flows ask the user. Not owned; must outlive the flows. Without one,
    // every dialog counts as dismissed.
    void setPrompts(UserPrompts* value);
    UserPrompts& prompts() override { return *promptPort; }
    // How long a transient message stays (4 s in the program; tests shorten it).
    void setSnackDuration(std::chrono::milliseconds duration) { snackDuration = duration; }
    // The pause before a link given on the command line is handled (300 ms).
    void setLaunchLinkDelay(std::chrono::milliseconds delay) { launchLinkDelay = delay; }
    // The Downloads watcher's clock (the product's by default; tests shorten it).
    void setDownloadWatcherTiming(DownloadWatcherTiming timing) {
        nexusFlow.setDownloadWatcherTiming(timing);
    }

    // --- the session every flow reports to -----------------------------------------------------
    void setBusy(const QString& profileName, bool value) override;
    void setStatusText(const QString& profileName, const QString& value,
                       StatusTone tone = StatusTone::Normal) override;
    void setProgress(const QString& profileName, std::optional<double> value) override;
    quint64 offerCancel(const QString& profileName, std::function<void()> cancel) override;
    void withdrawCancel(const QString& profileName, quint64 offer) override;
    // The status line's "Cancelar": stops that profile's running operation, when it offers that.
    void cancelOperation(const QString& profileName);
    void showSnack(const QString& message) override;
    void reportError(const QString& leadIn, const QString& error) override;
    QCoro::Task<> loadProfiles() override { return profileFlow.loadProfiles(); }
    QCoro::Task<> refreshSelectedProfile() override { return profileFlow.refreshSelectedProfile(); }
    void selectProfile(const GameProfile& profile, Extras extras = Extras::Reload) override;
    void startFlow(QCoro::Task<> task) override;

    // --- opening and closing -----------------------------------------------------------------
    // Reads the stored profiles and listens for links (listenForLinks); once, later calls do nothing.
    Q_INVOKABLE void open();
    // Only the links part of open(): the launch arguments' link and those other starts hand over.
    // The window listens as soon as it is made and reads the profiles after its first frame, so a
    // link handed over in between is not lost.
    Q_INVOKABLE void listenForLinks();
    Q_INVOKABLE void close();
    // Makes sure nxm:// links reach the program; the window calls it after its first frame.
    Q_INVOKABLE void registerNxmHandler();
    QCoro::Task<> handleLaunchArgsIfAny();
    QCoro::Task<> readProfiles();
    void markProfilesRead();

    // --- the flows, for callers that wait for them ----------------------------------------------
    QCoro::Task<> loadProfileExtras() { return extrasFlow.loadProfileExtras(); }
    QCoro::Task<> loadCoverImage() { return extrasFlow.loadCoverImage(); }
    QCoro::Task<> loadAvailableMods() { return extrasFlow.loadAvailableMods(); }
    QCoro::Task<> renameProfile(GameProfile profile) { return profileFlow.renameProfile(std::move(profile)); }
    QCoro::Task<> deleteProfile() { return profileFlow.deleteProfile(); }
    QCoro::Task<> linkToNexus(GameProfile profile) { return profileFlow.linkToNexus(std::move(profile)); }
    QCoro::Task<> togglePirated(GameProfile profile, bool value) {
        return profileFlow.togglePirated(std::move(profile), value);
    }
    QCoro::Task<> launchGame(GameProfile profile) { return profileFlow.launchGame(std::move(profile)); }
    QCoro::Task<> handleNxmLink(QString link) { return linkFlow.handleNxmLink(std::move(link)); }
    QCoro::Task<> createProfile() { return creationFlow.createProfile(); }
    QCoro::Task<> detectGameVersion(GameProfile profile) {
        return creationFlow.detectGameVersion(std::move(profile));
    }
    QCoro::Task<> editGameVersionManually(GameProfile profile) {
        return creationFlow.editGameVersionManually(std::move(profile));
    }
    QCoro::Task<> toggleModEnabled(InstalledMod mod, bool enable) {
        return modsFlow.toggleModEnabled(std::move(mod), enable);
    }
    QCoro::Task<> uninstallMod(InstalledMod mod) { return modsFlow.uninstallMod(std::move(mod)); }
    QCoro::Task<> verifyMods(GameProfile profile) { return modsFlow.verifyMods(std::move(profile)); }
    QCoro::Task<> showBepInExLogs(GameProfile profile) {
        return modsFlow.showBepInExLogs(std::move(profile));
    }
    bool isInstallationBusy(const QString& profileName, const InstallationKey& key) const {
        return modsFlow.isInstallationBusy(profileName, key);
    }
    QSet<QString> busyInstallationKeys(const QString& profileName) const {
        return modsFlow.busyInstallationKeys(profileName);
    }
    // How many files of each installation of that profile (by key) another one also writes, as
    // last read for it; empty until then.
    QHash<QString, int> conflictCountsOf(const QString& profileName) const {
        return conflictCounts.value(profileName);
    }
    // The rows' "Nueva versión: {version}" by installation key, from the last update check.
    QHash<QString, QString> updateLabelsOf(const QString& profileName) const;
    int updateCountOf(const QString& profileName) const { return int(updatesFlow.updatesOf(profileName).size()); }
    int websiteUpdateCountOf(const QString& profileName) const { return updatesFlow.websiteCount(profileName); }
    bool isCheckingUpdates(const QString& profileName) const { return updatesFlow.isChecking(profileName); }
    UpdatesFlow& updates() { return updatesFlow; }
    // The program checks each profile for updates once per start, when it is first shown; tests
    // that do not look at updates leave it off.
    void setAutomaticUpdateCheck(bool value);
    QCoro::Task<> installMod(NexusMod mod) { return nexusFlow.installMod(std::move(mod)); }
    QCoro::Task<> downloadAndWatch(NexusMod mod, NexusModFile file) {
        return nexusFlow.downloadAndWatch(std::move(mod), std::move(file));
    }
    QCoro::Task<> installFromThunderstore(QString name, std::optional<QString> pictureUrl,
                                          ThunderstoreMod package,
                                          std::optional<qint64> nexusModId = std::nullopt,
                                          std::optional<QString> nexusGameDomain = std::nullopt) {
        return thunderstoreFlow.installFromThunderstore(std::move(name), std::move(pictureUrl),
                                                        std::move(package), nexusModId,
                                                        std::move(nexusGameDomain));
    }
    QCoro::Task<> shareProfile(GameProfile profile) { return modpackFlow.shareProfile(std::move(profile)); }
    QCoro::Task<> importModpack() { return modpackFlow.importModpack(); }
    QCoro::Task<> showModDescription(NexusMod mod) {
        return descriptionFlow.showModDescription(std::move(mod));
    }
    QCoro::Task<> showThunderstoreDescription(ThunderstoreMod package) {
        return descriptionFlow.showThunderstoreDescription(std::move(package));
    }
    QCoro::Task<> showInstalledModDescription(InstalledMod mod) {
        return descriptionFlow.showInstalledModDescription(std::move(mod));
    }
    const QList<NexusMod>& availableMods() const { return extrasFlow.availableMods(); }
    // One map per mod: modId, name, summary, pictureUrl, gameDomain.
    QVariantList availableModsModel() const;

    // --- entry points for the screens (start a flow, never throw) ----------------------------
    Q_INVOKABLE void selectProfileByName(const QString& name);
    Q_INVOKABLE void renameSelectedProfile();
    Q_INVOKABLE void deleteSelectedProfile();
    Q_INVOKABLE void setSelectedPirated(bool value);
    Q_INVOKABLE void linkSelectedToNexus();
    Q_INVOKABLE void launchSelectedGame();
    Q_INVOKABLE void showSelectedBepInExLogs();
    // An installed mod of the selected profile is named by its key (InstallationKey::toString(), the
    // installed-mods model's "installationKey"), never by its name: two may share one.
    Q_INVOKABLE void setModEnabledByKey(const QString& key, bool enable);
    Q_INVOKABLE void uninstallModByKey(const QString& key);
    Q_INVOKABLE void verifySelectedMods();
    Q_INVOKABLE void createNewProfile();
    Q_INVOKABLE void detectSelectedGameVersion();
    Q_INVOKABLE void editSelectedGameVersion();
    Q_INVOKABLE void snackClosed();
    // The whole status line in a dialog, for a line too long for the bar.
    Q_INVOKABLE void showStatusDetails();
    // "Cancelar" on the selected profile's status line.
    Q_INVOKABLE void cancelSelectedOperation();
    Q_INVOKABLE void installAvailableMod(int index);
    Q_INVOKABLE void showAvailableModDescription(int index);
    Q_INVOKABLE void shareProfileNamed(const QString& name);
    Q_INVOKABLE void importModpackCode();
    Q_INVOKABLE void showInstalledModDescriptionByKey(const QString& key);
    Q_INVOKABLE void showConflictsByKey(const QString& key);
    Q_INVOKABLE void checkSelectedForUpdates();
    Q_INVOKABLE void updateModByKey(const QString& key);
    Q_INVOKABLE void updateAllSelected();

    // --- entry points that QML waits for: a mod card stays busy until the flow has ended --------
    // The offered Nexus mod with that id; a flow that has ended at once when there is none.
    Q_INVOKABLE zentrova::PendingFlow* installNexusMod(qint64 modId);
    Q_INVOKABLE zentrova::PendingFlow* showNexusModDescription(qint64 modId);

Q_SIGNALS:
    void launchArgsChanged();
    void profilesChanged();
    void selectedProfileChanged();
    void profilesReadChanged();
    void busyChanged();
    void statusTextChanged();
    void progressChanged();
    void statusCancellableChanged();
    void coverUrlChanged();
    void loadingModsChanged();
    void modsErrorChanged();
    void snackTextChanged();
    // Some part of that profile's status line changed (whether or not it is the one shown).
    void profileStatusChanged(const QString& profileName);
    // Emitted when a message is queued (in call order), before it is shown.
    void snackRequested(const QString& message);
    // Emitted each time the cover and the available mods of the selected game are asked for.
    void profileExtrasRequested();
    void availableModsChanged();
    // An operation on an installed mod started or ended.
    void busyInstallationsChanged();
    // The conflict counts of that profile's installations were read again.
    void conflictsChanged(const QString& profileName);
    // That profile's available updates, or whether a check runs, changed.
    void updatesChanged(const QString& profileName);

protected:
    void setProfiles(QList<GameProfile> value) { profileFlow.setProfiles(std::move(value)); }
    void setSelected(std::optional<GameProfile> value) { profileFlow.setSelected(std::move(value)); }
    void setCoverUrl(std::optional<QString> value) { extrasFlow.setCoverUrl(std::move(value)); }
    void setAvailableMods(QList<NexusMod> value) { extrasFlow.setAvailableMods(std::move(value)); }
    void setLoadingMods(bool value) { extrasFlow.setLoadingMods(value); }
    void setModsError(const QString& value) { extrasFlow.setModsError(value); }

    // The selected profile's installed mod with that key (InstallationKey::toString()).
    std::optional<InstalledMod> selectedMod(const QString& key) const;

    ProfileStore profileStore;
    ModInstaller installer;
    // Every installation goes through it, so that each keeps a manifest of what it placed.
    InstallationService installs{installer, profileStore};

private:
    void showNextSnack();
    // Reads the selected profile's conflicts again, off the window thread; a later read wins.
    void refreshConflicts();
    // Puts the selected profile's status on screen, telling the screens what changed.
    void showStatusOfSelection();

    struct ProfileStatus {
        bool busy = false;
        QString text;
        StatusTone tone = StatusTone::Normal;
        std::optional<double> progress;
        quint64 cancelOffer = 0; // 0: nothing to stop
        std::function<void()> cancel;
    };

    // The flows, each owning one job. Declared after what they use, and the ones that use another
    // after that one.
    GameExtrasFlow extrasFlow{*this};
    ProfileListFlow profileFlow{*this, profileStore, installs, extrasFlow};
    ProfileCreationFlow creationFlow{*this, profileStore};
    InstalledModsFlow modsFlow{*this, installs};
    ThunderstoreInstallFlow thunderstoreFlow{*this, installs};
    NexusInstallFlow nexusFlow{*this, installs, thunderstoreFlow};
    NxmLinkFlow linkFlow{*this, profileStore, installs};
    ModpackFlow modpackFlow{*this, installs};
    DescriptionFlow descriptionFlow{*this, nexusFlow, thunderstoreFlow};
    UpdatesFlow updatesFlow{*this, installs, thunderstoreFlow, nexusFlow};
    bool automaticUpdateCheck = false;

    QHash<QString, QHash<QString, int>> conflictCounts;
    quint64 conflictReads = 0;

    UserPrompts* promptPort = nullptr;
    QStringList args;
    // Per profile name; an operation that ends with nothing to say leaves an empty line.
    QHash<QString, ProfileStatus> statuses;
    ProfileStatus shown;
    quint64 lastCancelOffer = 0;

    QQueue<QString> snackQueue;
    std::optional<QString> currentSnack;
    QTimer snackTimer;
    std::chrono::milliseconds snackDuration{4000};
    std::chrono::milliseconds launchLinkDelay{300};
    QMetaObject::Connection linkSubscription;
    bool opened = false;
    bool listening = false;
    bool listKnown = false;

    ProfileListModel profileRows;
    InstalledModsModel installedRows;
    AvailableModsModel availableRows;
};

} // namespace zentrova
