#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_api.h"
#include "install/download_watcher.h"
#include "install/installation_service.h"
#include "install/mod_installer.h"
#include "store/profile.h"
#include "store/profile_store.h"
#include "ui/main_window_models.h"
#include "ui/pending_flow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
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

// The main window's state: the loaded profiles, the selection, the status of the running
// operation and what is shown for the selected game. The screens draw from its properties and
// call its operations; the operations are the flows that change profiles and mods. Every flow
// reports through the status fields and the transient messages, and asks the user through the
// UserPrompts port.
class HomePageState : public QObject {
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
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QVariant progress READ progressModel NOTIFY progressChanged)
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
    const QList<GameProfile>& profiles() const { return profileList; }
    const std::optional<GameProfile>& selectedProfile() const { return selected; }
    QString selectedProfileName() const;
    bool hasSelection() const { return selected.has_value(); }
    bool busy() const { return isBusy; }
    QString statusText() const { return status; }
    std::optional<double> progress() const { return progressValue; }
    std::optional<QString> coverUrl() const { return cover; }
    bool loadingMods() const { return isLoadingMods; }
    QString modsError() const { return modsErrorText; }
    QString snackText() const { return currentSnack.value_or(QString()); }

    QVariantList profilesModel() const;
    ProfileListModel* profileListModel() { return &profileRows; }
    InstalledModsModel* installedModsModel() { return &installedRows; }
    AvailableModsModel* availableModsListModel() { return &availableRows; }
    QVariant selectedProfileModel() const;
    QVariant progressModel() const;
    QString coverUrlText() const { return cover.value_or(QString()); }

    // The port through which flows ask the user. Not owned; must outlive the flows. Without one,
    // every dialog counts as dismissed.
    void setPrompts(UserPrompts* value);
    // How long a transient message stays (4 s in the program; tests shorten it).
    void setSnackDuration(std::chrono::milliseconds duration) { snackDuration = duration; }
    // The pause before a link given on the command line is handled (300 ms).
    void setLaunchLinkDelay(std::chrono::milliseconds delay) { launchLinkDelay = delay; }

    // --- opening and closing -----------------------------------------------------------------
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

    // --- profile list ------------------------------------------------------------------------
    QCoro::Task<> loadProfiles();
    QCoro::Task<> loadProfileExtras();
    void selectProfile(const GameProfile& profile);
    QCoro::Task<> refreshSelectedProfile();
    QCoro::Task<> renameProfile(GameProfile profile);
    QCoro::Task<> deleteProfile();
    QCoro::Task<> togglePirated(GameProfile profile, bool value);
    QCoro::Task<> launchGame(GameProfile profile);
    QCoro::Task<> handleLaunchArgsIfAny();
    // Registers the nxm:// scheme when no handler is registered; never throws.
    QCoro::Task<> ensureNxmProtocolRegistered();

    // --- what is shown for the selected game --------------------------------------------------
    QCoro::Task<> loadCoverImage();
    QCoro::Task<> loadAvailableMods();

    // --- nxm:// links --------------------------------------------------------------------------
    // Installs the file a link names into the profile of its game; never throws.
    QCoro::Task<> handleNxmLink(QString link);

    // --- profile creation and game details ----------------------------------------------------
    QCoro::Task<> createProfile();
    QCoro::Task<> showLocateGameDialog(QString gameName);
    QCoro::Task<std::optional<QString>> pickGameExe(QString gameName);
    QCoro::Task<> detectGameVersion(GameProfile profile);
    QCoro::Task<> editGameVersionManually(GameProfile profile);

    // The AI's answer as a folder inside the executable's folder, or none when it is absolute or
    // climbs out of it.
    static std::optional<QString> modsFolderInside(const QString& exePath, const QString& relative);

    // --- installed mods ----------------------------------------------------------------------
    // Each acts on exactly that installation of the selected profile. A second operation on an
    // installation whose first still runs (its confirmation included) is refused with a message.
    QCoro::Task<> toggleModEnabled(InstalledMod mod, bool enable);
    QCoro::Task<> uninstallMod(InstalledMod mod);
    // True while an operation on that installation of that profile runs.
    bool isInstallationBusy(const QString& profileName, const InstallationKey& key) const;
    // The keys (as text) of that profile's installations with an operation running.
    QSet<QString> busyInstallationKeys(const QString& profileName) const;
    QCoro::Task<> verifyMods(GameProfile profile);
    QCoro::Task<> showBepInExLogs(GameProfile profile);

    // Queues a transient message; each is shown after the one before it has gone.
    void showSnack(const QString& message);
    // Tells the user, and the diagnostic log, that an operation ended with an error:
    // "{leadIn}{error}".
    void reportError(const QString& leadIn, const QString& error);

    // --- entry points for the screens (start a flow, never throw) ----------------------------
    Q_INVOKABLE void selectProfileByName(const QString& name);
    Q_INVOKABLE void renameSelectedProfile();
    Q_INVOKABLE void deleteSelectedProfile();
    Q_INVOKABLE void setSelectedPirated(bool value);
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

    // --- catalogue flows: Nexus installs through the browser and Downloads ---------------------
    const QList<NexusMod>& availableMods() const { return availableModList; }
    // One map per mod: modId, name, summary, pictureUrl, gameDomain.
    QVariantList availableModsModel() const;
    // The Downloads watcher's clock (the product's by default; tests shorten it).
    void setDownloadWatcherTiming(DownloadWatcherTiming timing) { watcherTiming = timing; }

    QCoro::Task<> installMod(NexusMod mod);
    // True for Thunderstore, false for Nexus Mods, none when the dialog was dismissed.
    QCoro::Task<std::optional<bool>> askDownloadSource(QString modName, ThunderstoreMod package);
    QCoro::Task<> showFileDescription(NexusMod mod, NexusModFile file);
    QCoro::Task<> downloadAndWatch(NexusMod mod, NexusModFile file);

    // Files that are not old versions first, primary files first within each group, then the
    // highest file id first.
    static QList<NexusModFile> sortForChooser(QList<NexusModFile> files);
    // The chooser's content for files already sorted; platform is the detected store of the game.
    static FileChooserSheet fileChooserSheet(const NexusMod& mod, const QList<NexusModFile>& sortedFiles,
                                             const std::optional<QString>& platform);

    // --- catalogue flows: Thunderstore ---------------------------------------------------------
    // Installs a package into the selected profile, after the missing dependencies when the user
    // wants them. Throws only when the package's dependency list cannot be read (before anything
    // is shown); every other failure ends in a message.
    QCoro::Task<> installFromThunderstore(QString name, std::optional<QString> pictureUrl, ThunderstoreMod package,
                                          std::optional<qint64> nexusModId = std::nullopt,
                                          std::optional<QString> nexusGameDomain = std::nullopt);
    // True for "Instalar todo", false for "Solo este mod", none when dismissed.
    QCoro::Task<std::optional<bool>> askInstallDependencies(QString name, QList<ThunderstoreMod> missing);

    // --- modpack share codes -------------------------------------------------------------------
    QCoro::Task<> shareProfile(GameProfile profile);
    QCoro::Task<> importModpack();

    // --- description dialogs ---------------------------------------------------------------------
    QCoro::Task<> showModDescription(NexusMod mod);
    QCoro::Task<> showThunderstoreDescription(ThunderstoreMod package);
    QCoro::Task<> showInstalledModDescription(InstalledMod mod);

    // --- entry points for the catalogue screens (start a flow, never throw) ---------------------
    Q_INVOKABLE void installAvailableMod(int index);
    Q_INVOKABLE void showAvailableModDescription(int index);
    Q_INVOKABLE void shareProfileNamed(const QString& name);
    Q_INVOKABLE void importModpackCode();
    Q_INVOKABLE void showInstalledModDescriptionByKey(const QString& key);

    // --- entry points that QML waits for: a mod card stays busy until the flow has ended --------
    // The offered Nexus mod with that id; a flow that has ended at once when there is none.
    Q_INVOKABLE zentrova::PendingFlow* installNexusMod(qint64 modId);
    Q_INVOKABLE zentrova::PendingFlow* showNexusModDescription(qint64 modId);

