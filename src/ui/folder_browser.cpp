/*
 * Lists the subfolders of one folder as model rows (name, modified date, native path), or the
 * drives when the current path is empty. open, go, enter, up and createFolder each choose a path,
 * set or clear the problem text, and, when they succeed, call show. show rebuilds every row with a
 * model reset and records the path as current, which folder, folderUrl and canGoUp then read.
 */
#include "ui/folder_browser.h"

#include "install/safe_names.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace zentrova {

namespace {

// Windows has one root per drive: above a drive's root come the drives. Elsewhere "/" is the top.
bool hasDrives() {
    // With a single root, "/" is the top; with several, an empty path stands for the level above
    // them, listing the drives.
    return QDir::drives().size() > 1;
}

} // namespace

FolderBrowser::FolderBrowser(QObject* parent)
    : CountedListModel({{NameRole, "name"}, {ModifiedRole, "modified"}, {PathRole, "path"}}, parent) {}

QString FolderBrowser::folder() const {
    return current.isEmpty() ? QString() : QDir::toNativeSeparators(current);
}

bool FolderBrowser::canGoUp() const {
    if (current.isEmpty()) {
        return false;
    }
    // A root can still be left when there are drives: up then shows the drive list.
    return !QDir(current).isRoot() || hasDrives();
}

QString FolderBrowser::modifiedText(const QDateTime& when) {
    if (!when.isValid()) {
        return QString();
    }
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    // Qt's short Spanish months end in a dot ("dic."); written dates in the window have none.
    QString month = spanish.monthName(when.date().month(), QLocale::ShortFormat);
    // The dot is dropped only when Qt's short month name has one, so the date reads day, month,
    // year, then the time on a 24-hour clock.
    if (month.endsWith(u'.')) {
        month.chop(1);
    }
    return QStringLiteral("%1 %2 %3, %4")
        .arg(QString::number(when.date().day()), month, QString::number(when.date().year()),
             when.time().toString(QStringLiteral("HH:mm")));
}

QVariant FolderBrowser::valueAt(int row, int role) const {
    const Row& r = rows[row];
    switch (role) {
    case NameRole:
        return r.name;
    case ModifiedRole:
        return modifiedText(r.modified);
    case PathRole:
        return QDir::toNativeSeparators(r.path);
    default:
        return {};
    }
}

void FolderBrowser::setProblem(const QString& text) {
    if (problem_ != text) {
        problem_ = text;
        Q_EMIT problemChanged();
    }
}

void FolderBrowser::show(const QString& path) {
    QList<Row> found;
    // Drive rows carry no modified time, so modifiedText gives them an empty string.
    if (path.isEmpty()) {
        for (const QFileInfo& drive : QDir::drives()) {
            found.append({QDir::toNativeSeparators(drive.absoluteFilePath()), drive.absoluteFilePath(), {}});
        }
    } else {
        const QDir dir(path);
        // Hidden folders are left out as file managers do; Zentrova's own are among them.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            found.append({entry.fileName(), entry.absoluteFilePath(), entry.lastModified()});
        }
        // Numeric mode puts "mod2" before "mod10", and case is ignored, so "b" and "B" sort
        // together.
        QCollator collator(QLocale(QLocale::Spanish, QLocale::Spain));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        std::sort(found.begin(), found.end(),
                  [&](const Row& a, const Row& b) { return collator.compare(a.name, b.name) < 0; });
    }
    beginResetModel();
    // The reset always happens; countChanged is emitted only when the number of rows differs,
    // since a listing of the same size leaves count as it was.
    const bool countChanges = found.size() != rows.size();
    rows = std::move(found);
    current = path;
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
    Q_EMIT folderChanged();
}

void FolderBrowser::open(const QString& path) {
    setProblem(QString());
    QString at = path.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Climbs to the nearest existing folder: for "/a/b/file.txt", where the last part is a file,
    // the listing is "/a/b". At a root the parent equals the path itself, so the loop ends with an
    // empty path and the home folder is shown.
    while (!at.isEmpty() && !QFileInfo(at).isDir()) {
        const QString parent = QFileInfo(at).path();
        at = parent == at ? QString() : parent;
    }
    show(at.isEmpty() ? QDir::homePath() : QFileInfo(at).absoluteFilePath());
}

bool FolderBrowser::go(const QString& typed) {
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(typed.trimmed()));
    // Relative paths, blank input and paths that are not existing folders are all rejected with
    // the trimmed text quoted.
    if (typed.trimmed().isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isDir()) {
        setProblem(QStringLiteral("No existe la carpeta \"%1\".").arg(typed.trimmed()));
        return false;
    }
    setProblem(QString());
    show(QFileInfo(path).absoluteFilePath());
    return true;
}

void FolderBrowser::enter(int row) {
    if (row < 0 || row >= rows.size()) {
        return;
    }
    const QString path = rows[row].path;
    // The row may be stale, so the folder is checked again, and the current folder is listed
    // afresh to drop it.
    if (!QFileInfo(path).isDir()) {
        // Gone since it was listed.
        setProblem(QStringLiteral("La carpeta \"%1\" ya no existe.").arg(rows[row].name));
        show(current);
        return;
    }
    setProblem(QString());
    show(path);
}

void FolderBrowser::up() {
    if (!canGoUp()) {
        return;
    }
    setProblem(QString());
    const QDir dir(current);
    if (dir.isRoot()) {
        show(QString());
        return;
    }
    show(QFileInfo(current).absolutePath());
}

bool FolderBrowser::createFolder(const QString& name) {
    const QString typed = name.trimmed();
    // A name may yield several parts; they are joined with "/" so that mkpath creates every
    // missing level.
    const std::optional<QStringList> parts = names::safeRelativeParts(typed);
    if (current.isEmpty() || !parts) {
        setProblem(typed.isEmpty() ? QStringLiteral("Escribe el nombre de la carpeta nueva.")
                                   : QStringLiteral("\"%1\" no sirve como nombre de carpeta.").arg(typed));
        return false;
    }
    const QString path = QDir(current).filePath(parts->join(u'/'));
    if (!QDir().mkpath(path)) {
        setProblem(QStringLiteral("No se pudo crear la carpeta \"%1\" en %2.")
                       .arg(typed, QDir::toNativeSeparators(current)));
        return false;
    }
    setProblem(QString());
    // After creating it, the browser enters the new folder.
    show(QFileInfo(path).absoluteFilePath());
    return true;
}

QUrl FolderBrowser::folderUrl() const {
    // The drive list has no folder, so it gives an empty URL.
    return current.isEmpty() ? QUrl() : QUrl::fromLocalFile(current);
}

} // namespace zentrova
