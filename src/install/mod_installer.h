#pragma once

#include "install/download.h"
#include "install/install_source.h"
#include "install/placement.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <qcorotask.h>

namespace zentrova {

// A placement whose manifest is written but not yet recorded in a profile. When the last copy of
// it goes before it was settled (recorded, or kept on purpose), the placement is undone on a
// worker thread: an installation that is never recorded leaves nothing behind.
class PendingInstallation {
public:
    PendingInstallation(QString folder, QString id, QStringList files, QStringList stackFolders);
    ~PendingInstallation();
    PendingInstallation(const PendingInstallation&) = delete;
    PendingInstallation& operator=(const PendingInstallation&) = delete;

    const QString folder; // where it went
    const QString id;     // its manifest's identity
    const QStringList files;
    const QStringList stackFolders; // the folders whose installations share files with it

    // Nothing left to undo: the installation was recorded, or is kept as it is.
    void settle() { settled_ = true; }
    // Undoes the placement now.
    QCoro::Task<> rollBack();

private:
    std::atomic<bool> settled_{false};
};

// The outcome of one installation.
struct InstallResult {
    QString message;     // Spanish one-line outcome for the user
    QString modName;     // the archive's file name without its last extension
    QStringList entries; // top-level names placed in the mods folder, in placement order
    // Set when the installation kept a manifest; see PendingInstallation.
    std::shared_ptr<PendingInstallation> pending;
};

struct InstallOptions {
    bool flattenSingleTopFolder = false;
    QSet<QString> skipTopLevelNames; // compared without regard to letter case
    // Keep a manifest of every file written and a backup of every file replaced, in the target
    // folder's hidden ".zentrova" folder (see install_manifest.h).
    bool keepManifest = false;
    // With a manifest: the folders whose installations can write the same files as this one, the
    // outermost first (see InstallationService::stackFolders); empty means the target alone.
    QStringList stackFolders;
    // With a manifest: where the archive came from, kept in it.
    InstallSource source;
};

// Turns archives into files in a game's mods folder, and moves, deletes and checks what an
// installation placed there. Holds no state of its own: operations may overlap freely, each with
// its own temporary folder.
class ModInstaller {
public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout{std::chrono::seconds{60}};

    // Downloads url (http or https only) and installs it into modsPath, which must exist.
    QCoro::Task<InstallResult> installFromUrl(QString url, QString modsPath, ProgressCallback onProgress,
                                              InstallOptions options = {});
    // Installs a local archive (left untouched) into modsPath, creating that folder when needed.
    // Only the manifest's options (keepManifest, stackFolders, source) play a part.
    QCoro::Task<InstallResult> installFromFile(QString path, QString modsPath, InstallOptions options = {});

    // Move a mod's entries into its folder under ".zentrova_disabled" and back.
    QCoro::Task<> disableMod(QString modsPath, QString modName, QStringList entries);
    QCoro::Task<> enableMod(QString modsPath, QString modName, QStringList entries);
    // Deletes a mod's entries where its state says they are.
    QCoro::Task<> uninstall(QString modsPath, QStringList entries, bool disabled, QString modName);
    // The entries that are neither a folder nor a file where the mod's state says they are,
    // in recorded order.
    QCoro::Task<QStringList> findMissingEntries(QString modsPath, QString modName, QStringList entries,
                                                bool enabled);

    // The mod name as a folder name: every character but A-Z, a-z, 0-9, "_" and "-" becomes "_".
    static QString safeName(const QString& modName);

    // How long a download may go without receiving data before it fails.
    void setDownloadIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
    std::chrono::milliseconds downloadIdleTimeout() const { return idleTimeout_; }

private:
    static QString disabledDir(const QString& modsPath, const QString& modName);
    static QCoro::Task<InstallResult> installLocalArchive(QString file, QString fileName, QString modsPath,
                                                          QString tempFolder, InstallOptions options);
    static void moveEntry(const QString& source, const QString& destination);
    // Runs a placement into target on a worker, with a manifest and backups when asked.
    using Placing = std::function<placement::PlacedFiles(const QString&, const std::optional<QString>&,
                                                         placement::PlacementLog*)>;
    static QCoro::Task<InstallResult> place(QString target, Placing placing, InstallOptions options);

    std::chrono::milliseconds idleTimeout_ = defaultIdleTimeout;
};

} // namespace zentrova
