#include "ui/home_page_state.h"

#include "app/debug_log.h"
#include "app/error.h"
#include "app/single_instance.h"
#include "ui/user_prompts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>
#include <qcorotimer.h>

namespace zentrova {

namespace {

QVariant optionalText(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

QVariantMap installedModModel(const InstalledMod& mod) {
    QVariantMap item;
    item.insert(QStringLiteral("name"), mod.name);
    item.insert(QStringLiteral("sourceUrl"), mod.sourceUrl);
    item.insert(QStringLiteral("entries"), mod.entries);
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
    item.insert(QStringLiteral("modCount"), profile.mods.size());
    QVariantList mods;
    for (const InstalledMod& mod : profile.mods) {
        mods.append(installedModModel(mod));
    }
    item.insert(QStringLiteral("mods"), mods);
    return item;
}

} // namespace

HomePageState::HomePageState(QObject* parent)
    : QObject(parent), args(QCoreApplication::arguments().mid(1)) {
    setPrompts(nullptr);
    snackTimer.setSingleShot(true);
    connect(&snackTimer, &QTimer::timeout, this, &HomePageState::snackClosed);
    // The models follow the lists in place, whichever flow changed them.
    connect(this, &HomePageState::profilesChanged, this, [this] { profileRows.setProfiles(profileList); });
    connect(this, &HomePageState::selectedProfileChanged, this, [this] {
        installedRows.setMods(selected ? selected->mods : QList<InstalledMod>());
        installedRows.setBusyKeys(selected ? busyInstallationKeys(selected->name) : QSet<QString>());
    });
    connect(this, &HomePageState::busyInstallationsChanged, this, [this] {
        installedRows.setBusyKeys(selected ? busyInstallationKeys(selected->name) : QSet<QString>());
    });
    connect(this, &HomePageState::availableModsChanged, this, [this] { availableRows.setMods(availableModList); });
}

HomePageState::~HomePageState() { close(); }

void HomePageState::setPrompts(UserPrompts* value) {
    static DismissingPrompts dismissing;
    prompts = value ? value : &dismissing;
}

void HomePageState::setLaunchArgs(const QStringList& value) {
    if (args == value) {
        return;
    }
    args = value;
    Q_EMIT launchArgsChanged();
}

QString HomePageState::selectedProfileName() const { return selected ? selected->name : QString(); }

QVariantList HomePageState::profilesModel() const {
    QVariantList list;
    list.reserve(profileList.size());
    for (const GameProfile& profile : profileList) {
        list.append(profileModel(profile));
    }
    return list;
}

QVariant HomePageState::selectedProfileModel() const { return selected ? QVariant(profileModel(*selected)) : QVariant(); }

QVariant HomePageState::progressModel() const { return progressValue ? QVariant(*progressValue) : QVariant(); }

void HomePageState::setProfiles(QList<GameProfile> value) {
    profileList = std::move(value);
    Q_EMIT profilesChanged();
}

void HomePageState::setSelected(std::optional<GameProfile> value) {
    selected = std::move(value);
    Q_EMIT selectedProfileChanged();
    // What was shown for another game goes at once; the flows that change the selection load the
    // new game's cover and mods.
    std::optional<QString> domain = selected ? selected->nexusGameDomain : std::nullopt;
    if (domain && domain->isEmpty()) {
        domain.reset();
    }
    if (domain != extrasDomain) {
        extrasDomain = domain;
        setCoverUrl(std::nullopt);
        if (!availableModList.isEmpty()) {
            setAvailableMods({});
        }
    }
}

void HomePageState::setBusy(bool value) {
    if (isBusy != value) {
        isBusy = value;
        Q_EMIT busyChanged();
    }
}

void HomePageState::setStatusText(const QString& value) {
    if (status != value) {
        status = value;
        Q_EMIT statusTextChanged();
    }
}

void HomePageState::setProgress(std::optional<double> value) {
    if (progressValue != value) {
        progressValue = value;
        Q_EMIT progressChanged();
    }
}

void HomePageState::setCoverUrl(std::optional<QString> value) {
    if (cover != value) {
        cover = std::move(value);
        Q_EMIT coverUrlChanged();
    }
}

void HomePageState::setLoadingMods(bool value) {
    if (isLoadingMods != value) {
        isLoadingMods = value;
        Q_EMIT loadingModsChanged();
    }
}

void HomePageState::setModsError(const QString& value) {
    if (modsErrorText != value) {
        modsErrorText = value;
        Q_EMIT modsErrorChanged();
    }
}

std::optional<GameProfile> HomePageState::findByName(const QList<GameProfile>& list, const QString& name) {
    for (const GameProfile& profile : list) {
        if (profile.name == name) {
            return profile;
        }
    }
    return std::nullopt;
}

const GameProfile* HomePageState::profileNamed(const QString& name) const {
    for (const GameProfile& profile : profileList) {
        if (profile.name == name) {
            return &profile;
        }
    }
    return nullptr;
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
            DebugLog::writeNow(QStringLiteral("ERROR: ") + failure);
        }
    }(std::move(task), QPointer<HomePageState>(this));
}

