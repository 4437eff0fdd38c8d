/*
 * Turns a package list that arrives in chunks into ThunderstoreMod records while the body is still
 * downloading. feed appends each chunk to a window, and walk scans it while tracking strings,
 * escapes and nesting. At a top-level comma, once the run gathered since the last cut has reached
 * runBytes, the run is wrapped in brackets and converted. The converter is simdjson on-demand when
 * it is built in, and json_read otherwise. Converted bytes leave the window, so it holds little
 * more than one run. Any error moves the reader to the Failed phase and drops everything, and
 * finish returns the list only after the closing bracket has been seen.
 */
#include "catalogues/thunderstore_list_reader.h"

#include "catalogues/json_read.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#ifdef ZENTROVA_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace zentrova {

namespace {

// Thrown from any depth of the conversion and caught by the catch-all in feed, which turns it into
// the Failed phase.
struct Failed {}; // one kept package does not convert, or the text is not JSON: the whole list fails

// The four JSON white-space characters; any other byte outside a string counts as text in the
// current run.
bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The first '"' or '\\' at or after `i`, or `size`. Eight bytes at a time: strings are most of
// the list, and most are short.
qsizetype nextQuoteOrBackslash(const char* data, qsizetype i, qsizetype size) {
    // Xoring the word with the target byte repeated eight times turns each matching byte into
    // zero, and zeroBytes then sets the high bit of each zero byte.
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const auto zeroBytes = [](quint64 x) { return (x - ones) & ~x & highs; };
    while (i + 8 <= size) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        // Both targets are checked in one pass; the bit index shifted right by three is the byte
        // within the word, e.g. a quote in byte 2 sets bit 23, and 23 >> 3 = 2.
        const quint64 hits = zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'));
        if (hits) {
            // Stray bits only ever follow a real hit, so the lowest one is the first match.
            return i + (std::countr_zero(hits) >> 3);
        }
        i += 8;
    }
    // Fewer than eight bytes remain, so they are checked one at a time.
    while (i < size && data[i] != '"' && data[i] != '\\') {
        ++i;
    }
    return i;
}

} // namespace

// A JSON string token (quotes included, trailing white space allowed) decoded the forgiving way:
// an unpaired surrogate escape becomes U+FFFD, as browsers and most JSON readers do. Anything
// else that is not a valid string still fails. Only strings the strict reader refused come here.
QString decodeStringForgiving(std::string_view token) {
    // The raw token handed over by simdjson may carry the white space that follows the value.
    while (!token.empty() && isBlank(token.back())) {
        token.remove_suffix(1);
    }
    // Anything shorter than the two quotes, or not wrapped in them, is not a string token.
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
        throw Failed{};
    }
    const std::string_view s = token.substr(1, token.size() - 2);
    QString out;
    out.reserve(qsizetype(s.size()));
    // plainFrom marks the first byte not yet appended, so unescaped stretches are decoded as UTF-8
    // in one call instead of byte by byte.
    size_t plainFrom = 0;
    size_t i = 0;
    const auto flushPlain = [&](size_t to) {
        if (to > plainFrom) {
            out.append(QString::fromUtf8(s.data() + plainFrom, qsizetype(to - plainFrom)));
        }
    };
    while (i < s.size()) {
        const char c = s[i];
        // A bare quote inside the token, or a control byte below 0x20, is invalid JSON in either
        // reading.
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
            throw Failed{};
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        flushPlain(i);
        // A backslash as the last byte has nothing to escape.
        if (i + 1 >= s.size()) {
            throw Failed{};
        }
        const char e = s[i + 1];
        i += 2;
        switch (e) {
        case '"':
            out.append(u'"');
            break;
        case '\\':
            out.append(u'\\');
            break;
        case '/':
            out.append(u'/');
            break;
        case 'b':
            out.append(u'\b');
            break;
        case 'f':
            out.append(u'\f');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'u': {
            // A negative result is taken as a malformed escape; otherwise the four digits after
            // the 'u' are consumed on the next line.
            const int unit = json_read::hexCodeUnit(s, i);
            if (unit < 0) {
                throw Failed{};
            }
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                const int low = json_read::hexCodeUnit(s, i + 2);
                if (low < 0) {
                    throw Failed{};
                }
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.append(QChar(char16_t(unit)));
                    out.append(QChar(char16_t(low)));
                    i += 6;
                    break;
                }
            }
            out.append(unit >= 0xD800 && unit <= 0xDFFF ? QChar(QChar::ReplacementCharacter)
                                                        : QChar(char16_t(unit)));
            break;
        }
        default:
            throw Failed{};
        }
        // The next plain stretch starts just past the escape.
        plainFrom = i;
    }
    flushPlain(s.size());
    return out;
}

