#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QSaveFile;

namespace zentrova {

class ThunderstoreListReader;

// What the server said identifies one version of a list, sent back to ask whether it changed.
struct ListValidators {
    QByteArray etag;         // the ETag header, as received
    QByteArray lastModified; // the Last-Modified header, as received

    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    bool operator==(const ListValidators&) const = default;
};

// The package lists kept between runs: one file per community in the per-user cache folder, the
// body exactly as the server sent it followed by a short trailer (community, validators, size and
// checksum of the body). A copy is written to a temporary file and renamed over the old one only
// once whole, so a reader sees the old copy or the new one, never a mix; when two programs write
// at once, the last rename wins and both copies are whole. A copy whose trailer, size or checksum
// does not hold is never read.
class ThunderstoreListCache {
public:
    // Where the copies live. Empty (the default) means "thunderstore" in the platform's per-user
    // cache folder; tests point it at a folder of their own.
    static QString& folderOverride();
    static QString folder();
    static QString filePath(const QString& community);

    // The validators of the community's stored copy, when its trailer reads whole. Reads only the
    // end of the file: the body is checked when it is read.
    static std::optional<ListValidators> storedValidators(const QString& community);

    // Feeds the stored copy into the reader, in pieces. False when there is no copy, it was stored
    // with other validators than `expected` (another program replaced it meanwhile), or it is
    // damaged; the reader's result must then not be used.
    static bool readInto(const QString& community, const ListValidators& expected,
                         ThunderstoreListReader& reader);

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
        // Adds the trailer and puts the copy in place. False when nothing was stored.
        bool commit(const ListValidators& validators);

    private:
        struct State;
        std::unique_ptr<State> d;
    };
};

} // namespace zentrova