void HomePageState::reportError(const QString& leadIn, const QString& error) {
    const QString shown = leadIn + error;
    const QString tag = QStringLiteral("Error");
    DebugLog::writeNow(shown.startsWith(tag) ? QStringLiteral("ERROR") + shown.mid(tag.size())
                                             : QStringLiteral("ERROR: ") + shown);
    showSnack(shown);
}

// --- opening and closing ---------------------------------------------------------------------

void HomePageState::open() {
    if (opened) {
        return;
    }
    opened = true;
    startFlow(loadProfiles());
    startFlow(handleLaunchArgsIfAny());
    startFlow(ensureNxmProtocolRegistered());
    linkSubscription = connect(SingleInstance::instance(), &SingleInstance::incomingLinks, this,
                               [this](const QString& link) { startFlow(handleNxmLink(link)); });
}

void HomePageState::close() {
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
    co_await QCoro::sleepFor(launchLinkDelay);
    if (!self) {
        co_return;
    }
    co_await self->handleNxmLink(link);
}

// --- profile list ----------------------------------------------------------------------------

QCoro::Task<> HomePageState::loadProfiles() {
    QPointer<HomePageState> self(this);
    QList<GameProfile> loaded = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    if (!recoveryStarted) {
        // Before the list reaches the window, so no switch or button can act on a folder that a
        // crash left half changed; every later operation on those folders waits behind it.
        recoveryStarted = true;
        startFlow(recoverInstallations(loaded));
    }
    const std::optional<QString> domainBefore = selected ? selected->nexusGameDomain : std::nullopt;
    std::optional<GameProfile> newSelection;
    if (selected) {
        newSelection = findByName(loaded, selected->name);
    }
    if (!newSelection && !loaded.isEmpty()) {
        newSelection = loaded.first();
    }
    setProfiles(std::move(loaded));
    setSelected(newSelection);
    const std::optional<QString> domainAfter = newSelection ? newSelection->nexusGameDomain : std::nullopt;
    if (domainAfter != domainBefore) {
        co_await loadProfileExtras();
    }
}

QCoro::Task<> HomePageState::recoverInstallations(QList<GameProfile> profiles) {
    QPointer<HomePageState> self(this);
    QString line;
    try {
        const InstallationService::RecoveryReport report = co_await installs.recover(std::move(profiles));
        line = report.summary();
    } catch (const std::exception& e) {
        line = QStringLiteral("No se pudieron revisar las instalaciones interrumpidas: %1").arg(errorText(e));
    }
    if (line.isEmpty()) {
        co_return;
    }
    co_await DebugLog::write(line);
    if (self) {
        self->showSnack(line);
    }
}

void HomePageState::selectProfile(const GameProfile& profile) {
    setSelected(profile);
    startFlow(loadProfileExtras());
}

QCoro::Task<> HomePageState::refreshSelectedProfile() {
    if (!selected) {
        co_return;
    }
    const QString name = selected->name;
    QPointer<HomePageState> self(this);
    QList<GameProfile> loaded = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    std::optional<GameProfile> again = findByName(loaded, name);
    setProfiles(std::move(loaded));
    setSelected(std::move(again));
}