namespace {

#ifdef ZENTROVA_HAVE_SIMDJSON

namespace od = simdjson::ondemand;

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A string value; the strict reader first, the forgiving one for what it refuses.
QString readString(od::value& value) {
    // The raw token is taken first so that the forgiving decoder can reread the same text when the
    // strict reading refuses it.
    const std::string_view token = value.raw_json_token();
    std::string_view s;
    const simdjson::error_code error = value.get_string().get(s);
    if (error == simdjson::SUCCESS) {
        return text(s);
    }
    // Only a malformed string gets the forgiving reading; any other parser error propagates and
    // fails the whole list.
    if (error == simdjson::STRING_ERROR) {
        return decodeStringForgiving(token);
    }
    throw simdjson::simdjson_error(error);
}

// One member as the conversion sees it, read in a single forward pass over the object.
struct Slot {
    // Absent tells a missing member from an explicit null; Int is used only when the number fits
    // int64, so e.g. 4.5, true or an object become Other.
    enum Kind { Absent, Null, String, Int, Other } kind = Absent;
    QString value;
    qint64 number = 0;
};

// With wantText false a string is only noted as a string, not decoded, for members whose text the
// record does not keep.
Slot readSlot(od::value value, bool wantText) {
    Slot slot;
    switch (value.type()) {
    case od::json_type::null:
        slot.kind = Slot::Null;
        break;
    case od::json_type::string:
        slot.kind = Slot::String;
        if (wantText) {
            slot.value = readString(value);
        }
        break;
    case od::json_type::number: {
        int64_t n = 0;
        if (value.get_int64().get(n) == simdjson::SUCCESS) {
            slot.kind = Slot::Int;
            slot.number = n;
        } else {
            slot.kind = Slot::Other;
        }
        break;
    }
    default:
        slot.kind = Slot::Other;
        break;
    }
    return slot;
}

// A required member must be a string: missing, null or any other type fails the list.
QString requiredText(const Slot& slot) {
    if (slot.kind != Slot::String) {
        throw Failed{};
    }
    return slot.value;
}

// Missing and null both read as empty text; any type other than string fails.
QString optionalText(const Slot& slot) {
    switch (slot.kind) {
    case Slot::Absent:
    case Slot::Null:
        return {};
    case Slot::String:
        return slot.value;
    default:
        throw Failed{};
    }
}

// Names the JSON type of a non-string dependency, for its placeholder.
const char* typeOf(od::value value) {
    switch (value.type()) {
    case od::json_type::null:
        return "null";
    case od::json_type::boolean:
        return "boolean";
    case od::json_type::number:
        return "number";
    case od::json_type::object:
        return "object";
    case od::json_type::array:
        return "array";
    default:
        return "string";
    }
}

// The current version: the first element of "versions". Only what the record keeps is read.
struct Version {
    Slot description, icon, versionNumber, downloadUrl;
    // NoList covers a missing or null member, List an array, and Bad any other type, which fails
    // the package.
    enum { NoList, List, Bad } dependenciesKind = NoList;
    ThunderstoreDependencies dependencies;
    bool dependenciesAreStrings = true;
};

Version readVersion(od::object object) {
    Version v;
    // One forward pass over the members, since on-demand values cannot be revisited; when a key
    // repeats, the later value wins.
    for (auto field : object) {
        const od::raw_json_string key = field.key();
        od::value value = field.value();
        if (key == "description") {
            v.description = readSlot(value, true);
        } else if (key == "icon") {
            v.icon = readSlot(value, true);
        } else if (key == "version_number") {
            v.versionNumber = readSlot(value, true);
        } else if (key == "download_url") {
            v.downloadUrl = readSlot(value, true);
        } else if (key == "dependencies") {
            // Cleared so that a repeated "dependencies" key replaces the earlier list instead of
            // adding to it.
            v.dependencies = {};
            v.dependenciesAreStrings = true;
            const od::json_type type = value.type();
            if (type == od::json_type::null) {
                v.dependenciesKind = Version::NoList;
            } else if (type != od::json_type::array) {
                v.dependenciesKind = Version::Bad;
            } else {
                v.dependenciesKind = Version::List;
                for (auto item : value.get_array()) {
                    od::value dependency = item.value();
                    if (dependency.type() == od::json_type::string) {
                        // Straight from the parser's UTF-8 unless it needs the forgiving reading.
                        const std::string_view token = dependency.raw_json_token();
                        std::string_view item;
                        const simdjson::error_code error = dependency.get_string().get(item);
                        if (error == simdjson::SUCCESS) {
                            v.dependencies.appendUtf8(item.data(), qsizetype(item.size()));
                        } else if (error == simdjson::STRING_ERROR) {
                            v.dependencies.append(decodeStringForgiving(token));
                        } else {
                            throw simdjson::simdjson_error(error);
                        }
                    } else {
                        // A non-string entry is kept as a placeholder named after its type, and
                        // the flag records that the list was not all strings.
                        v.dependencies.append(thunderstoreDependencyPlaceholder(typeOf(dependency)));
                        v.dependenciesAreStrings = false;
                    }
                }
            }
        }
    }
    return v;
}

// One package of the list; packages without versions are left out.
void readPackage(od::object package, const QString& community, QList<ThunderstoreMod>& mods) {
    Slot name, owner, fullName, rating;
    // Missing covers a member that is absent or not an array, Empty an empty array, Kept a first
    // element that is an object, and NotAnObject a first element of any other type.
    enum { Missing, Empty, Kept, NotAnObject } versions = Missing;
    Version current;
    for (auto field : package) {
        const od::raw_json_string key = field.key();
        od::value value = field.value();
        if (key == "name") {
            name = readSlot(value, true);
        } else if (key == "owner") {
            owner = readSlot(value, true);
        } else if (key == "full_name") {
            fullName = readSlot(value, false);
        } else if (key == "rating_score") {
            rating = readSlot(value, false);
        } else if (key == "versions") {
            // Reset so that a repeated "versions" key is judged on its last value alone.
            versions = Missing;
            current = Version{};
            if (value.type() == od::json_type::array) {
                versions = Empty;
                // Only the first version is read; the parser skips the rest unread.
                for (auto first : value.get_array()) {
                    od::value version = first.value();
                    if (version.type() == od::json_type::object) {
                        versions = Kept;
                        current = readVersion(version.get_object());
                    } else {
                        versions = NotAnObject;
                    }
                    break;
                }
            }
        }
    }
    // A package without a usable version is skipped, not counted as a failure.
    if (versions == Missing || versions == Empty) {
        return;
    }
    if (versions == NotAnObject || current.dependenciesKind == Version::Bad) {
        throw Failed{};
    }
    ThunderstoreMod mod;
    mod.name = requiredText(name);
    mod.owner = requiredText(owner);
    // full_name is never kept, but it must still be a string.
    requiredText(fullName);
    mod.description = optionalText(current.description);
    mod.icon = optionalText(current.icon);
    mod.versionNumber = optionalText(current.versionNumber);
    mod.downloadUrl = optionalText(current.downloadUrl);
    // An integer rating is kept and an absent or null one leaves the default; any other value,
    // e.g. 4.5, fails the list.
    if (rating.kind == Slot::Int) {
        mod.ratingScore = rating.number;
    } else if (rating.kind != Slot::Absent && rating.kind != Slot::Null) {
        throw Failed{};
    }
    mod.dependencies = std::move(current.dependencies);
    mod.dependenciesAreStrings = current.dependenciesAreStrings;
    mod.community = community;
    mods.append(std::move(mod));
}

#endif

} // namespace

