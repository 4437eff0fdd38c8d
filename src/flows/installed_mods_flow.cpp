#include "flows/installed_mods_flow.h"

#include "base/error.h"
#include "flows/installation_texts.h"
#include "flows/session.h"
#include "flows/user_prompts.h"
#include "game/bepinex_log.h"
#include "install/conflicts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>
#include <algorithm>
#include <qcorofuture.h>

namespace zentrova {

InstalledModsFlow::InstalledModsFlow(Session& session, InstallationService& installs, QObject* parent)
    : QObject(parent), session(session), installs(installs) {}

namespace {

// The service refuses a second operation in the same words, so the user reads one message
// whichever of the two refused.
QString stillBusyMessage(const QString& modName) {
    return QStringLiteral("\"%1\" ya tiene una operación en curso. Espera a que termine.").arg(modName);
}

// The mod as a question names it: with its source and time when another installation of the
// profile shares its name, so the user knows which of the two rows is meant.
QString quotedMod(const GameProfile& profile, const InstalledMod& mod) {
    const auto sameName = std::count_if(profile.mods.cbegin(), profile.mods.cend(),
                                        [&](const InstalledMod& other) { return other.name == mod.name; });
    if (sameName < 2) {
        return QStringLiteral("\"%1\"").arg(mod.name);
    }
    return QStringLiteral("\"%1\" (%2, instalado el %3)")
        .arg(mod.name, installationSource(mod), localTimeText(mod.installedAt));
}

} // namespace

bool InstalledModsFlow::beginInstallationWork(const QString& profileName, const InstallationKey& key) {
    QSet<QString>& keys = busyInstallations[profileName];
    const QString text = key.toString();
    if (keys.contains(text)) {
        return false;
    }
    keys.insert(text);
    Q_EMIT busyChanged();
    return true;
}

void InstalledModsFlow::endInstallationWork(const QString& profileName, const InstallationKey& key) {
    const auto found = busyInstallations.find(profileName);
    if (found == busyInstallations.end() || !found->remove(key.toString())) {
        return;
    }
    if (found->isEmpty()) {
        busyInstallations.erase(found);
    }
    Q_EMIT busyChanged();
}

bool InstalledModsFlow::isInstallationBusy(const QString& profileName, const InstallationKey& key) const {
    return busyInstallations.value(profileName).contains(key.toString());
}

QSet<QString> InstalledModsFlow::busyInstallationKeys(const QString& profileName) const {
    return busyInstallations.value(profileName);
}

class InstalledModsFlow::BusyMark {
public:
    BusyMark(InstalledModsFlow* flow, QString profileName, InstallationKey key)
        : flow(flow), profileName(std::move(profileName)), key(std::move(key)) {}
    ~BusyMark() {
        if (flow) {
            flow->endInstallationWork(profileName, key);
        }
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    QPointer<InstalledModsFlow> flow;
    QString profileName;
    InstallationKey key;
};

std::unique_ptr<InstalledModsFlow::BusyMark> InstalledModsFlow::markBusy(const QString& profileName,
                                                                         const InstalledMod& mod) {
    if (!beginInstallationWork(profileName, mod.key())) {
        session.showSnack(stillBusyMessage(mod.name));
        return nullptr;
    }
    return std::make_unique<BusyMark>(this, profileName, mod.key());
}

QCoro::Task<> InstalledModsFlow::toggleModEnabled(InstalledMod mod, bool enable) {
    if (!session.selectedProfile()) {
        co_return;
    }
    const GameProfile profile = *session.selectedProfile();
    // The row is disabled while busy; this catches what reaches here anyway (a second window
    // event queued before the first one disabled it). The mark lasts until the list shows the new
    // state, so the row never offers the old one.
    const std::unique_ptr<BusyMark> mark = markBusy(profile.name, mod);
    if (!mark) {
        co_return;
    }
    QPointer<InstalledModsFlow> self(this);
    QString failure;
    try {
        // The service moves the files and only then changes exactly this record.
        if (enable) {
            co_await installs.enableMod(profile, mod);
        } else {
            co_await installs.disableMod(profile, mod);
        }
        if (!self) {
            co_return;
        }
        co_await self->session.loadProfiles();
        if (!self) {
            co_return;
        }
        self->session.showSnack(enable ? QStringLiteral("Mod \"%1\" activado.").arg(mod.name)
                                       : QStringLiteral("Mod \"%1\" desactivado.").arg(mod.name));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty() && self) {
        const QString verb = enable ? QStringLiteral("activar") : QStringLiteral("desactivar");
        self->session.showSnack(QStringLiteral("Error al %1 el mod: %2").arg(verb, failure));
    }
}

QCoro::Task<> InstalledModsFlow::uninstallMod(InstalledMod mod) {
    if (!session.selectedProfile()) {
        co_return;
    }
    const GameProfile profile = *session.selectedProfile();
    // Busy from the question on: a second "Desinstalar" on the same row must not open a second
    // confirmation that would act on files the first one is already deleting.
    const std::unique_ptr<BusyMark> mark = markBusy(profile.name, mod);
    if (!mark) {
        co_return;
    }
    QPointer<InstalledModsFlow> self(this);
    InstallationService::UninstallPlan plan;
    try {
        plan = co_await installs.planUninstall(profile, mod);
    } catch (const std::exception& e) {
        if (self) {
            self->session.showSnack(QStringLiteral("Error al desinstalar: %1").arg(errorText(e)));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    QString question;
    QString accept = QStringLiteral("Desinstalar");
    if (plan.gone) {
        // Its files cannot be told apart any more: only the record goes, and the user must know
        // that before saying yes.
        question =
            QStringLiteral("No se encontró el registro de instalación de %1. ¿Quitarlo de la lista? No se "
                           "borrará ningún archivo.")
                .arg(quotedMod(profile, mod));
        accept = QStringLiteral("Quitar de la lista");
    } else {
        // The folder the files are really in (beside the executable for a BepInEx pack), and what
        // stays because another mod records it too.
        question = QStringLiteral("¿Eliminar %1 de %2?").arg(quotedMod(profile, mod), plan.folder);
        if (!plan.kept.isEmpty()) {
            question += QStringLiteral("\n\nSe conservarán, porque otro mod instalado también las usa: %1")
                            .arg(plan.kept.join(QStringLiteral(", ")));
        }
        if (!plan.hidden.isEmpty()) {
            question += QStringLiteral("\n\nSe conservarán las carpetas propias de Zentrova: %1")
                            .arg(plan.hidden.join(QStringLiteral(", ")));
        }
    }
    ConfirmDialog dialog{QStringLiteral("Desinstalar mod"), question, QStringLiteral("Cancelar"), accept,
                         true};
    const bool confirmed = co_await self->session.prompts().confirm(std::move(dialog));
    if (!self || !confirmed) {
        co_return;
    }
    QString failure;
    try {
        // The service deletes the files and only then drops exactly this record.
        const InstallationService::UninstallOutcome outcome = co_await self->installs.uninstall(profile, mod);
        if (!self) {
            co_return;
        }
        co_await self->session.loadProfiles();
        if (!self) {
            co_return;
        }
        if (outcome == InstallationService::UninstallOutcome::AlreadyGone) {
            self->session.showSnack(
                QStringLiteral("No se encontró el registro de instalación de \"%1\": sus archivos ya no "
                               "estaban. Se quitó de la lista sin borrar nada.")
                    .arg(mod.name));
        } else {
            self->session.showSnack(QStringLiteral("Mod \"%1\" desinstalado.").arg(mod.name));
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty() && self) {
        self->session.showSnack(QStringLiteral("Error al desinstalar: %1").arg(failure));
    }
}

QCoro::Task<> InstalledModsFlow::verifyMods(GameProfile profile) {
    QPointer<InstalledModsFlow> self(this);
    const bool folderExists = QFileInfo(profile.modsPath).isDir();
    VerificationReport report;
    report.title = QStringLiteral("Verificación de mods");
    report.folderLine = QStringLiteral("Carpeta de mods: %1").arg(profile.modsPath);
    report.closeLabel = QStringLiteral("Cerrar");
    if (!folderExists) {
        report.missingFolderChip = QStringLiteral("⚠ La carpeta de mods no existe en disco");
    }
    if (profile.mods.isEmpty()) {
        report.emptyText = QStringLiteral("Este perfil no tiene mods instalados todavía.");
    }
    // Installations that share a name are named with where and when each came, as in their rows.
    QSet<QString> seen;
    QSet<QString> shared;
    for (const InstalledMod& mod : profile.mods) {
        if (seen.contains(mod.name)) {
            shared.insert(mod.name);
        }
        seen.insert(mod.name);
    }
    for (const InstalledMod& mod : profile.mods) {
        // Each mod is checked where it was placed: a BepInEx pack lies beside the executable.
        QStringList missing = mod.entries;
        try {
            missing = co_await self->installs.findMissingEntries(profile, mod);
        } catch (const std::exception&) {
            // A folder that cannot be read holds nothing that can be found.
        }
        if (!self) {
            co_return;
        }
        VerificationRow row;
        row.modName = shared.contains(mod.name)
                          ? QStringLiteral("%1 (%2, %3)")
                                .arg(mod.name, installationSource(mod), localTimeText(mod.installedAt))
                          : mod.name;
        row.ok = missing.isEmpty();
        if (!mod.isEnabled) {
            row.statusLine = QStringLiteral("Desactivado — %1")
                                 .arg(row.ok ? QStringLiteral("guardado correctamente")
                                             : QStringLiteral("faltan archivos"));
        } else if (row.ok) {
            row.statusLine = QStringLiteral("En la carpeta de mods correctamente");
        } else {
            row.statusLine = QStringLiteral("Faltan %1 archivo(s)/carpeta(s): %2")
                                 .arg(missing.size())
                                 .arg(missing.join(QStringLiteral(", ")));
        }
        report.rows.append(row);
    }
    if (!self) {
        co_return;
    }
    co_await self->session.prompts().showVerificationReport(std::move(report));
}

QCoro::Task<> InstalledModsFlow::showBepInExLogs(GameProfile profile) {
    if (!profile.exePath) {
        session.showSnack(QStringLiteral("Este perfil no tiene un ejecutable asignado."));
        co_return;
    }
    const QString gameFolder = QFileInfo(*profile.exePath).absolutePath();
    const QString path = QDir(gameFolder).filePath(QStringLiteral("BepInEx/LogOutput.log"));
    if (!QFileInfo(path).isFile()) {
        session.showSnack(
            QStringLiteral(
                "No se encontró el log de BepInEx en: %1\n(El juego tiene que haberse lanzado al menos "
                "una vez con BepInEx instalado)")
                .arg(QDir::toNativeSeparators(path)));
        co_return;
    }
    QPointer<InstalledModsFlow> self(this);
    // Logs of long sessions run to many megabytes: read and cut them off the UI thread.
    struct Reading {
        QList<LogEntry> entries;
        QString error;
    };
    // The future is named: g++ 12 destroys a closure that is a temporary of a co_await twice.
    QFuture<Reading> pending = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return Reading{{}, file.errorString()};
        }
        return Reading{parseBepInExLog(QString::fromUtf8(file.readAll())), QString()};
    });
    const Reading reading = co_await pending;
    if (!self) {
        co_return;
    }
    // A log that exists but cannot be read must not pass for a log without errors.
    if (!reading.error.isEmpty()) {
        self->session.showSnack(QStringLiteral("No se pudo leer el log de BepInEx: %1").arg(reading.error));
        co_return;
    }
    const QList<LogEntry>& entries = reading.entries;
    BepInExErrorsDialog dialog;
    dialog.title = QStringLiteral("Errores en %1").arg(profile.name);
    for (const LogEntry& entry : entries) {
        if (entry.level == LogLevel::error) {
            dialog.errors.append(BepInExErrorCard{entry.message(), entry.source()});
        }
    }
    if (dialog.errors.isEmpty()) {
        dialog.emptyText = QStringLiteral("Sin errores — todo parece correcto.");
    }
    co_await session.prompts().showBepInExErrors(std::move(dialog));
}

QCoro::Task<QHash<QString, int>> InstalledModsFlow::conflictCounts(GameProfile profile) {
    const QList<InstallationConflicts> found = co_await profileConflicts(std::move(profile));
    QHash<QString, int> counts;
    for (const InstallationConflicts& conflicts : found) {
        counts.insert(conflicts.key.toString(), conflicts.sharedFiles);
    }
    co_return counts;
}

QCoro::Task<> InstalledModsFlow::showConflicts(GameProfile profile, InstallationKey key) {
    QPointer<InstalledModsFlow> self(this);
    QList<InstallationConflicts> found;
    QString failure;
    try {
        found = co_await profileConflicts(profile);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        self->session.reportError(QStringLiteral("No se pudieron leer los conflictos: "), failure);
        co_return;
    }
    const InstallationConflicts* mine = nullptr;
    for (const InstallationConflicts& conflicts : found) {
        if (conflicts.key == key) {
            mine = &conflicts;
            break;
        }
    }
    if (!mine) {
        self->session.showSnack(
            QStringLiteral("\"%1\" ya no comparte archivos con otros mods de este perfil.").arg(key.name));
        co_return;
    }
    ConflictsDialog dialog;
    dialog.title = QStringLiteral("Conflictos de \"%1\"").arg(key.name);
    dialog.text = QStringLiteral(
        "Otros mods de este perfil escriben también estos archivos. De dos mods, el instalado después "
        "sobrescribe al anterior. Aquí no se cambia nada: si desinstalas el que sobrescribe, vuelve el "
        "archivo del otro mod.");
    // Those it covers first, then those that cover it, each in install order.
    for (const ConflictSide& side : mine->overwrites) {
        dialog.groups.append({QStringLiteral("Sobrescribe a %1").arg(side.otherName), side.files, true});
    }
    for (const ConflictSide& side : mine->overwrittenBy) {
        dialog.groups.append({QStringLiteral("Sobrescrito por %1").arg(side.otherName), side.files, false});
    }
    dialog.closeLabel = QStringLiteral("Cerrar");
    co_await self->session.prompts().showConflicts(std::move(dialog));
}

} // namespace zentrova
