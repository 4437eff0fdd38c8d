/*
 * Waits for the user's browser to drop an archive into the Downloads folder. waitForNewArchive
 * resolves the folder once with downloadsDir. On each poll it asks newestArchiveSince for the
 * latest archive modified after the start time, then asks isStable whether that file has stopped
 * growing, sleeping pollInterval between looks. A shared DownloadWatch carries the cancel flag and
 * the tick callback, and the flag is checked after each await. isDownloadOf separately decides
 * whether a found file matches the name the user chose.
 */
#include "install/download_watcher.h"

#include "install/fs_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <filesystem>
#include <qcorotimer.h>

namespace zentrova {

namespace stdfs = std::filesystem;

namespace {

bool isWatchedArchive(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or whose only dot leads, is not an archive. Example: ".zip" gives dot 0
    // and returns false, while "mod.7zip" yields ".7zip" and returns true.
    if (dot <= 0) {
        return false;
    }
    const QString extension = fileName.mid(dot).toLower();
    return extension == QLatin1String(".zip") || extension == QLatin1String(".rar") ||
           extension == QLatin1String(".7z") || extension == QLatin1String(".7zip");
}

} // namespace

bool DownloadWatcher::isDownloadOf(const QString& path, const QString& chosenFileName) {
    // QFileInfo reduces a given path to its last component, so only names are compared.
    const QString chosen = QFileInfo(chosenFileName).fileName();
    if (chosen.isEmpty()) {
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    if (name.compare(chosen, Qt::CaseInsensitive) == 0) {
        return true;
    }
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // Example: "Mod.zip" gives stem "Mod" and extension ".zip". The pattern then matches "Mod
    // (1).zip" and "mod(12).ZIP" but not "Mod (a).zip". A chosen name without a dot, such as
    // "Mod", matches "Mod (3)". escape keeps dots and brackets in the chosen name literal.
    const QString stem = dot > 0 ? chosen.left(dot) : chosen;
    const QString extension = dot > 0 ? chosen.mid(dot) : QString();
    const QRegularExpression renamed(QRegularExpression::anchoredPattern(
                                         QRegularExpression::escape(stem) + QStringLiteral(" ?\\([0-9]+\\)") +
                                         QRegularExpression::escape(extension)),
                                     QRegularExpression::CaseInsensitiveOption);
    return renamed.match(name).hasMatch();
}

QCoro::Task<std::optional<QString>> DownloadWatcher::downloadsDir() {
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // isDir also rejects a standard location that does not exist on disk.
    if (!standard.isEmpty() && QFileInfo(standard).isDir()) {
        co_return standard;
    }
#ifdef Q_OS_WIN
    const char* homeVariable = "USERPROFILE";
#else
    const char* homeVariable = "HOME";
#endif
    if (qEnvironmentVariableIsSet(homeVariable)) {
        const QString downloads =
            QDir(qEnvironmentVariable(homeVariable)).filePath(QStringLiteral("Downloads"));
        if (QFileInfo(downloads).isDir()) {
            co_return downloads;
        }
    }
    co_return std::nullopt;
}

std::optional<QString> DownloadWatcher::newestArchiveSince(const QString& folder, const QDateTime& since,
                                                           std::chrono::milliseconds tolerance) {
    // Example: a since of 12:00:00.000 with a 2 s tolerance gives 11:59:58.000. A file must be
    // modified strictly after that moment.
    const QDateTime earliest = since.addMSecs(-tolerance.count());
    std::optional<QString> newest;
    QDateTime newestTime;
    try {
        for (const stdfs::directory_entry& child : stdfs::directory_iterator(fs::toPath(folder))) {
            // With ec, a status error yields a non-regular status, so an entry that cannot be
            // inspected is skipped instead of ending the listing.
            std::error_code ec;
            // status() follows links: a link to a file counts as a file.
            if (!stdfs::is_regular_file(child.status(ec))) {
                continue;
            }
            const QString path = fs::fromPath(child.path());
            if (!isWatchedArchive(QFileInfo(path).fileName())) {
                continue;
            }
            const QDateTime modified = QFileInfo(path).lastModified();
            // On equal times the first file met is kept; directory order is unspecified.
            if (modified > earliest && (!newest || modified > newestTime)) {
                newest = path;
                newestTime = modified;
            }
        }
    } catch (const stdfs::filesystem_error& e) {
        // raise always throws, so a listing failure reaches the caller as an Error rather than as
        // no archive.
        fs::raise(e, fs::Action::List);
    }
    return newest;
}

QCoro::Task<bool> DownloadWatcher::isStable(QString file, std::chrono::milliseconds settleTime) {
    if (QFileInfo::exists(file + QStringLiteral(".crdownload")) ||
        QFileInfo::exists(file + QStringLiteral(".part"))) {
        co_return false;
    }
    const QFileInfo before(file);
    // An empty file counts as unfinished. So does a file that vanishes or changes size during the
    // sleep. It is looked at again on the next poll.
    if (!before.isFile() || before.size() == 0) {
        co_return false;
    }
    const qint64 size = before.size();
    co_await QCoro::sleepFor(settleTime);
    const QFileInfo after(file);
    co_return after.isFile() && after.size() == size;
}

QCoro::Task<std::optional<QString>> DownloadWatcher::waitForNewArchive(QDateTime since, Timing timing,
                                                                       std::shared_ptr<DownloadWatch> watch) {
    // watch may be null. The wait then ends only on a stable archive or at the deadline.
    const auto cancelled = [&watch] { return watch && watch->isCancelled(); };
    const std::optional<QString> folder = co_await downloadsDir();
    if (!folder || cancelled()) {
        co_return std::nullopt;
    }
    // The deadline uses steady_clock, so changing the wall clock neither stretches nor cuts the
    // overall timeout.
    const auto deadline = std::chrono::steady_clock::now() + timing.overallTimeout;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            co_return std::nullopt;
        }
        if (watch && watch->onTick) {
            // The time left is truncated to whole milliseconds.
            watch->onTick(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        }
        const std::optional<QString> candidate = newestArchiveSince(*folder, since, timing.sinceTolerance);
        if (candidate) {
            // isStable sleeps for settleTime, so a poll that finds a candidate takes about
            // settleTime plus pollInterval.
            const bool stable = co_await isStable(*candidate, timing.settleTime);
            // A wait stopped while the file settled must not hand it over after all.
            if (cancelled()) {
                co_return std::nullopt;
            }
            if (stable) {
                co_return candidate;
            }
        }
        // An unstable candidate is not remembered. The next poll picks the newest archive afresh.
        co_await QCoro::sleepFor(timing.pollInterval);
        if (cancelled()) {
            co_return std::nullopt;
        }
    }
}

} // namespace zentrova