struct ThunderstoreListReader::State {
    enum class Phase { BeforeArray, InArray, AfterArray, Failed };

    QString community;
    // The least size of a run before a top-level comma may end it; the constructor raises values
    // below 1 to 1.
    qsizetype runBytes;
    QList<ThunderstoreMod> mods;

    // Bytes from the start of the run being gathered to the last byte received.
    std::string window;
    qsizetype scanned = 0;  // position in `window` up to which the text has been walked
    qsizetype runStart = 0; // where the run being gathered begins in `window`
    qint64 dropped = 0;     // bytes of the body let go before `window`
    // Offset in the whole body just past the comma that ended the last converted run.
    qint64 lastCut = 0;
    Phase phase = Phase::BeforeArray;
    int depth = 0; // nesting inside the current top-level element
    bool inString = false;
    bool escaped = false; // the next byte is escaped (the backslash ended the last feed)
    bool runHasText = false;
    // Stays set after the first cut, so a closing bracket right after a cut comma, i.e. a trailing
    // comma, fails.
    bool elementExpected = false; // a top-level comma was passed: an element must follow

#ifdef ZENTROVA_HAVE_SIMDJSON
    od::parser parser;
#endif
    // Reused for every run, so its capacity grows to the largest run and is not allocated again.
    std::string scratch;