Q_SIGNALS:
    void launchArgsChanged();
    void profilesChanged();
    void selectedProfileChanged();
    void busyChanged();
    void statusTextChanged();
    void progressChanged();
    void coverUrlChanged();
    void loadingModsChanged();
    void modsErrorChanged();
    void snackTextChanged();
    // Emitted when a message is queued (in call order), before it is shown.
    void snackRequested(const QString& message);
    // Emitted each time the cover and the available mods of the selected game are asked for.
    void profileExtrasRequested();
    void availableModsChanged();
    // An operation on an installed mod started or ended.
    void busyInstallationsChanged();

protected:
    void setProfiles(QList<GameProfile> value);
    void setSelected(std::optional<GameProfile> value);
    void setBusy(bool value);
    void setStatusText(const QString& value);
    void setProgress(std::optional<double> value);
    void setCoverUrl(std::optional<QString> value);
    void setLoadingMods(bool value);
    void setModsError(const QString& value);
    static std::optional<GameProfile> findByName(const QList<GameProfile>& list, const QString& name);
    const GameProfile* profileNamed(const QString& name) const;
    void setAvailableMods(QList<NexusMod> value);

    // Starts a flow from a screen: the flow runs on its own; an error it does not turn into a
    // message itself ends only that flow, and reaches the user and the diagnostic log.
    void startFlow(QCoro::Task<> task);

    // The selected profile's installed mod with that key (InstallationKey::toString()).
    std::optional<InstalledMod> selectedMod(const QString& key) const;

    ProfileStore profileStore;
    ModInstaller installer;
    // Every installation goes through it, so that each keeps a manifest of what it placed.
    InstallationService installs{installer, profileStore};
    UserPrompts* prompts = nullptr;