QCoro::Task<> HomePageState::renameProfile(GameProfile profile) {
    QPointer<HomePageState> self(this);
    TextDialog dialog{QStringLiteral("Renombrar perfil"), QStringLiteral("Nombre del perfil"), profile.name, QString(),
                      QStringLiteral("Cancelar"), QStringLiteral("Guardar")};
    const std::optional<QString> answer = co_await prompts->askText(std::move(dialog));
    if (!self || !answer) {
        co_return;
    }
    const QString newName = answer->trimmed();
    if (newName.isEmpty() || newName == profile.name) {
        co_return;
    }
    // Profiles are told apart by name only: a second profile under the same name would make
    // every later change land on whichever of the two comes first.
    const QList<GameProfile> stored = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    if (findByName(stored, newName)) {
        self->showSnack(QStringLiteral("Ya existe un perfil llamado \"%1\". Elige otro nombre.").arg(newName));
        co_return;
    }
    co_await profileStore.renameProfile(profile.name, newName);
    if (!self) {
        co_return;
    }
    QList<GameProfile> loaded = co_await profileStore.loadProfiles();
    if (!self) {
        co_return;
    }
    std::optional<GameProfile> renamed;
    for (const GameProfile& p : loaded) {
        if (p.modsPath == profile.modsPath) {
            renamed = p;
            break;
        }
    }
    setProfiles(std::move(loaded));
    setSelected(std::move(renamed));
}

QCoro::Task<> HomePageState::deleteProfile() {
    if (!selected) {
        co_return;
    }
    const QString name = selected->name;
    QPointer<HomePageState> self(this);
    ConfirmDialog dialog{QStringLiteral("Eliminar perfil"),
                         QStringLiteral("¿Eliminar el perfil '%1'? (los mods ya instalados no se borrarán del disco)").arg(name),
                         QStringLiteral("Cancelar"), QStringLiteral("Eliminar")};
    const bool confirmed = co_await prompts->confirm(std::move(dialog));
    if (!self || !confirmed) {
        co_return;
    }
    co_await profileStore.removeProfile(name);
    if (!self) {
        co_return;
    }
    setSelected(std::nullopt);
    co_await loadProfiles();
}

QCoro::Task<> HomePageState::togglePirated(GameProfile profile, bool value) {
    QPointer<HomePageState> self(this);
    co_await profileStore.setPirated(profile.name, value);
    if (!self) {
        co_return;
    }
    co_await refreshSelectedProfile();
}

QCoro::Task<> HomePageState::launchGame(GameProfile profile) {
    if (!profile.exePath || profile.exePath->isEmpty()) {
        showSnack(QStringLiteral("Este perfil no tiene un ejecutable asignado. Detéctalo desde \"Versión\"."));
        co_return;
    }
    const QString exe = *profile.exePath;
    const QFileInfo info(exe);
    if (!info.isFile()) {
        showSnack(QStringLiteral("No se encuentra el ejecutable: %1").arg(exe));
        co_return;
    }
    // Detached: the game outlives Zentrova and nobody waits for it.
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setWorkingDirectory(info.absolutePath());
    if (!process.startDetached()) {
        showSnack(QStringLiteral("Error al lanzar el juego: %1").arg(process.errorString()));
        co_return;
    }
    showSnack(QStringLiteral("Lanzando %1...").arg(profile.name));
}

// --- transient messages ------------------------------------------------------------------------

void HomePageState::showSnack(const QString& message) {
    Q_EMIT snackRequested(message);
    snackQueue.enqueue(message);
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
    snackTimer.start(snackDuration);
}

void HomePageState::snackClosed() {
    snackTimer.stop();
    if (!currentSnack) {
        return;
    }
    currentSnack.reset();
    Q_EMIT snackTextChanged();
    showNextSnack();
}

// --- entry points for the screens ----------------------------------------------------------------

void HomePageState::selectProfileByName(const QString& name) {
    if (const GameProfile* profile = profileNamed(name)) {
        selectProfile(*profile);
    }
}

void HomePageState::renameSelectedProfile() {
    if (selected) {
        startFlow(renameProfile(*selected));
    }
}

void HomePageState::deleteSelectedProfile() { startFlow(deleteProfile()); }

void HomePageState::setSelectedPirated(bool value) {
    if (selected) {
        startFlow(togglePirated(*selected, value));
    }
}

void HomePageState::launchSelectedGame() {
    if (selected) {
        startFlow(launchGame(*selected));
    }
}

void HomePageState::showSelectedBepInExLogs() {
    if (selected) {
        startFlow(showBepInExLogs(*selected));
    }
}

} // namespace zentrova