    State(QString c, qsizetype r) : community(std::move(c)), runBytes(std::max<qsizetype>(r, 1)) {}

    // Converts one run of whole elements (the text between two top-level commas or brackets).
    void convert(const char* from, qsizetype size) {
        scratch.clear();
#ifdef ZENTROVA_HAVE_SIMDJSON
        // simdjson reads SIMDJSON_PADDING bytes past the end of its input; reserving them and
        // passing the capacity lets it parse the buffer in place.
        scratch.reserve(size_t(size) + 2 + simdjson::SIMDJSON_PADDING);
#endif
        // Wrapping the run makes its elements one array, e.g. {"a":1},{"b":2} becomes
        // [{"a":1},{"b":2}].
        scratch += '[';
        scratch.append(from, size_t(size));
        scratch += ']';
#ifdef ZENTROVA_HAVE_SIMDJSON
        od::document document =
            parser.iterate(simdjson::padded_string_view(scratch.data(), scratch.size(), scratch.capacity()));
        for (auto element : document.get_array()) {
            readPackage(element.get_object(), community, mods);
        }
        // After the loop the iterator must have reached the end; text left over after the last
        // element leaves another state and fails.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
            throw Failed{};
        }
#else
        const json_read::Json elements =
            json_read::parse(QByteArray::fromRawData(scratch.data(), scratch.size()));
        for (const json_read::Json& package : elements) {
            const json_read::Json* versions = json_read::member(package, "versions");
            // Packages whose versions are missing, not an array or empty are skipped, as
            // readPackage does.
            if (!versions || !versions->is_array() || versions->empty()) {
                continue;
            }
            mods.append(ThunderstoreMod::fromJson(package, community));
        }
#endif
    }

    // Resumes at scanned, so each byte is walked once however the body is split into chunks.
    void walk() {
        const char* data = window.data();
        const auto size = qsizetype(window.size());
        qsizetype i = scanned;
        while (i < size) {
            if (phase == Phase::BeforeArray) {
                if (isBlank(data[i])) {
                    ++i;
                    continue;
                }
                if (data[i] != '[') {
                    throw Failed{};
                }
                phase = Phase::InArray;
                // The first run starts just past the opening bracket.
                runStart = ++i;
                continue;
            }
            if (phase == Phase::AfterArray) {
                if (!isBlank(data[i])) {
                    throw Failed{};
                }
                ++i;
                continue;
            }
            // A backslash ended the previous chunk, so this byte is the escaped character and is
            // passed over.
            if (escaped) {
                escaped = false;
                ++i;
                continue;
            }
            if (inString) {
                // Inside a string only a quote or a backslash matters, so the scan jumps straight
                // to the next one.
                i = nextQuoteOrBackslash(data, i, size);
                if (i >= size) {
                    break;
                }
                if (data[i] == '"') {
                    inString = false;
                    ++i;
                } else if (i + 1 < size) {
                    i += 2; // an escape and the character it escapes
                } else {
                    escaped = true;
                    ++i;
                }
                continue;
            }
            const char c = data[i];
            if (c == '"') {
                inString = true;
                runHasText = true;
                ++i;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // The closing bracket must be ']' and must not follow a cut comma with nothing
                // after it. For "[]" nothing is converted and the list is empty.
                if (depth == 0) {
                    if (c != ']' || (elementExpected && !runHasText)) {
                        throw Failed{};
                    }
                    if (runHasText) {
                        convert(data + runStart, i - runStart);
                    }
                    phase = Phase::AfterArray;
                    runStart = ++i;
                    continue;
                }
                --depth;
            } else if (c == ',' && depth == 0 && i - runStart >= runBytes) {
                // Two top-level commas with only blanks between them leave an empty element.
                if (!runHasText) {
                    throw Failed{};
                }
                convert(data + runStart, i - runStart);
                runStart = i + 1;
                // Adding dropped turns the window position into an offset in the whole body.
                lastCut = dropped + runStart;
                runHasText = false;
                elementExpected = true;
                ++i;
                continue;
            }
            if (!isBlank(c)) {
                runHasText = true;
            }
            ++i;
        }
        scanned = i;
        // What was converted goes; only the run being gathered stays.
        if (runStart > 0) {
            // Erasing the converted text keeps memory near one run; scanned and runStart shift
            // down to match.
            dropped += runStart;
            window.erase(0, size_t(runStart));
            scanned -= runStart;
            runStart = 0;
        }
    }
};