private:
    void showNextSnack();
    // Marks an installation busy; false when it already is.
    bool beginInstallationWork(const QString& profileName, const InstallationKey& key);
    void endInstallationWork(const QString& profileName, const InstallationKey& key);
    // Puts right what a crash interrupted in the profiles' folders, once, and tells the user what
    // was found; never throws.
    QCoro::Task<> recoverInstallations(QList<GameProfile> profiles);

    QStringList args;
    QList<GameProfile> profileList;
    std::optional<GameProfile> selected;
    bool isBusy = false;
    QString status;
    std::optional<double> progressValue;
    std::optional<QString> cover;
    bool isLoadingMods = false;
    QString modsErrorText;

    QQueue<QString> snackQueue;
    std::optional<QString> currentSnack;
    QTimer snackTimer;
    std::chrono::milliseconds snackDuration{4000};
    std::chrono::milliseconds launchLinkDelay{300};
    QMetaObject::Connection linkSubscription;
    bool opened = false;
    bool recoveryStarted = false;
    // Per profile name, the keys of its installations with an operation running.
    QHash<QString, QSet<QString>> busyInstallations;

    // One Thunderstore installation into the given profile. Its dependencies go to the same
    // profile, whatever is selected meanwhile.
    QCoro::Task<> installThunderstoreInto(GameProfile profile, QString name, std::optional<QString> pictureUrl,
                                          ThunderstoreMod package, std::optional<qint64> nexusModId,
                                          std::optional<QString> nexusGameDomain);

    QList<NexusMod> availableModList;
    DownloadWatcherTiming watcherTiming;

    ProfileListModel profileRows;
    InstalledModsModel installedRows;
    AvailableModsModel availableRows;

    // The game whose cover and mods are shown, and the latest request for each: an answer that
    // arrives after another game was selected, or after a newer request, is dropped, so the
    // "Mods" section never offers one game's mods while another is selected.
    std::optional<QString> extrasDomain;
    quint64 coverRequest = 0;
    quint64 modsRequest = 0;
};

} // namespace zentrova
