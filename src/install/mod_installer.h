#pragma once

#include "install/download.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcorotask.h>

namespace zentrova {

// The outcome of one installation.
struct InstallResult {
    QString message;     // Spanish one-line outcome for the user
    QString modName;     // the archive's file name without its last extension
    QStringList entries; // top-level names placed in the mods folder, in placement order
};

struct InstallOptions {
    bool flattenSingleTopFolder = false;
    QSet<QString> skipTopLevelNames; // compared without regard to letter case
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
    QCoro::Task<InstallResult> installFromFile(QString path, QString modsPath);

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

    std::chrono::milliseconds idleTimeout_ = defaultIdleTimeout;
};

} // namespace zentrova
