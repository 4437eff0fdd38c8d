#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

// Unpacking of downloaded archives into an operation's "extracted" folder: ZIP by the program
// itself, RAR and 7z through the user's 7-Zip.
namespace zentrova::archive {

// ".zip", ".rar" or ".7z" from the first bytes of a file; none for anything else and for files
// that cannot be read.
std::optional<QString> detectArchiveExtension(const QString& file);

// Unpacks a ZIP archive into an existing folder, streamed entry by entry. Runs to completion on
// the calling thread (the installer calls it on a worker). Entries whose names would land
// outside the folder, and link entries of any kind, are skipped.
void extractZip(const QString& archiveFile, const QString& targetFolder);

// Where 7-Zip is looked for: fixed places first, then every part of a PATH value, each joined
// with every file name in turn.
struct SevenZipSearch {
    QStringList fixedPlaces;
    QString pathValue;
    QChar pathSeparator;
    QStringList fileNames;

    // This platform's places and the current PATH.
    static SevenZipSearch platform();
};

std::optional<QString> find7zExecutable(const SevenZipSearch& search);
std::optional<QString> find7zExecutable();

// Replaces the fixed places of the platform search, so that a test can take away the 7-Zip that
// is installed on the machine. An empty optional restores the real places.
void overrideSevenZipFixedPlaces(std::optional<QStringList> places);

QString sevenZipMissingMessage();

// Runs "7z x <archive> -o<target> -y" with no input and fails with 7-Zip's error output when it
// ends with any exit code but 0.
QCoro::Task<> extractWith7z(QString archiveFile, QString targetFolder);

} // namespace zentrova::archive