ThunderstoreListReader::ThunderstoreListReader(QString community, qsizetype runBytes)
    : d(std::make_unique<State>(std::move(community), runBytes)) {}

ThunderstoreListReader::~ThunderstoreListReader() = default;

// After a failure every later chunk is ignored and false is returned.
bool ThunderstoreListReader::feed(const char* data, qsizetype size) {
    if (d->phase == State::Phase::Failed) {
        return false;
    }
    try {
        d->window.append(data, size_t(size));
        d->walk();
        return true;
    } catch (...) {
        // Parser errors, conversion failures and allocation failures alike: the list is lost.
        d->phase = State::Phase::Failed;
        // Assigning a new string gives up the window's memory, not just its contents.
        d->window = std::string();
        d->mods.clear();
        return false;
    }
}

// A body cut off before its closing bracket yields nothing and leaves the reader failed.
std::optional<QList<ThunderstoreMod>> ThunderstoreListReader::finish() {
    if (d->phase != State::Phase::AfterArray) {
        d->phase = State::Phase::Failed;
        d->mods.clear();
        return std::nullopt;
    }
    return std::move(d->mods);
}

// Readies the reader for a new body, also after a failure; the parser and scratch buffer are kept
// for reuse.
void ThunderstoreListReader::reset() {
    State& s = *d;
    s.mods = {};
    s.window.clear();
    s.scanned = 0;
    s.runStart = 0;
    s.dropped = 0;
    s.lastCut = 0;
    s.phase = State::Phase::BeforeArray;
    s.depth = 0;
    s.inString = false;
    s.escaped = false;
    s.runHasText = false;
    s.elementExpected = false;
}

bool ThunderstoreListReader::failed() const {
    return d->phase == State::Phase::Failed;
}

// After each feed this is the run still being gathered, since converted text has already been
// erased.
qsizetype ThunderstoreListReader::heldBytes() const {
    return qsizetype(d->window.size());
}

qint64 ThunderstoreListReader::lastCut() const {
    return d->lastCut;
}

} // namespace zentrova
