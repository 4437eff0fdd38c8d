#include "game/pe_version_reader.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QStringList>
#include <QtEndian>

namespace zentrova {

namespace {

constexpr quint32 resourceTypeVersion = 16; // RT_VERSION
constexpr quint32 versionResourceId = 1;    // VS_VERSION_INFO
constexpr quint32 highBit = 0x80000000u;
// A VS_VERSIONINFO block states its length in 16 bits, so nothing beyond this is ever read.
constexpr quint32 maxVersionResource = 0xFFFF;

quint16 u16(const QByteArray& data, quint64 at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray& data, quint64 at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

bool fits(const QByteArray& data, quint64 at, quint64 length) {
    const auto size = static_cast<quint64>(data.size());
    return at <= size && length <= size - at;
}

constexpr quint64 align4(quint64 value) {
    return (value + 3) & ~quint64{3};
}

struct Section {
    quint32 virtualAddress = 0;
    quint32 virtualSize = 0;
    quint32 rawSize = 0;
    quint32 rawPointer = 0;
};

// The parts of a PE image needed to follow relative virtual addresses (RVAs) back into the file.
class PeImage {
public:
    explicit PeImage(QIODevice& device) : device(device), fileSize(static_cast<quint64>(device.size())) {}

    // Reads the headers; false when this is no PE image.
    bool open() {
        const auto dos = readFile(0, 64);
        if (!dos || dos->at(0) != 'M' || dos->at(1) != 'Z') {
            return false;
        }
        const quint64 peOffset = u32(*dos, 0x3C);
        const auto coff = readFile(peOffset, 24);
        if (!coff || !coff->startsWith(QByteArrayLiteral("PE\0\0"))) {
            return false;
        }
        const quint16 sectionCount = u16(*coff, 6);
        const quint16 optionalSize = u16(*coff, 20);
        const auto optional = readFile(peOffset + 24, optionalSize);
        if (!optional || optional->size() < 64) {
            return false;
        }
        quint64 countAt = 0;
        switch (u16(*optional, 0)) {
        case 0x10B:
            countAt = 92;
            break; // PE32
        case 0x20B:
            countAt = 108;
            break; // PE32+
        default:
            return false;
        }
        fileAlignment = u32(*optional, 36);
        headersSize = u32(*optional, 60);
        if (!fits(*optional, countAt, 4)) {
            return false;
        }
        const quint32 directoryCount = u32(*optional, countAt);
        const quint64 resourceEntryAt = countAt + 4 + 2 * 8; // the third data directory
        if (directoryCount < 3 || !fits(*optional, resourceEntryAt, 8)) {
            return false;
        }
        resourceRva = u32(*optional, resourceEntryAt);
        resourceSize = u32(*optional, resourceEntryAt + 4);

        const auto table = readFile(peOffset + 24 + optionalSize, quint64{sectionCount} * 40);
        if (!table) {
            return false;
        }
        sections.reserve(sectionCount);
        for (quint64 at = 0; at < quint64{sectionCount} * 40; at += 40) {
            Section s;
            s.virtualSize = u32(*table, at + 8);
            s.virtualAddress = u32(*table, at + 12);
            s.rawSize = u32(*table, at + 16);
            s.rawPointer = u32(*table, at + 20);
            // The loader reads a section from the sector boundary below its stated start.
            if (fileAlignment >= 0x200) {
                s.rawPointer &= ~quint32{0x1FF};
            }
            sections.append(s);
        }
        return true;
    }

    bool hasResources() const { return resourceRva != 0 && resourceSize != 0; }
    quint32 resourceBase() const { return resourceRva; }

    // Bytes [rva, rva + length) of the image as the loader would map them: the part a section
    // holds in the file is read from there, the rest of its virtual size reads as zeros.
    std::optional<QByteArray> readRva(quint64 rva, quint64 length) const {
        // The loader maps each section's virtual size. Some linkers understate it while the data
        // is in the file all the same, so the raw size counts too, but only where no section
        // claims the address by its virtual size (a raw size may run over the next section).
        for (const bool byVirtualSize : {true, false}) {
            for (const Section& s : sections) {
                const quint64 mapped = byVirtualSize ? (s.virtualSize != 0 ? s.virtualSize : s.rawSize)
                                                     : std::max(s.virtualSize, s.rawSize);
                if (rva < s.virtualAddress || rva >= quint64{s.virtualAddress} + mapped ||
                    length > mapped - (rva - s.virtualAddress)) {
                    continue;
                }
                return readSection(s, rva - s.virtualAddress, length);
            }
        }
        // Addresses below the first section lie in the headers, which are mapped as they are.
        if (rva < headersSize && length <= headersSize - rva) {
            return readFile(rva, length);
        }
        return std::nullopt;
    }

private:
    std::optional<QByteArray> readSection(const Section& s, quint64 inSection, quint64 length) const {
        const quint64 inFile = inSection < s.rawSize ? std::min<quint64>(length, s.rawSize - inSection) : 0;
        QByteArray bytes;
        if (inFile > 0) {
            auto read = readFile(quint64{s.rawPointer} + inSection, inFile);
            if (!read) {
                return std::nullopt;
            }
            bytes = std::move(*read);
        }
        bytes.append(static_cast<qsizetype>(length - inFile), '\0');
        return bytes;
    }

    std::optional<QByteArray> readFile(quint64 offset, quint64 length) const {
        if (offset > fileSize || length > fileSize - offset) {
            return std::nullopt;
        }
        if (!device.seek(static_cast<qint64>(offset))) {
            return std::nullopt;
        }
        QByteArray data = device.read(static_cast<qint64>(length));
        if (static_cast<quint64>(data.size()) != length) {
            return std::nullopt;
        }
        return data;
    }

    QIODevice& device;
    quint64 fileSize;
    quint32 fileAlignment = 0;
    quint32 headersSize = 0;
    quint32 resourceRva = 0;
    quint32 resourceSize = 0;
    QList<Section> sections;
};

struct DirectoryEntry {
    bool named = false; // identified by a string rather than a number
    quint32 id = 0;
    bool isDirectory = false;
    quint32 offset = 0; // from the start of the resource section
};

std::optional<QList<DirectoryEntry>> readDirectory(const PeImage& image, quint32 offset) {
    const auto header = image.readRva(quint64{image.resourceBase()} + offset, 16);
    if (!header) {
        return std::nullopt;
    }
    const quint64 count = quint64{u16(*header, 12)} + u16(*header, 14);
    const auto table = image.readRva(quint64{image.resourceBase()} + offset + 16, count * 8);
    if (!table) {
        return std::nullopt;
    }
    QList<DirectoryEntry> entries;
    entries.reserve(static_cast<qsizetype>(count));
    for (quint64 at = 0; at < count * 8; at += 8) {
        const quint32 name = u32(*table, at);
        const quint32 target = u32(*table, at + 4);
        entries.append({(name & highBit) != 0, name & ~highBit, (target & highBit) != 0, target & ~highBit});
    }
    return entries;
}

// The entry with the first of the preferred numeric ids that is present, else the first entry.
std::optional<DirectoryEntry> pick(const QList<DirectoryEntry>& entries,
                                   std::initializer_list<quint32> preferred) {
    for (const quint32 id : preferred) {
        for (const DirectoryEntry& e : entries) {
            if (!e.named && e.id == id) {
                return e;
            }
        }
    }
    if (entries.isEmpty()) {
        return std::nullopt;
    }
    return entries.first();
}

// The bytes of the RT_VERSION resource: type 16, name 1 (else the first name), then the neutral
// language, US English or English (else the first language), as Windows' resource lookup would.
std::optional<QByteArray> versionResource(const PeImage& image) {
    const auto types = readDirectory(image, 0);
    if (!types) {
        return std::nullopt;
    }
    std::optional<DirectoryEntry> type;
    for (const DirectoryEntry& e : *types) {
        if (!e.named && e.id == resourceTypeVersion) {
            type = e;
            break;
        }
    }
    if (!type || !type->isDirectory) {
        return std::nullopt;
    }
    const auto names = readDirectory(image, type->offset);
    if (!names) {
        return std::nullopt;
    }
    const auto name = pick(*names, {versionResourceId});
    if (!name || !name->isDirectory) {
        return std::nullopt;
    }
    const auto languages = readDirectory(image, name->offset);
    if (!languages) {
        return std::nullopt;
    }
    const auto language = pick(*languages, {0x0000, 0x0409, 0x0009});
    if (!language || language->isDirectory) {
        return std::nullopt;
    }
    const auto dataEntry = image.readRva(quint64{image.resourceBase()} + language->offset, 16);
    if (!dataEntry) {
        return std::nullopt;
    }
    // The data entry holds an RVA of its own, not an offset into the resource section.
    const quint32 dataRva = u32(*dataEntry, 0);
    const quint32 dataSize = std::min(u32(*dataEntry, 4), maxVersionResource);
    return image.readRva(dataRva, dataSize);
}

// One node of the VS_VERSIONINFO tree. Offsets are relative to the start of the resource, which
// is also what the format's 32-bit alignment is measured from.
struct Block {
    quint64 end = 0;
    QString key;
    quint64 valueStart = 0;
    quint64 valueBytes = 0;
    quint64 childrenStart = 0;
};

std::optional<Block> readBlock(const QByteArray& data, quint64 at, quint64 limit) {
    if (at + 6 > limit) {
        return std::nullopt;
    }
    const quint16 length = u16(data, at);
    if (length < 6) {
        return std::nullopt;
    }
    Block block;
    block.end = std::min<quint64>(at + length, limit);
    const quint16 valueLength = u16(data, at + 2);
    const quint16 type = u16(data, at + 4);
    quint64 keyEnd = at + 6;
    while (keyEnd + 2 <= block.end && u16(data, keyEnd) != 0) {
        keyEnd += 2;
    }
    if (keyEnd + 2 > block.end) {
        return std::nullopt; // the key runs past its block
    }
    block.key = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData() + at + 6),
                                   static_cast<qsizetype>((keyEnd - at - 6) / 2));
    block.valueStart = std::min(align4(keyEnd + 2), block.end);
    // Text values count their length in UTF-16 units, binary ones in bytes.
    block.valueBytes = type == 1 ? quint64{valueLength} * 2 : valueLength;
    block.childrenStart = std::min(align4(block.valueStart + block.valueBytes), block.end);
    return block;
}

QList<Block> children(const QByteArray& data, const Block& parent) {
    QList<Block> out;
    quint64 at = parent.childrenStart;
    while (auto child = readBlock(data, at, parent.end)) {
        out.append(*child);
        at = align4(child->end);
    }
    return out;
}

// A string value runs to its terminating zero or the end of its block, whatever its stated length
// says: Windows' own readers stop at the zero, and some resource compilers count bytes there.
QString stringValue(const QByteArray& data, const Block& block) {
    QString text;
    for (quint64 at = block.valueStart; at + 2 <= block.end; at += 2) {
        const char16_t unit = u16(data, at);
        if (unit == 0) {
            break;
        }
        text.append(QChar(unit));
    }
    return text;
}

struct StringTable {
    QString language;                // eight hex digits: language id then code page
    QHash<QString, QString> strings; // keys in lower case
};

std::optional<QString> versionFromResource(const QByteArray& data) {
    const auto root = readBlock(data, 0, static_cast<quint64>(data.size()));
    if (!root) {
        return std::nullopt;
    }
    QList<StringTable> tables;
    QStringList translations;
    for (const Block& info : children(data, *root)) {
        if (info.key.compare(QLatin1String("StringFileInfo"), Qt::CaseInsensitive) == 0) {
            for (const Block& table : children(data, info)) {
                StringTable t{table.key.toUpper(), {}};
                for (const Block& entry : children(data, table)) {
                    t.strings.insert(entry.key.toLower(), stringValue(data, entry));
                }
                tables.append(t);
            }
        } else if (info.key.compare(QLatin1String("VarFileInfo"), Qt::CaseInsensitive) == 0) {
            for (const Block& var : children(data, info)) {
                if (var.key.compare(QLatin1String("Translation"), Qt::CaseInsensitive) != 0) {
                    continue;
                }
                const quint64 end = std::min(var.valueStart + var.valueBytes, var.end);
                for (quint64 at = var.valueStart; at + 4 <= end; at += 4) {
                    translations.append(QStringLiteral("%1%2")
                                            .arg(u16(data, at), 4, 16, QChar(u'0'))
                                            .arg(u16(data, at + 2), 4, 16, QChar(u'0'))
                                            .toUpper());
                }
            }
        }
    }

    QStringList order = translations;
    order << QStringLiteral("040904B0") << QStringLiteral("040904E4") << QStringLiteral("04090000");
    QList<const StringTable*> ordered;
    for (const QString& language : order) {
        for (const StringTable& t : tables) {
            if (t.language == language && !ordered.contains(&t)) {
                ordered.append(&t);
            }
        }
    }
    for (const StringTable& t : tables) {
        if (!ordered.contains(&t)) {
            ordered.append(&t);
        }
    }
    for (const char* field : {"fileversion", "productversion"}) {
        for (const StringTable* t : ordered) {
            const QString value = t->strings.value(QLatin1String(field)).trimmed();
            if (!value.isEmpty()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> readPeVersion(QIODevice& device) {
    if (!device.isOpen() || device.isSequential()) {
        return std::nullopt;
    }
    PeImage image(device);
    if (!image.open() || !image.hasResources()) {
        return std::nullopt;
    }
    const auto resource = versionResource(image);
    if (!resource) {
        return std::nullopt;
    }
    return versionFromResource(*resource);
}

std::optional<QString> readPeVersionFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return readPeVersion(file);
}

} // namespace zentrova
