#include "catalogues/thunderstore_list_cache.h"

#include "catalogues/thunderstore_list_reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>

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

// What the trailer of a stored copy says.
struct Trailer {
    ListValidators validators;
    qint64 bodySize = 0;
    QString checksum;
};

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
        out.checksum = QString::fromStdString(trailer.at("checksum").get<std::string>());
        out.bodySize = bodySize;
        if (out.validators.isEmpty()) {
            return std::nullopt;
        }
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

bool ThunderstoreListCache::readInto(const QString& community, const ListValidators& expected,
                                     ThunderstoreListReader& reader) {
    // One open file from the trailer to the last byte: a copy renamed into place meanwhile is not
    // mixed in.
    QFile file(filePath(community));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const std::optional<Trailer> trailer = readTrailer(file, community);
    if (!trailer || !(trailer->validators == expected) || !file.seek(0)) {
        return false;
    }
    BodyChecksum checksum;
    QByteArray piece(readPiece, Qt::Uninitialized);
    qint64 left = trailer->bodySize;
    while (left > 0) {
        const qint64 got = file.read(piece.data(), std::min<qint64>(left, piece.size()));
        if (got <= 0) {
            return false;
        }
        checksum.add(piece.constData(), got);
        if (!reader.feed(piece.constData(), got)) {
            return false;
        }
        left -= got;
    }
    return hex(checksum.value()) == trailer->checksum;
}

struct ThunderstoreListCache::Writer::State {
    QString community;
    std::unique_ptr<QSaveFile> file;
    BodyChecksum checksum;
    qint64 size = 0;
};

ThunderstoreListCache::Writer::Writer(QString community) : d(std::make_unique<State>()) {
    d->community = std::move(community);
    const QString path = filePath(d->community);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return;
    }
    d->file = std::make_unique<QSaveFile>(path);
    if (!d->file->open(QIODevice::WriteOnly)) {
        d->file.reset();
    }
}

ThunderstoreListCache::Writer::~Writer() = default; // an uncommitted QSaveFile removes its file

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

bool ThunderstoreListCache::Writer::commit(const ListValidators& validators) {
    if (!d->file || validators.isEmpty()) {
        d->file.reset();
        return false;
    }
    Json trailer;
    trailer["community"] = d->community.toStdString();
    // Header values are Latin-1 text; kept as such so that they go back byte for byte.
    trailer["etag"] = QString::fromLatin1(validators.etag).toStdString();
    trailer["lastModified"] = QString::fromLatin1(validators.lastModified).toStdString();
    trailer["size"] = d->size;
    trailer["checksum"] = hex(d->checksum.value()).toStdString();
    const QByteArray text = '\n' + QByteArray::fromStdString(trailer.dump()) + '\n';
    const QByteArray footer = footerMark + hex(quint64(text.size())).toLatin1() + '\n';
    bool stored = text.size() <= maxTrailerSize && d->file->write(text) == text.size() &&
                  d->file->write(footer) == footer.size() && d->file->commit();
    d->file.reset();
    return stored;
}

} // namespace zentrova
