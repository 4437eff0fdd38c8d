#pragma once

#include "catalogues/thunderstore_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zentrova {

// What the server said identifies one version of a list, sent back to ask whether it changed.
struct ListValidators {
    QByteArray etag;         // the ETag header, as received
    QByteArray lastModified; // the Last-Modified header, as received

    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    bool operator==(const ListValidators&) const = default;
};

// The package lists kept between runs: one file per community in the per-user cache folder, the
// body exactly as the server sent it followed by a short trailer (community, validators, size of
// the body, and the pieces of the body with a checksum each). A piece starts at the beginning of
// the body or just past a comma between two packages, so that the pieces are read side by side
// on every core. A copy is written to a temporary file and renamed over the old one only once
// whole, so a reader sees the old copy or the new one, never a mix; when two programs write at
// once, the last rename wins and both copies are whole. A copy whose trailer, size, pieces or
// checksums do not hold is never read. (Copies from before the pieces carry one checksum of the
// whole body and are read in one go.)
class ThunderstoreListCache {
public:
    // Where the copies live. Empty (the default) means "thunderstore" in the platform's per-user
    // cache folder; tests point it at a folder of their own.
    static QString& folderOverride();
    static QString folder();
    static QString filePath(const QString& community);
    // The least size of a piece of a new copy; tests make it small.
    static qint64& pieceBytes();

    // The validators of the community's stored copy, when its trailer reads whole. Reads only the
    // end of the file: the body is checked when it is read.
    static std::optional<ListValidators> storedValidators(const QString& community);

    // The packages of the stored copy, read as the list reader reads a download. None when there
    // is no copy, it was stored with other validators than `expected` (another program replaced
    // it meanwhile), it is damaged, or it does not read as a list.
    static std::optional<QList<ThunderstoreMod>> read(const QString& community,
                                                      const ListValidators& expected);

    // A new copy, written as the body arrives. Nothing replaces the stored copy until commit();
    // a writer dropped without commit leaves no trace. Failures to write only mean no copy: they
    // never fail the list itself.
    class Writer {
    public:
        explicit Writer(QString community);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        void write(const char* data, qsizetype size);
        // What was written so far ends just past a comma between two packages: a new piece may
        // start here.
        void markCut();
        // Adds the trailer and puts the copy in place. False when nothing was stored.
        bool commit(const ListValidators& validators);

    private:
        struct State;
        std::unique_ptr<State> d;
    };
};

} // namespace zentrova
