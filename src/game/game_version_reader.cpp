/*
 * Reads what an executable's path tells about an installed game: its version from the executable's
 * version resource, from an Unreal Engine Build.version below its folder or from a folder name on
 * its path, and the store it came from. The slow parts run off the caller's thread: the folder
 * walk and, outside Windows, the PE reader on QtConcurrent workers, and the Windows version read
 * through a PowerShell process. Each step turns every failure, exceptions included, into an empty
 * result.
 */
#include "game/game_version_reader.h"

#include "game/pe_version_reader.h"
#include "base/windows_path.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <qcorofuture.h>
#include <vector>

namespace zentrova {

namespace fs = std::filesystem;

namespace {

// On Windows the UTF-16 text is passed as wide characters; elsewhere QFile::encodeName gives the
// bytes in the local file name encoding.
fs::path toFsPath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// Depth first, each folder's entries in the order the file system lists them, descending into a
// folder as soon as it is met. Symbolic links are neither followed nor taken for files. An entry
// that cannot be read ends the walk without a result.
std::optional<fs::path> findBuildVersion(const fs::path& root) {
    std::error_code error;
    // A stack of open folder iterators stands in for recursion; the innermost folder is at the
    // back and is finished before the walk resumes in its parent.
    std::vector<fs::directory_iterator> open;
    open.emplace_back(root, error);
    if (error) {
        return std::nullopt;
    }
    while (!open.empty()) {
        fs::directory_iterator& it = open.back();
        if (it == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        // The entry is copied before the iterator moves on, since advancing it may change the
        // entry it refers to.
        const fs::directory_entry entry = *it;
        it.increment(error);
        if (error) {
            return std::nullopt;
        }
        // symlink_status looks at the link itself, so a link to a folder or file matches neither
        // test below and is skipped.
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            return std::nullopt;
        }
        if (fs::is_regular_file(status) && entry.path().filename() == fs::path("Build.version")) {
            return entry.path();
        }
        if (fs::is_directory(status)) {
            open.emplace_back(entry.path(), error);
            if (error) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

QString versionPart(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return QStringLiteral("0"); // Unreal always writes all three; a gap reads as zero
    }
    // A string is taken as it stands; a number is written as JSON text, so 5 gives "5".
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(it->dump());
}

std::optional<QString> unrealBuildVersion(const QString& folder) {
    try {
        const auto file = findBuildVersion(toFsPath(folder));
        if (!file) {
            return std::nullopt;
        }
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
        // parse throws on malformed text, and the catch below turns that into none. For
        // {"MajorVersion":5,"MinorVersion":3} the result is 5.3.0.
        const nlohmann::json document = nlohmann::json::parse(text);
        if (!document.is_object()) {
            return std::nullopt;
        }
        const auto major = document.find("MajorVersion");
        if (major == document.end() || major->is_null()) {
            return std::nullopt;
        }
        return versionPart(document, "MajorVersion") + u'.' + versionPart(document, "MinorVersion") + u'.' +
               versionPart(document, "PatchVersion");
    } catch (...) {
        return std::nullopt;
    }
}

bool fileBeside(const QString& exePath, const QString& name) {
    const QString folder = WindowsPath::folder(exePath);
    // With no folder part the bare name is checked, relative to the current working directory.
    const QString path =
        folder.isEmpty() ? name : WindowsPath::join({folder, name}, WindowsPath::separatorFor(exePath));
    return QFileInfo(path).isFile();
}

} // namespace

QStringList powershellVersionArguments(const QString& exePath) {
    // PowerShell closes a single-quoted literal at any of the typographic single quotes as well,
    // and reads any two of them in a row as one, so each of them is doubled, not only '.
    QString literal;
    // For C:\O'Brien\game.exe the literal becomes 'C:\O''Brien\game.exe'.
    for (const QChar c : exePath) {
        literal += c;
        if (c == u'\'' || c == QChar(0x2018) || c == QChar(0x2019) || c == QChar(0x201A) ||
            c == QChar(0x201B)) {
            literal += c;
        }
    }
    return {
        QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
        QStringLiteral("$v = Get-Item -LiteralPath '") + literal +
            QStringLiteral("'; if ($v.VersionInfo.FileVersion) { $v.VersionInfo.FileVersion } elseif "
                           "($v.VersionInfo.ProductVersion) { $v.VersionInfo.ProductVersion } else { '' }")};
}

QCoro::Task<std::optional<QString>> readExeVersionWithPowerShell(QString exePath, ProcessRunner runner) {
    if (!QFileInfo(exePath).isFile()) {
        co_return std::nullopt;
    }
    const QStringList arguments = powershellVersionArguments(exePath);
    ProcessResult result;
    try {
        // Any exception from the runner gives none.
        result = co_await runner(QStringLiteral("powershell"), arguments);
    } catch (...) {
        co_return std::nullopt;
    }
    // The script prints an empty string when neither version is set, so empty output after
    // trimming means no version.
    const QString version = QString::fromLocal8Bit(result.standardOutput).trimmed();
    if (version.isEmpty()) {
        co_return std::nullopt;
    }
    co_return version;
}

QCoro::Task<std::optional<QString>> readExeVersion(QString exePath) {
#ifdef Q_OS_WIN
    co_return co_await readExeVersionWithPowerShell(exePath, runProcess);
#else
    if (!QFileInfo(exePath).isFile()) {
        co_return std::nullopt;
    }
    // The PE reader runs on a pool thread with its own copy of the path; any exception it throws
    // stays on the worker and becomes none.
    QFuture<std::optional<QString>> reading = QtConcurrent::run([exePath]() -> std::optional<QString> {
        try {
            return readPeVersionFile(exePath);
        } catch (...) {
            return std::nullopt;
        }
    });
    co_return co_await reading;
#endif
}

QCoro::Task<std::optional<QString>> readGameVersionFromFolder(QString exePath) {
    const QString folder = WindowsPath::folder(exePath);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        co_return std::nullopt;
    }
    // The Unreal file wins over a version in a folder name; the path name is tried only when the
    // walk gives nothing.
    if (auto version = co_await detail::readUnrealBuildVersion(folder)) {
        co_return version;
    }
    co_return detail::readVersionFromPathName(exePath);
}

std::optional<QString> detectInstallPlatform(const std::optional<QString>& exePath) {
    if (!exePath || exePath->isEmpty()) {
        return std::nullopt;
    }
    const QString lower = exePath->toLower();
    // Checked in order on the lower-cased path: the first two path markers, then the two library
    // files beside the executable, then the last two path markers, so a path matching several
    // takes the first.
    if (lower.contains(QLatin1String("wingdk")) || lower.contains(QLatin1String("xboxgames"))) {
        return QStringLiteral("Game Pass");
    }
    if (fileBeside(*exePath, QStringLiteral("steam_api64.dll")) ||
        fileBeside(*exePath, QStringLiteral("steam_api.dll"))) {
        return QStringLiteral("Steam");
    }
    if (lower.contains(QLatin1String("epic games")) || lower.contains(QLatin1String("epicgames"))) {
        return QStringLiteral("Epic Games");
    }
    return std::nullopt;
}

namespace detail {

QCoro::Task<std::optional<QString>> readUnrealBuildVersion(QString folder) {
    // A game folder can hold tens of thousands of files: walk it on a worker.
    QFuture<std::optional<QString>> walking =
        QtConcurrent::run([folder] { return unrealBuildVersion(folder); });
    co_return co_await walking;
}

std::optional<QString> readVersionFromPathName(const QString& exePath) {
    // At least one dot is needed: "v2" does not match, and "v1.2.3.4.5" gives 1.2.3.4.
    static const QRegularExpression pattern(QStringLiteral("[vV](\\d+(?:\\.\\d+){1,3})"));
    const QStringList parts = WindowsPath::components(WindowsPath::folder(exePath));
    // Walks from the innermost folder outwards, so the nearest versioned folder wins.
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        const QRegularExpressionMatch match = pattern.match(*it);
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return std::nullopt;
}

} // namespace detail

} // namespace zentrova
