#include "catalogues/thunderstore_list_cache.h"

#include "catalogues/thunderstore_list_reader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QTemporaryFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

namespace zentrova {

namespace {

using Json = nlohmann::ordered_json;

// The last bytes of every copy: "\nzentrova-list " and the trailer's length in 16 hex digits.
constexpr qsizetype footerSize = 32;
const QByteArray footerMark = QByteArrayLiteral("\nzentrova-list ");
constexpr qsizetype maxTrailerSize = 64 * 1024;
constexpr qsizetype readPiece = qsizetype(1) << 20;

// A checksum of the body against damage on disk, not against anyone's intent: four lanes of
// multiply-rotate over 8-byte words, fast enough to ride along with reading a list of hundreds
// of megabytes. Fed in pieces of any size.
class BodyChecksum {
public:
    void add(const char* data, qsizetype size) {
        m_total += quint64(size);
        if (m_pendingSize > 0) {
            const qsizetype take = std::min<qsizetype>(blockSize - m_pendingSize, size);
            std::memcpy(m_pending + m_pendingSize, data, size_t(take));
            m_pendingSize += take;
            data += take;
            size -= take;
            if (m_pendingSize < blockSize) {
                return;
            }
            block(m_pending);
            m_pendingSize = 0;
        }
        while (size >= blockSize) {
            block(data);
            data += blockSize;
            size -= blockSize;
        }
        std::memcpy(m_pending, data, size_t(size));
        m_pendingSize = size;
    }

    quint64 value() const {
        quint64 h = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12) +
                    std::rotl(m_lanes[3], 18);
        h ^= m_total * prime1;
        for (qsizetype i = 0; i < m_pendingSize; ++i) {
            h = std::rotl(h ^ (quint64(static_cast<unsigned char>(m_pending[i])) * prime5), 11) * prime1;
        }
        h ^= h >> 33;
        h *= prime2;
        h ^= h >> 29;
        h *= prime3;
        h ^= h >> 32;
        return h;
    }

private:
    static constexpr qsizetype blockSize = 32;
    static constexpr quint64 prime1 = 0x9E3779B185EBCA87ULL;
    static constexpr quint64 prime2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr quint64 prime3 = 0x165667B19E3779F9ULL;
    static constexpr quint64 prime5 = 0x27D4EB2F165667C5ULL;

    void block(const char* data) {
        for (int lane = 0; lane < 4; ++lane) {
            quint64 word;
            std::memcpy(&word, data + lane * 8, 8);
            m_lanes[lane] = std::rotl(m_lanes[lane] + word * prime2, 31) * prime1;
        }
    }

