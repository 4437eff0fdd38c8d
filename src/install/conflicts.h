#pragma once

#include "store/profile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

namespace zentrova {

// Which installations of a profile write the same files, read from their manifests. Of two
// installations that write one file, the later one (in install order) overwrites the earlier:
// its copy is the one in the folder while both are there, and uninstalling it brings the earlier
// one's back.
struct ConflictSide {
    InstallationKey other;
    QString otherName;
    QStringList files; // as the installation wrote them, relative to its folder, in its own order
};

struct InstallationConflicts {
    InstallationKey key;
    QList<ConflictSide> overwrites;    // earlier installations whose files this one covers, in install order
    QList<ConflictSide> overwrittenBy; // later installations that cover files of this one, in install order
    int sharedFiles = 0;               // its files that any other installation also writes
};

// What one installation wrote, as its manifest says.
struct WrittenFiles {
    InstallationKey key;
    QString name;
    qint64 sequence = 0; // install order within its folders' stack
    QString folder;      // the folder its files are relative to
    QStringList files;
};

// The conflicts among these installations; only installations that share a file are listed, in
// the order given.
QList<InstallationConflicts> findConflicts(const QList<WrittenFiles>& installations);

// The conflicts of a profile's installations that have a manifest (older records without one are
// left out: what they wrote is not known file by file). Reads the manifests on the manifest worker.
QCoro::Task<QList<InstallationConflicts>> profileConflicts(GameProfile profile);

} // namespace zentrova
