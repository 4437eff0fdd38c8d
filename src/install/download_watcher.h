#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// The watcher's clock. The defaults are the product's; tests shorten them.
struct DownloadWatcherTiming {
    std::chrono::milliseconds overallTimeout{std::chrono::seconds{300}};
    std::chrono::milliseconds pollInterval{std::chrono::seconds{1}};
    std::chrono::milliseconds settleTime{1500};
    std::chrono::milliseconds sinceTolerance{std::chrono::seconds{2}};
};

// One wait for a download, shared between the waiting coroutine and whoever may stop it, so that
// either may outlive the other. Single-threaded: everything happens on the thread that waits.
class DownloadWatch {
public:
    // The wait ends at its next look into the folder, with none, even if an archive is there by
    // then; onTick is not called again.
    void cancel() { stopped = true; }
    bool isCancelled() const { return stopped; }

    // Called at every look into the folder with the time left before the wait gives up.
    std::function<void(std::chrono::milliseconds left)> onTick;

private:
    bool stopped = false;
};

// Waits for an archive that the user's browser saves into the Downloads folder. No instances:
// every call polls afresh and keeps nothing between calls.
class DownloadWatcher {
public:
    using Timing = DownloadWatcherTiming;

    DownloadWatcher() = delete;

    // The path of the newest archive modified after since (minus the tolerance) once it has
    // stopped growing; none on time-out, when there is no Downloads folder, or once watch (when
    // given) is cancelled.
    static QCoro::Task<std::optional<QString>> waitForNewArchive(QDateTime since, Timing timing = {},
                                                                 std::shared_ptr<DownloadWatch> watch = {});

    // Whether the archive at path is the download of the file the user chose, chosenFileName:
    // the same name, or that name with the number a browser adds when the name is taken
    // ("Mod (1).zip", "Mod(2).zip"), letter case aside. Only such an archive is the program's to
    // delete after installing it; anything else in Downloads is the user's.
    static bool isDownloadOf(const QString& path, const QString& chosenFileName);

private:
    // The platform's Downloads folder, else "Downloads" in the home folder (USERPROFILE on
    // Windows, HOME elsewhere); none when neither exists.
    static QCoro::Task<std::optional<QString>> downloadsDir();

    // The newest file among the folder's direct children whose last extension is .zip, .rar, .7z
    // or .7zip (any letter case) and that was modified after since minus the tolerance.
    static std::optional<QString> newestArchiveSince(const QString& folder, const QDateTime& since,
                                                     std::chrono::milliseconds tolerance);

    // False while a browser marker (.crdownload, .part) stands beside the file, when the file is
    // gone or empty, or when its size changes within the settling time.
    static QCoro::Task<bool> isStable(QString file, std::chrono::milliseconds settleTime);
};

} // namespace zentrova
