/*
 * Support for install tests: it runs outside programs, builds ZIP archives, writes files and takes
 * snapshots of folders. runTool is the base the archive builders share: each archive build starts
 * a Python script and sends it JSON entry lists on standard input. makeZips sends several archives
 * in one run, and makeZip sends one. tree turns a folder into a sorted map of relative path to
 * content, which tests can compare with ==. usePrivateTempFolder points TMPDIR at a folder that
 * belongs to this process, so leftoverTempFolders sees only what this program left behind.
 */
#include "support/install_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtDebug>

namespace zentrova::test {

// Blocks until the program ends. It waits 10 s for the start and 120 s for the finish. Only a
// normal exit with code 0 counts as success; a crash, a non-zero code or a time-out gives false.
bool runTool(const QString& program, const QStringList& arguments, const QString& workingFolder,
             const QByteArray& input) {
    QProcess process;
    // Merged channels let readAll on failure return stdout and stderr together, in the order the
    // program wrote them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty()) {
        process.setWorkingDirectory(workingFolder);
    }
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        qWarning() << program << "did not start:" << process.errorString();
        return false;
    }
    process.write(input);
    // Closing standard input lets a program that reads to end of input go on; without this it
    // would wait until the 120 s time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' '))
                             << "failed:" << QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool makeZip(const QString& out, const QByteArray& jsonEntries) {
    // The output path goes as an argument and the entries go on standard input. This function does
    // not check the JSON; the script parses it.
    const QStringList arguments = {QStringLiteral(ZENTROVA_TEST_DATA_DIR "/install/make_zip.py"), out};
    return runTool(QStringLiteral("python3"), arguments, {}, jsonEntries);
}

// Every entry list is parsed before the interpreter starts, so one malformed list fails the whole
// batch and no archive is written. The script gets no path argument, only one object keyed by
// output path.
bool makeZips(const QMap<QString, QByteArray>& archives) {
    QJsonObject all;
    for (auto it = archives.begin(); it != archives.end(); ++it) {
        QJsonParseError error;
        const QJsonDocument entries = QJsonDocument::fromJson(it.value(), &error);
        if (error.error != QJsonParseError::NoError) {
            qWarning() << "bad entry list for" << it.key() << error.errorString();
            return false;
        }
        // A list of entries, or an object that also says how the archive is written.
        all.insert(it.key(), entries.isObject() ? QJsonValue(entries.object()) : QJsonValue(entries.array()));
    }
    const QStringList arguments = {QStringLiteral(ZENTROVA_TEST_DATA_DIR "/install/make_zip.py")};
    return runTool(QStringLiteral("python3"), arguments, {}, QJsonDocument(all).toJson());
}

void writeFile(const QString& path, const QByteArray& content) {
    // Parent folders are created first, so any nested path can be written. Opening with Truncate
    // replaces any earlier content.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // qFatal ends the whole test program, not just the current test.
        qFatal("cannot write %s", qPrintable(path));
    }
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A marker instead of an error, so a tree snapshot still builds and shows the unreadable
        // file in a comparison.
        return QByteArrayLiteral("<unreadable>");
    }
    return file.readAll();
}

QMap<QString, QByteArray> tree(const QString& root) {
    QMap<QString, QByteArray> out;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = base.relativeFilePath(path);
        // Links are checked before isDir, so a link to a folder is recorded as "<link>". Without
        // FollowSymlinks the iterator does not descend into it either.
        if (info.isSymLink()) {
            out.insert(relative, QByteArrayLiteral("<link>"));
        } else if (info.isDir()) {
            // The trailing slash keeps empty folders in the map and keeps a folder apart from a
            // file of the same name.
            out.insert(relative + QLatin1Char('/'), QByteArrayLiteral("<dir>"));
        } else {
            out.insert(relative, readFile(path));
        }
    }
    return out;
}

QStringList leftoverTempFolders() {
    // Files and hidden entries that match are listed too, not only folders.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("zentrova_*")}, QDir::AllEntries | QDir::Hidden);
}

void usePrivateTempFolder() {
    // A static object, so the folder lasts until the program exits. A second call reuses the same
    // folder.
    static QTemporaryDir folder;
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
}

} // namespace zentrova::test
