/*
 * Checks the PE version reader against real Windows executables and against small images built in
 * memory. A VersionSpec is turned into VS_VERSIONINFO bytes by versionResource, buildPe wraps
 * those bytes in a one-section image, and readBytes feeds the image to readPeVersion through a
 * QBuffer. BuiltPe records where each header and resource structure sits, so tests can truncate
 * the image or overwrite single fields and check that the reader gives no version instead of
 * failing. Real files go through readPeVersionFile and readExeVersion.
 */
#include "game/game_version_reader.h"
#include "game/pe_version_reader.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace zentrova;

namespace {

using Strings = QList<QPair<QString, QString>>;

// One StringFileInfo table. The language text becomes the block key exactly as given, so a key
// such as "040C04B0" reaches the reader in upper case.
struct StringTableSpec {
    QString language; // as written in the file, e.g. "040904b0"
    Strings strings;
};

// Tables become a StringFileInfo node and translations a VarFileInfo node. varFileInfoFirst writes
// VarFileInfo before StringFileInfo instead of after it.
struct VersionSpec {
    QList<StringTableSpec> tables;
    QList<QPair<quint16, quint16>> translations; // VarFileInfo\Translation; none written when empty
    bool varFileInfoFirst = false;
};

// Overwrites bytes in place without growing the array, so the caller must already have room at
// at+2 (or at+4 for put32).
void put16(QByteArray& b, qsizetype at, quint16 v) {
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray& b, qsizetype at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
}

// Alignment is counted from the start of this array. It matches resource alignment only because
// every block is built from offset 0 and is itself placed on a 4-byte boundary.
void pad4(QByteArray& b) {
    while (b.size() % 4 != 0) {
        b.append('\0');
    }
}

// Copies QString's UTF-16 code units in host byte order and appends a two-byte terminator, so "ab"
// gives 6 bytes.
QByteArray utf16z(const QString& text) {
    QByteArray out(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    out.append(2, '\0');
    return out;
}

// One VS_VERSIONINFO node laid out as resource compilers do: header, key, padding, value,
// padding, children each starting on a 32-bit boundary of the resource.
QByteArray block(const QString& key, const QByteArray& value, quint16 valueLength, quint16 type,
                 const QList<QByteArray>& children = {}) {
    // Reserves wLength, wValueLength and wType. They are filled in last, because the total length
    // is known only after the children are appended.
    QByteArray b(6, '\0');
    b += utf16z(key);
    // Nodes without a value (StringFileInfo, tables) get no padding after the key. A string whose
    // value is empty still has its 2-byte terminator, so it is padded.
    if (!value.isEmpty()) {
        pad4(b);
        b += value;
    }
    for (const QByteArray& child : children) {
        pad4(b);
        b += child;
    }
    // The length covers the header, the key, the value and the padding between children, but no
    // padding after the last child. For "Translation" with one pair: 6 + 24 = 30, padded to 32,
    // plus 4 gives 36.
    put16(b, 0, static_cast<quint16>(b.size()));
    put16(b, 2, valueLength);
    put16(b, 4, type);
    return b;
}

QByteArray versionResource(const VersionSpec& spec) {
    QList<QByteArray> tables;
    for (const StringTableSpec& t : spec.tables) {
        QList<QByteArray> strings;
        for (const auto& [name, value] : t.strings) {
            // For text values wValueLength counts UTF-16 characters including the terminator, so
            // "1.0" gives 4. Type 1 marks text.
            strings << block(name, utf16z(value), static_cast<quint16>(value.size() + 1), 1);
        }
        tables << block(t.language, {}, 0, 1, strings);
    }
    QList<QByteArray> children;
    if (!tables.isEmpty()) {
        children << block(QStringLiteral("StringFileInfo"), {}, 0, 1, tables);
    }
    if (!spec.translations.isEmpty()) {
        // Each pair takes 4 bytes, language first and then code page. {0x0409, 0x04B0} is written
        // as 09 04 B0 04.
        QByteArray pairs(spec.translations.size() * 4, '\0');
        for (qsizetype i = 0; i < spec.translations.size(); ++i) {
            put16(pairs, i * 4, spec.translations[i].first);
            put16(pairs, i * 4 + 2, spec.translations[i].second);
        }
        // A binary node (type 0), whose value length is counted in bytes rather than characters.
        const QByteArray var =
            block(QStringLiteral("Translation"), pairs, static_cast<quint16>(pairs.size()), 0);
        const QByteArray varFileInfo = block(QStringLiteral("VarFileInfo"), {}, 0, 1, {var});
        if (spec.varFileInfoFirst) {
            children.prepend(varFileInfo);
        } else {
            children << varFileInfo;
        }
    }
    // Only the signature and the structure version of the fixed part are set. Every other field
    // stays zero.
    QByteArray fixed(52, '\0');
    put32(fixed, 0, 0xFEEF04BD);
    put32(fixed, 4, 0x00010000);
    // The root's header plus its 15-character key take 38 bytes, padded to 40. The 52-byte fixed
    // part then ends at 92, where the first child starts; hostileImages relies on that offset.
    return block(QStringLiteral("VS_VERSION_INFO"), fixed, 52, 0, children);
}

// A single 040904b0 table whose translation names that table. ProductVersion is fixed at "9.9" so
// rows can detect when the reader falls back to it.
VersionSpec simpleSpec(const QString& fileVersion) {
    return {{{QStringLiteral("040904b0"),
              {{QStringLiteral("CompanyName"), QStringLiteral("Zentrova QA")},
               {QStringLiteral("FileVersion"), fileVersion},
               {QStringLiteral("ProductVersion"), QStringLiteral("9.9")}}}},
            {{0x0409, 0x04B0}}};
}

// A minimal image with one section, .rsrc, holding a resource tree type -> name -> language ->
// data. The offsets of each structure are kept so tests can damage them on purpose.
struct BuiltPe {
    QByteArray bytes;
    // File offset of the optional header. The COFF file header occupies the 20 bytes just before
    // it.
    qsizetype optionalHeader = 0;
    qsizetype sectionHeader = 0;
    qsizetype resources = 0; // file offset of the resource section (RVA 0x1000)
    qsizetype typeEntry = 0; // the level-1 directory entry
    qsizetype nameEntry = 0;
    // Level-3 directory entry. Its second field points at the data entry, and the missing high bit
    // marks that entry as a leaf.
    qsizetype languageEntry = 0;
    // Data entry whose first field is the data's RVA and whose second is its size in bytes.
    qsizetype dataEntry = 0;
    qsizetype versionData = 0; // file offset of the VS_VERSIONINFO block
    // One past the last byte of the version data. A prefix shorter than this lacks part of the
    // resource.
    qsizetype versionEnd = 0;
};

// Virtual address of the only section. RVAs inside the tree are built from it; the version data,
// for example, lies at 0x1000 + 0x58.
constexpr quint32 resourceRva = 0x1000;

// Lays out a 0x200-byte header area (DOS header, PE signature at 0x80, COFF and optional headers,
// one section header), followed by the raw .rsrc section. resourceType 16 is the version resource
// type. withResourceDirectory false leaves data directory slot 2 zeroed while still writing the
// section.
BuiltPe buildPe(bool pe32Plus, const QByteArray& resourceData, quint32 resourceType = 16,
                bool withResourceDirectory = true) {
    BuiltPe pe;
    QByteArray& b = pe.bytes;
    // The header area fills 0x200 bytes to match SizeOfHeaders and the section's raw data pointer,
    // so the section begins at file offset 0x200.
    b.fill('\0', 0x200);
    b[0] = 'M';
    b[1] = 'Z';
    const qsizetype peAt = 0x80;
    // e_lfanew, the DOS header field at 0x3C, gives the offset of the PE signature.
    put32(b, 0x3C, peAt);
    b.replace(peAt, 4, QByteArray("PE\0\0", 4));
    // Both sizes hold 16 data directories of 8 bytes each: 96 + 128 = 224 for PE32 and 112 + 128 =
    // 240 for PE32+.
    const quint16 optionalSize = pe32Plus ? 240 : 224;
    put16(b, peAt + 4, pe32Plus ? 0x8664 : 0x014C);
    put16(b, peAt + 6, 1);
    put16(b, peAt + 20, optionalSize);
    put16(b, peAt + 22, 0x0102);
    pe.optionalHeader = peAt + 24;
    const qsizetype o = pe.optionalHeader;
    put16(b, o, pe32Plus ? 0x20B : 0x10B);
    put32(b, o + 32, 0x1000); // section alignment
    put32(b, o + 36, 0x200);  // file alignment
    put32(b, o + 56, 0x3000); // size of image
    put32(b, o + 60, 0x200);  // size of headers
    // The data directories begin 96 or 112 bytes into the optional header. The field just before
    // them is NumberOfRvaAndSizes, set here to 16.
    const qsizetype directories = o + (pe32Plus ? 112 : 96);
    put32(b, directories - 4, 16);

    // The tree occupies 0x58 bytes: the root directory at 0 with its entry at 0x10, the name
    // directory at 0x18, the language directory at 0x30, then the data entry at 0x48 and the data
    // at 0x58. The ID-entry count sits at +0x0E of each directory, and the high bit of an entry's
    // offset marks a subdirectory.
    QByteArray rsrc(0x58, '\0');
    put16(rsrc, 0x0E, 1);
    put32(rsrc, 0x10, resourceType);
    put32(rsrc, 0x14, 0x80000018);
    put16(rsrc, 0x18 + 0x0E, 1);
    put32(rsrc, 0x28, 1);
    put32(rsrc, 0x2C, 0x80000030);
    put16(rsrc, 0x30 + 0x0E, 1);
    put32(rsrc, 0x40, 0x0409);
    put32(rsrc, 0x44, 0x48);
    // Unlike the directory offsets, the data entry holds an RVA, not an offset within the section:
    // 0x1000 + 0x58.
    put32(rsrc, 0x48, resourceRva + 0x58);
    put32(rsrc, 0x4C, static_cast<quint32>(resourceData.size()));
    rsrc += resourceData;
    // The size is taken before padding, so the virtual size and the directory size cover only real
    // bytes. The raw size is measured after rounding up to the 0x200 file alignment.
    const auto rsrcSize = static_cast<quint32>(rsrc.size());
    pad4(rsrc);
    while (rsrc.size() % 0x200 != 0) {
        rsrc.append('\0');
    }
    if (withResourceDirectory) {
        put32(b, directories + 16, resourceRva);
        put32(b, directories + 20, rsrcSize);
    }

    // The section table starts immediately after the optional header, whose size was declared
    // above.
    pe.sectionHeader = o + optionalSize;
    b.replace(pe.sectionHeader, 8, QByteArray(".rsrc\0\0\0", 8));
    put32(b, pe.sectionHeader + 8, rsrcSize);
    put32(b, pe.sectionHeader + 12, resourceRva);
    put32(b, pe.sectionHeader + 16, static_cast<quint32>(rsrc.size()));
    put32(b, pe.sectionHeader + 20, 0x200);
    put32(b, pe.sectionHeader + 36, 0x40000040);

    // At this point b is exactly 0x200 bytes, so each resource offset is 0x200 plus its offset
    // within the tree.
    pe.resources = b.size();
    pe.typeEntry = pe.resources + 0x10;
    pe.nameEntry = pe.resources + 0x28;
    pe.languageEntry = pe.resources + 0x40;
    pe.dataEntry = pe.resources + 0x48;
    pe.versionData = pe.resources + 0x58;
    pe.versionEnd = pe.versionData + resourceData.size();
    b += rsrc;
    return pe;
}

// The buffer lets the reader work on a QIODevice without any file on disk.
std::optional<QString> readBytes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readPeVersion(buffer);
}

QString peFixture(const QString& name) {
    return QStringLiteral(ZENTROVA_TEST_DATA_DIR "/game/pe/") + name;
}

} // namespace