    quint64 m_lanes[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
    char m_pending[blockSize] = {};
    qsizetype m_pendingSize = 0;
    quint64 m_total = 0;
};

QString hex(quint64 value) {
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

// A stretch of the body with its own checksum: the whole body, or from its start or just past a
// comma between two packages to the next such place or the end.
struct Piece {
    qint64 offset = 0;
    qint64 end = 0;
    QString checksum;
};

// What the trailer of a stored copy says. The pieces cover the body from its first byte to its
// last, in order.
struct Trailer {
    ListValidators validators;
    qint64 bodySize = 0;
    QList<Piece> pieces;
};

// The pieces of a trailer, or none when they are not a list of [offset, checksum] pairs that
// starts at 0 and runs forward inside the body. An older copy's one checksum is one piece.
std::optional<QList<Piece>> readPieces(const Json& trailer, qint64 bodySize) {
    QList<Piece> pieces;
    if (const auto listed = trailer.find("pieces"); listed != trailer.end()) {
        for (const Json& pair : listed->get_ref<const Json::array_t&>()) {
            if (pair.size() != 2) {
                return std::nullopt;
            }
            pieces.append(
                Piece{pair.at(0).get<qint64>(), 0, QString::fromStdString(pair.at(1).get<std::string>())});
        }
    } else {
        pieces.append(Piece{0, bodySize, QString::fromStdString(trailer.at("checksum").get<std::string>())});
    }
    if (pieces.isEmpty() || pieces.first().offset != 0) {
        return std::nullopt;
    }
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        pieces[k].end = k + 1 < pieces.size() ? pieces[k + 1].offset : bodySize;
        if (pieces[k].end <= pieces[k].offset) {
            return std::nullopt;
        }
    }
    return pieces;
}

std::optional<Trailer> readTrailer(QFile& file, const QString& community) {
    const qint64 size = file.size();
    if (size < footerSize || !file.seek(size - footerSize)) {
        return std::nullopt;
    }
    const QByteArray footer = file.read(footerSize);
    if (footer.size() != footerSize || !footer.startsWith(footerMark) || !footer.endsWith('\n')) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 trailerSize = footer.mid(footerMark.size(), 16).toLongLong(&ok, 16);
    if (!ok || trailerSize <= 0 || trailerSize > maxTrailerSize || trailerSize > size - footerSize) {
        return std::nullopt;
    }
    const qint64 bodySize = size - footerSize - trailerSize;
    if (!file.seek(bodySize)) {
        return std::nullopt;
    }
    const QByteArray text = file.read(trailerSize);
    if (text.size() != trailerSize) {
        return std::nullopt;
    }
    try {
        const Json trailer = Json::parse(text.constBegin(), text.constEnd());
        Trailer out;
        if (QString::fromStdString(trailer.at("community").get<std::string>()) != community ||
            trailer.at("size").get<qint64>() != bodySize) {
            return std::nullopt;
        }
        out.validators.etag = QString::fromStdString(trailer.at("etag").get<std::string>()).toLatin1();
        out.validators.lastModified =
            QString::fromStdString(trailer.at("lastModified").get<std::string>()).toLatin1();
        out.bodySize = bodySize;
        std::optional<QList<Piece>> pieces = readPieces(trailer, bodySize);
        if (out.validators.isEmpty() || !pieces) {
            return std::nullopt;
        }
        out.pieces = std::move(*pieces);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QString& ThunderstoreListCache::folderOverride() {
    static QString shared;
    return shared;
}

QString ThunderstoreListCache::folder() {
    if (!folderOverride().isEmpty()) {
        return folderOverride();
    }
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/thunderstore");
}

QString ThunderstoreListCache::filePath(const QString& community) {
    // The identifier comes from the server: it is escaped so that it names one file and nothing
    // else, on every platform. Letter case may fold on some disks; the trailer tells copies apart.
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(community, {}, QByteArrayLiteral(".~")));
    if (name.size() > 100) {
        name = QString::fromLatin1(
            QCryptographicHash::hash(community.toUtf8(), QCryptographicHash::Sha1).toHex());
    }
    return folder() + QStringLiteral("/packages-") + name + QStringLiteral(".list");
}

std::optional<ListValidators> ThunderstoreListCache::storedValidators(const QString& community) {
    QFile file(filePath(community));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<Trailer> trailer = readTrailer(file, community);
    if (!trailer) {
        return std::nullopt;
    }
    return trailer->validators;
}

namespace {

// Reads the pieces of a stored copy side by side, each through a list reader of its own, and
// joins their packages in the body's order. Each piece reads as the elements between two of
// the list's commas: "[" and "]" are put around it, the comma after it is checked and left out.
// A piece that does not read, or whose checksum does not hold, loses the whole list.
class PieceReading {
public:
    PieceReading(QFile& file, const Trailer& trailer, const QString& community)
        : file(file), pieces(trailer.pieces), community(community), results(size_t(pieces.size())) {}

    std::optional<QList<ThunderstoreMod>> run() {
        const int helpers =
            std::min<int>(int(pieces.size()), std::max(1, QThreadPool::globalInstance()->maxThreadCount())) -
            1;
        std::vector<QFuture<void>> running;
        for (int h = 0; h < helpers; ++h) {
            running.push_back(QtConcurrent::run([this] { work(); }));
        }
        work();
        for (QFuture<void>& helper : running) {
            helper.waitForFinished();
        }
        if (failed) {
            return std::nullopt;
        }
        qsizetype count = 0;
        for (const QList<ThunderstoreMod>& part : results) {
            count += part.size();
        }
        QList<ThunderstoreMod> mods;
        mods.reserve(count);
        for (QList<ThunderstoreMod>& part : results) {
            std::move(part.begin(), part.end(), std::back_inserter(mods));
            part = {};
        }
        return mods;
    }

private:
    void work() {
        QByteArray buffer(readPiece, Qt::Uninitialized);
        // One reader per thread: its parser's memory is grown once, not once per piece.
        ThunderstoreListReader reader(community);
        for (int k = next++; k < pieces.size() && !failed; k = next++) {
            reader.reset();
            if (!readOne(k, buffer, reader)) {
                failed = true;
            }
        }
    }

    bool readOne(int k, QByteArray& buffer, ThunderstoreListReader& reader) {
        const Piece& piece = pieces[k];
        const bool first = k == 0;
        const bool last = k + 1 == pieces.size();
        if (!first && !reader.feed("[", 1)) {
            return false;
        }
        BodyChecksum checksum;
        const qint64 elementsEnd = last ? piece.end : piece.end - 1;
        for (qint64 at = piece.offset; at < piece.end;) {
            const qint64 want = std::min<qint64>(buffer.size(), piece.end - at);
            qint64 got = 0;
            {
                // One open file for every piece: a copy renamed into place meanwhile is not mixed in.
                const QMutexLocker locker(&fileLock);
                got = file.seek(at) ? file.read(buffer.data(), want) : -1;
            }
            if (got != want) {
                return false;
            }
            checksum.add(buffer.constData(), got);
            const qint64 elements = std::min(got, elementsEnd - at);
            if (elements > 0 && !reader.feed(buffer.constData(), elements)) {
                return false;
            }
            at += got;
            if (at == piece.end && !last && buffer.at(got - 1) != ',') {
                return false;
            }
        }
        if (!last && !reader.feed("]", 1)) {
            return false;
        }
        if (hex(checksum.value()) != piece.checksum) {
            return false;
        }
        std::optional<QList<ThunderstoreMod>> mods = reader.finish();
        if (!mods) {
            return false;
        }
        results[size_t(k)] = std::move(*mods);
        return true;
    }

    QFile& file;
    QMutex fileLock;
    const QList<Piece>& pieces;
    const QString& community;
    std::vector<QList<ThunderstoreMod>> results;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
};

} // namespace

std::optional<QList<ThunderstoreMod>> ThunderstoreListCache::read(const QString& community,
                                                                  const ListValidators& expected) {
    QFile file(filePath(community));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<Trailer> trailer = readTrailer(file, community);
    if (!trailer || !(trailer->validators == expected)) {
        return std::nullopt;
    }
    return PieceReading(file, *trailer, community).run();
}

qint64& ThunderstoreListCache::pieceBytes() {
    static qint64 shared = qint64(8) << 20;
    return shared;
}

namespace {

// New copies of `path` that a program ended during a download left behind (a large community's
// is some 300 MB). One that another program is still writing changes every few seconds (its
// download fails after 20 s of silence), so only those untouched for ten minutes go.
void removeAbandonedCopies(const QString& path) {
    const QFileInfo copy(path);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-10 * 60);
    const QFileInfoList found = QDir(copy.path()).entryInfoList(
        {copy.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& left : found) {
        if (left.lastModified() < before) {
            QFile::remove(left.filePath());
        }
    }
}

} // namespace

struct ThunderstoreListCache::Writer::State {
    QString community;
    QString path;
    // Not a QSaveFile: its commit waits until the whole copy is on the disk (about 200 ms for a
    // large community's list, on the user's wait for the list). A copy is only a cache, and one
    // torn by a power cut fails its size or checksums and is never read; the rename still puts
    // a whole copy in place at once.
    std::unique_ptr<QTemporaryFile> file;
    QList<std::pair<qint64, quint64>> pieces; // offset and checksum of each finished piece
    qint64 pieceStart = 0;
    BodyChecksum checksum; // of the piece being written
    qint64 size = 0;
};

ThunderstoreListCache::Writer::Writer(QString community) : d(std::make_unique<State>()) {
    d->community = std::move(community);
    const QString path = filePath(d->community);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return;
    }
    d->path = path;
    removeAbandonedCopies(path);
    d->file = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX"));
    if (!d->file->open()) {
        d->file.reset();
    }
}

ThunderstoreListCache::Writer::~Writer() = default; // an uncommitted temporary file removes itself

void ThunderstoreListCache::Writer::write(const char* data, qsizetype size) {
    if (!d->file) {
        return;
    }
    if (d->file->write(data, size) != size) {
        d->file.reset();
        return;
    }
    d->checksum.add(data, size);
    d->size += size;
}

void ThunderstoreListCache::Writer::markCut() {
    if (d->size - d->pieceStart < pieceBytes()) {
        return;
    }
    d->pieces.append({d->pieceStart, d->checksum.value()});
    d->pieceStart = d->size;
    d->checksum = BodyChecksum();
}

bool ThunderstoreListCache::Writer::commit(const ListValidators& validators) {
    if (!d->file || validators.isEmpty() || d->size == 0) {
        d->file.reset();
        return false;
    }
    Json trailer;
    trailer["community"] = d->community.toStdString();
    // Header values are Latin-1 text; kept as such so that they go back byte for byte.
    trailer["etag"] = QString::fromLatin1(validators.etag).toStdString();
    trailer["lastModified"] = QString::fromLatin1(validators.lastModified).toStdString();
    trailer["size"] = d->size;
    d->pieces.append({d->pieceStart, d->checksum.value()});
    Json pieces = Json::array();
    for (const auto& [offset, checksum] : d->pieces) {
        pieces.push_back(Json::array({offset, hex(checksum).toStdString()}));
    }
    trailer["pieces"] = std::move(pieces);
    const QByteArray text = '\n' + QByteArray::fromStdString(trailer.dump()) + '\n';
    const QByteArray footer = footerMark + hex(quint64(text.size())).toLatin1() + '\n';
    const bool written = text.size() <= maxTrailerSize && d->file->write(text) == text.size() &&
                         d->file->write(footer) == footer.size() && d->file->flush();
    if (!written) {
        d->file.reset();
        return false;
    }
    d->file->close();
    // Replaces an older copy in one step on every platform (QFile::rename would refuse it).
    std::error_code failed;
    std::filesystem::rename(std::filesystem::path(d->file->fileName().toStdWString()),
                            std::filesystem::path(d->path.toStdWString()), failed);
    if (failed) {
        d->file.reset();
        return false;
    }
    d->file->setAutoRemove(false);
    d->file.reset();
    return true;
}

} // namespace zentrova
