/*
 * Finds which installations write the same files and, for each one, which others it covers or is
 * covered by. findConflicts makes two passes. The first maps every target path, normalized by
 * fs::pathKey, to the indices of the installations that write it. The second walks each
 * installation's own files and sorts every other writer of a shared path into overwrites or
 * overwrittenBy by sequence, gathering the files per other installation in a Pairing. The Pairings
 * are then ordered by sequence and turned into ConflictSides. profileConflicts collects the
 * written files from each mod's manifest and feeds them to findConflicts.
 */
#include "install/conflicts.h"

#include "install/fs_helpers.h"
#include "install/install_manifest.h"
#include "install/installation_service.h"

#include <QDir>
#include <QHash>
#include <algorithm>

namespace zentrova {

namespace {

// One side's files towards one other installation, in the order the side wrote them.
struct Pairing {
    QHash<int, QStringList> files; // other installation's index -> files
    QList<int> order;              // other installations, first met first
};

// A QHash alone would lose the order in which other installations were met, so order records each
// one only on its first file, and later files go to the existing list.
void add(Pairing& pairing, int other, const QString& file) {
    auto found = pairing.files.find(other);
    if (found == pairing.files.end()) {
        pairing.order.append(other);
        pairing.files.insert(other, {file});
    } else {
        found->append(file);
    }
}

} // namespace

QList<InstallationConflicts> findConflicts(const QList<WrittenFiles>& installations) {
    // Every file by the place it lands in, as the file system compares places.
    QHash<QString, QList<int>> writers;
    for (int i = 0; i < installations.size(); ++i) {
        const WrittenFiles& install = installations[i];
        const QString base = QDir::cleanPath(QDir::fromNativeSeparators(install.folder));
        for (const QString& file : install.files) {
            QList<int>& list = writers[fs::pathKey(base + u'/' + file)];
            // Indices only grow, so checking last() is enough. An installation that lists one path
            // twice, or two spellings that fold to one key, is recorded once and never conflicts
            // with itself.
            if (list.isEmpty() || list.last() != i) {
                list.append(i);
            }
        }
    }
    const int count = static_cast<int>(installations.size());
    std::vector<Pairing> overwrites(count);
    std::vector<Pairing> overwrittenBy(count);
    std::vector<int> shared(count, 0);
    // Walk each installation's files in its own order, so that the lists read as it wrote them.
    for (int i = 0; i < count; ++i) {
        const WrittenFiles& install = installations[i];
        const QString base = QDir::cleanPath(QDir::fromNativeSeparators(install.folder));
        for (const QString& file : install.files) {
            const QList<int>& list = writers.value(fs::pathKey(base + u'/' + file));
            // A path with one writer is not shared. Each index appears at most once in a list, so
            // two entries always mean two distinct installations.
            if (list.size() < 2) {
                continue;
            }
            ++shared[i];
            for (int other : list) {
                if (other == i) {
                    continue;
                }
                // Example: i has sequence 5. Another writer with sequence 3 goes to overwrites[i],
                // and one with sequence 7 goes to overwrittenBy[i]. Equal sequences take the else
                // branch, on both sides.
                if (installations[other].sequence < install.sequence) {
                    add(overwrites[i], other, file);
                } else {
                    add(overwrittenBy[i], other, file);
                }
            }
        }
    }
    const auto sides = [&](const Pairing& pairing) {
        QList<int> order = pairing.order;
        // stable_sort keeps the first-met order among installations with equal sequence.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return installations[a].sequence < installations[b].sequence;
        });
        QList<ConflictSide> out;
        for (int other : order) {
            out.append({installations[other].key, installations[other].name, pairing.files.value(other)});
        }
        return out;
    };
    QList<InstallationConflicts> result;
    for (int i = 0; i < count; ++i) {
        // Installations without a shared file are left out, so the result can be shorter than the
        // input and its positions do not line up with it.
        if (shared[i] == 0) {
            continue;
        }
        result.append({installations[i].key, sides(overwrites[i]), sides(overwrittenBy[i]), shared[i]});
    }
    return result;
}

QCoro::Task<QList<InstallationConflicts>> profileConflicts(GameProfile profile) {
    // profile is captured by value, so the lambda holds its own copy wherever it runs.
    auto work = [profile] {
        QList<WrittenFiles> written;
        for (const InstalledMod& mod : profile.mods) {
            const std::optional<InstallationService::Located> located = InstallationService::locate(profile, mod);
            // A mod whose folder cannot be located, or whose manifest cannot be read, is skipped
            // and contributes no files.
            if (!located) {
                continue;
            }
            const std::optional<manifest::Manifest> m = manifest::read(located->manifestPath);
            if (!m) {
                continue;
            }
            written.append({mod.key(), mod.name, m->sequence, located->folder, m->files});
        }
        return findConflicts(written);
    };
    co_return co_await fs::runOnManifestWorker(std::move(work));
}

} // namespace zentrova
