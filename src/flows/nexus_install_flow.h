#pragma once

#include "catalogues/nexus_records.h"
#include "catalogues/thunderstore_records.h"
#include "flows/user_prompts.h"
#include "install/download_watcher.h"
#include "install/installation_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class Session;
class ThunderstoreInstallFlow;

// Installs a Nexus mod into the selected profile: from Thunderstore when the user prefers it and
// the game's community has the mod, else through the file chooser, the browser's manual download
// and the Downloads folder.
class NexusInstallFlow : public QObject {
    Q_OBJECT

public:
    NexusInstallFlow(Session& session, InstallationService& installs, ThunderstoreInstallFlow& thunderstore,
                     QObject* parent = nullptr);

    // The Downloads watcher's clock (the product's by default; tests shorten it).
    void setDownloadWatcherTiming(DownloadWatcherTiming timing) { watcherTiming = timing; }

    QCoro::Task<> installMod(NexusMod mod);
    // True for Thunderstore, false for Nexus Mods, none when the dialog was dismissed.
    QCoro::Task<std::optional<bool>> askDownloadSource(QString modName, ThunderstoreMod package);
    // A file's description; its "Descargar" starts the manual download. Opened over a file chooser
    // (sheet, with the file at index there), the download answers that sheet, which then closes.
    QCoro::Task<> showFileDescription(NexusMod mod, NexusModFile file,
                                      std::shared_ptr<FileChooserAnswer> sheet = {}, int index = -1);
    QCoro::Task<> downloadAndWatch(NexusMod mod, NexusModFile file);
    // The browser's manual download of file into the given profile, recorded under mod.name. The
    // new record, or none when nothing was installed (the user has been told). announce: whether
    // the install's own success message is shown (an update says so itself).
    QCoro::Task<std::optional<InstalledMod>> downloadAndWatchInto(GameProfile profile, NexusMod mod,
                                                                  NexusModFile file, bool announce = true);

    // The status line while the watcher waits: "Esperando a que pulses \"Slow download\" en Nexus
    // y termine la descarga... (quedan m:ss)", the time left rounded up to whole seconds.
    static QString waitingForDownloadText(std::chrono::milliseconds left);

    // Files that are not old versions first, primary files first within each group, then the
    // highest file id first.
    static QList<NexusModFile> sortForChooser(QList<NexusModFile> files);
    // The chooser's content for files already sorted; platform is the detected store of the game.
    static FileChooserSheet fileChooserSheet(const NexusMod& mod, const QList<NexusModFile>& sortedFiles,
                                             const std::optional<QString>& platform);

private:
    Session& session;
    InstallationService& installs;
    ThunderstoreInstallFlow& thunderstore;
    DownloadWatcherTiming watcherTiming;
};

} // namespace zentrova