// Data-driven Qt tests: each _data slot adds rows, and the matching slot fetches them by column
// name.
class TestPeVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Executables built by others, for Windows, read as shipped (see tests/data/game/pe/README.md).
    void readsRealExecutables_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("PE32+ native, node-notifier 10.0.1")
            << QStringLiteral("notifu64.exe") << QStringLiteral("1.7");
        QTest::newRow("PE32 .NET, neutral language, node-windows 0.1.14")
            << QStringLiteral("winsw.exe") << QStringLiteral("1.17.0.0");
        QTest::newRow("resources but no version, Debian nsis-common 3.08")
            << QStringLiteral("nsis-default-ui.exe") << QString();
    }
    void readsRealExecutables() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QVERIFY(QFileInfo::exists(peFixture(file)));
        // value_or(QString()) maps "no version" to an empty string, so one string column covers
        // both outcomes. A version that is itself empty would look the same;
        // randomDamageNeverCrashes checks for that separately.
        QCOMPARE(readPeVersionFile(peFixture(file)).value_or(QString()), expected);
    }

    void choosesTheVersionString_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QString>("expected");

        // The rows encode the precedence the reader must follow: a trimmed FileVersion, then
        // ProductVersion when FileVersion is blank, with the table chosen by translation, then US
        // English, then the first table.
        QTest::newRow("PE32") << false << versionResource(simpleSpec(QStringLiteral("1.2.3.4")))
                              << QStringLiteral("1.2.3.4");
        QTest::newRow("PE32+") << true << versionResource(simpleSpec(QStringLiteral("4.27.2.0")))
                               << QStringLiteral("4.27.2.0");
        QTest::newRow("trimmed") << false << versionResource(simpleSpec(QStringLiteral(" \t2.0 build 7  ")))
                                 << QStringLiteral("2.0 build 7");
        QTest::newRow("UTF-16 text") << true << versionResource(simpleSpec(QStringLiteral("1.0 β – ñ")))
                                     << QStringLiteral("1.0 β – ñ");
        QTest::newRow("blank file version gives the product version")
            << false << versionResource(simpleSpec(QStringLiteral("   "))) << QStringLiteral("9.9");

        // Has no translations, so the only table is the one chosen.
        VersionSpec productOnly{
            {{QStringLiteral("040904b0"), {{QStringLiteral("ProductVersion"), QStringLiteral("3.1")}}}}, {}};
        QTest::newRow("only a product version")
            << true << versionResource(productOnly) << QStringLiteral("3.1");

        const StringTableSpec portuguese{QStringLiteral("041604b0"),
                                         {{QStringLiteral("FileVersion"), QStringLiteral("pt")}}};
        // The key is written in upper case while the translation pair is numeric, so matching must
        // ignore case.
        const StringTableSpec french{QStringLiteral("040C04B0"),
                                     {{QStringLiteral("FileVersion"), QStringLiteral("fr")}}};
        const StringTableSpec english{QStringLiteral("040904b0"),
                                      {{QStringLiteral("FileVersion"), QStringLiteral("en")}}};
        const StringTableSpec german{QStringLiteral("040704e4"),
                                     {{QStringLiteral("FileVersion"), QStringLiteral("de")}}};
        QTest::newRow("the translation picks the table")
            << false << versionResource({{portuguese, english, french}, {{0x040C, 0x04B0}}})
            << QStringLiteral("fr");
        QTest::newRow("translation written after the strings, key in another case")
            << true << versionResource({{english, german}, {{0x0407, 0x04E4}}, true}) << QStringLiteral("de");
        QTest::newRow("US English without a translation")
            << false << versionResource({{portuguese, english}, {}}) << QStringLiteral("en");
        QTest::newRow("a translation naming no table falls back to US English")
            << false << versionResource({{portuguese, english}, {{0x0C0A, 0x04B0}}}) << QStringLiteral("en");
        QTest::newRow("otherwise the first table")
            << false << versionResource({{portuguese, german}, {}}) << QStringLiteral("pt");

        const StringTableSpec productGerman{
            QStringLiteral("040704b0"), {{QStringLiteral("ProductVersion"), QStringLiteral("de-product")}}};
        // The translation names a German table holding only ProductVersion, yet the expected
        // result is the English FileVersion.
        QTest::newRow("a file version anywhere beats the product version")
            << false << versionResource({{productGerman, english}, {{0x0407, 0x04B0}}})
            << QStringLiteral("en");

        // An empty table list writes no StringFileInfo node at all, leaving only VarFileInfo.
        QTest::newRow("no string table") << false << versionResource({{}, {{0x0409, 0x04B0}}}) << QString();
        QTest::newRow("an empty string table")
            << false << versionResource({{{QStringLiteral("040904b0"), {}}}, {}}) << QString();
    }
    void choosesTheVersionString() {
        QFETCH(bool, pe32Plus);
        QFETCH(QByteArray, resource);
        QFETCH(QString, expected);
        QCOMPARE(readBytes(buildPe(pe32Plus, resource).bytes).value_or(QString()), expected);
    }

    void sectionsAreMappedByTheirVirtualSize() {
        // A section listed before the resources whose raw size runs past the start of the next
        // section: the resources still belong to the section whose virtual size maps them.
        BuiltPe pe = buildPe(true, versionResource(simpleSpec(QStringLiteral("3.2.1"))));
        // .text maps virtual 0x800 to 0x900, but its raw size would cover 0x800 to 0x1800, which
        // includes 0x1000. Both headers still fit in the header area: the table starts at 0x98 +
        // 240 = 0x188 and ends at 0x1D8, before 0x200.
        QByteArray& b = pe.bytes;
        const QByteArray resourceHeader = b.mid(pe.sectionHeader, 40);
        QByteArray text(40, '\0');
        text.replace(0, 8, QByteArray(".text\0\0\0", 8));
        put32(text, 8, 0x100);   // virtual size
        put32(text, 12, 0x800);  // virtual address
        put32(text, 16, 0x1000); // raw size, reaching over the resources' addresses
        put32(text, 20, 0x200);
        b.replace(pe.sectionHeader, 40, text);
        b.replace(pe.sectionHeader + 40, 40, resourceHeader);
        // NumberOfSections, 2 bytes into the COFF header, rises to 2 so the moved .rsrc header is
        // read.
        put16(b, pe.optionalHeader - 20 + 2, 2);
        QCOMPARE(readBytes(b).value_or(QString()), QStringLiteral("3.2.1"));
    }

    // These rows expect nullopt itself, not merely an empty string.
    void givesNoneForFilesWithoutAVersion_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray resource = versionResource(simpleSpec(QStringLiteral("1.0")));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("MZ is not enough to make a Windows program\n");
        // 64 bytes keep e_lfanew, but it points at 0x80, which is past the end.
        QTest::newRow("DOS header only") << buildPe(false, resource).bytes.left(64);
        QTest::newRow("no resource directory") << buildPe(true, resource, 16, false).bytes;
        // The tree's only type is 24 rather than 16, so no version resource exists.
        QTest::newRow("resources of another type") << buildPe(true, resource, 24).bytes;
        QByteArray elf = buildPe(false, resource).bytes;
        // The literal is split because a hex escape absorbs any following hex digits, and "\x7fE"
        // would read as one escape.
        elf.replace(0, 4,
                    "\x7f"
                    "ELF");
        QTest::newRow("other magic") << elf;
    }
    void givesNoneForFilesWithoutAVersion() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(readBytes(bytes), std::nullopt);
    }

    void givesNoneForThisTestProgram() {
        // An ELF executable: a real file that is not a PE image at all.
        QCOMPARE(readPeVersionFile(QCoreApplication::applicationFilePath()), std::nullopt);
    }

    // Tries every prefix of both image kinds. Anything shorter than versionEnd must give no
    // version, and anything at least that long must give the full version.
    void truncatedImagesGiveNone() {
        for (const bool pe32Plus : {false, true}) {
            const BuiltPe pe = buildPe(pe32Plus, versionResource(simpleSpec(QStringLiteral("5.6.7"))));
            for (qsizetype length = 0; length < pe.bytes.size(); ++length) {
                const auto version = readBytes(pe.bytes.left(length));
                if (length < pe.versionEnd) {
                    QVERIFY2(!version, qPrintable(QStringLiteral("cut at %1 gave %2")
                                                      .arg(length)
                                                      .arg(version.value_or(QString()))));
                } else {
                    // Only the section's padding is missing: everything the version needs is there.
                    QCOMPARE(version.value_or(QString()), QStringLiteral("5.6.7"));
                }
            }
        }
    }

    void truncatedRealExecutableGivesNone() {
        QFile file(peFixture(QStringLiteral("notifu64.exe")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Its version resource occupies bytes 0x47760 to 293900 (an independent PE parser's view).
        const qsizetype versionEnd = 293900;
        QList<qsizetype> cuts{versionEnd - 1, versionEnd, bytes.size()};
        // Stepping by 97 keeps the run short while still cutting at many unaligned points. The
        // exact boundary and the whole file are added separately.
        for (qsizetype length = 0; length < bytes.size(); length += 97) {
            cuts << length;
        }
        for (const qsizetype length : cuts) {
            const auto version = readBytes(bytes.left(length));
            QCOMPARE(version.value_or(QString()), length < versionEnd ? QString() : QStringLiteral("1.7"));
        }
    }

    void hostileImages_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // empty: none

        const QByteArray resource = versionResource(simpleSpec(QStringLiteral("1.0")));
        const BuiltPe pe = buildPe(true, resource);
        // Each lambda copies the valid image and patches one field, so every row has exactly one
        // fault.
        const auto patched32 = [&](qsizetype at, quint32 value) {
            QByteArray b = pe.bytes;
            put32(b, at, value);
            return b;
        };
        const auto patched16 = [&](qsizetype at, quint16 value) {
            QByteArray b = pe.bytes;
            put16(b, at, value);
            return b;
        };
        const qsizetype coff = pe.optionalHeader - 20;
        // Valid only for the PE32+ image built above: the directories start at 112, and the
        // resource entry is the third, 16 bytes in.
        const qsizetype resourceDirectory = pe.optionalHeader + 112 + 16;

        QTest::newRow("PE header offset past the end") << patched32(0x3C, 0xFFFFFFF0) << QString();
        QTest::newRow("PE header offset with the sign bit") << patched32(0x3C, 0x80000000) << QString();
        QTest::newRow("65535 sections") << patched16(coff + 2, 0xFFFF) << QString();
        QTest::newRow("optional header larger than the file") << patched16(coff + 16, 0xFFFF) << QString();
        // 100 bytes cannot hold the 112-byte fixed part, let alone the directories.
        QTest::newRow("optional header too small for its directories")
            << patched16(coff + 16, 100) << QString();
        QTest::newRow("unknown optional header magic") << patched16(pe.optionalHeader, 0x0107) << QString();
        // NumberOfRvaAndSizes sits 108 bytes in. With 2, directory index 2 (the resources) is not
        // listed.
        QTest::newRow("two data directories") << patched32(pe.optionalHeader + 108, 2) << QString();
        QTest::newRow("resource RVA outside every section")
            << patched32(resourceDirectory, 0x7FFFFFF0) << QString();
        QTest::newRow("section data past the end of the file")
            << patched32(pe.sectionHeader + 20, 0x7FFFFE00) << QString();
        QTest::newRow("huge directory entry counts") << patched32(pe.resources + 12, 0xFFFFFFFF) << QString();
        // Offset 0 with the subdirectory bit points back at the root, and 0x80000018 makes the
        // name directory point at itself.
        QTest::newRow("type directory loops to the root")
            << patched32(pe.typeEntry + 4, 0x80000000) << QString();
        QTest::newRow("name directory loops to itself")
            << patched32(pe.nameEntry + 4, 0x80000018) << QString();
        QTest::newRow("language entry is a directory")
            << patched32(pe.languageEntry + 4, 0x80000000) << QString();
        QTest::newRow("subdirectory offset past the end")
            << patched32(pe.typeEntry + 4, 0xFFFFFFFF) << QString();
        QTest::newRow("data RVA past the end") << patched32(pe.dataEntry, 0xFFFFFFF0) << QString();
        QTest::newRow("data size 4 GiB") << patched32(pe.dataEntry + 4, 0xFFFFFFFF) << QString();
        QTest::newRow("root block of length zero") << patched16(pe.versionData, 0) << QString();
        // 20 bytes end inside the key, which with its terminator spans bytes 6 to 38, so the
        // terminator lies outside the block.
        QTest::newRow("root block key without its terminator") << patched16(pe.versionData, 20) << QString();
        QTest::newRow("first child of length zero") << patched16(pe.versionData + 92, 0) << QString();
        // The value would claim 0xFFFF bytes where the fixed part has 52.
        QTest::newRow("value length past its block") << patched16(pe.versionData + 2, 0xFFFF) << QString();
        // Lengths that overstate what is there are cut to the resource: the strings are still whole.
        QTest::newRow("root block longer than the resource")
            << patched16(pe.versionData, 0xFFFF) << QStringLiteral("1.0");
        QTest::newRow("virtual size 4 GiB")
            << patched32(pe.sectionHeader + 8, 0xFFFFFFFF) << QStringLiteral("1.0");
    }
    void hostileImages() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(readBytes(bytes).value_or(QString()), expected);
    }

    void randomDamageNeverCrashes() {
        // Run under the address sanitizer this finds reads out of bounds; here it also shows that
        // damaged images end, and never with an empty version.
        QRandomGenerator random(20240611);
        // One PE32 image and one PE32+ image whose translation selects the second table. round % 2
        // alternates between them.
        const QList<QByteArray> originals{
            buildPe(false, versionResource(simpleSpec(QStringLiteral("1.0")))).bytes,
            buildPe(
                true,
                versionResource(
                    {{{QStringLiteral("040904b0"), {{QStringLiteral("FileVersion"), QStringLiteral("2")}}},
                      {QStringLiteral("041604b0"), {{QStringLiteral("FileVersion"), QStringLiteral("3")}}}},
                     {{0x0416, 0x04B0}}}))
                .bytes};
        for (int round = 0; round < 4000; ++round) {
            QByteArray bytes = originals[round % 2];
            // bounded(6) returns 0 to 5, so each round changes 1 to 6 bytes. Every fifth round
            // also truncates to a length below the current size.
            const int changes = 1 + random.bounded(6);
            for (int i = 0; i < changes; ++i) {
                const auto at = random.bounded(static_cast<int>(bytes.size()));
                bytes[at] = static_cast<char>(random.bounded(256));
            }
            if (round % 5 == 0) {
                bytes.truncate(random.bounded(static_cast<int>(bytes.size())));
            }
            const auto version = readBytes(bytes);
            // When a result is present it must not be empty, which is the case the value_or
            // comparisons elsewhere cannot see.
            QVERIFY(!version || !version->isEmpty());
        }
    }

    void readExeVersionReadsTheFileOnAWorker() {
        // Covers an existing executable, a missing path and a directory. Only the first gives a
        // version.
        QCOMPARE(test::await(readExeVersion(peFixture(QStringLiteral("notifu64.exe")))).value_or(QString()),
                 QStringLiteral("1.7"));
        QCOMPARE(test::await(readExeVersion(peFixture(QStringLiteral("missing.exe")))), std::nullopt);
        QCOMPARE(test::await(readExeVersion(QStringLiteral(ZENTROVA_TEST_DATA_DIR "/game/pe"))),
                 std::nullopt);
    }
};

// The GUI-less main still creates a QCoreApplication, which applicationFilePath needs. The moc
// include is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPeVersion)
#include "tst_pe_version.moc"
