#include "store/profile_store.h"

#include "base/debug_log.h"
#include "base/error.h"
#include "store/preferences.h"
#include "store/store_thread.h"

#include <QFuture>
#include <QPromise>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <qcorofuture.h>
#include <vector>

namespace zentrova {

namespace {

const QString unreadableLead = QStringLiteral("No se pudieron leer los perfiles guardados: ");

QString documentKey() {
    return QString::fromLatin1(ProfileStore::preferenceKey);
}

// One stored profile: its value exactly as decoding the stored text gives it, and its compact JSON
// text once that is known. Keeping the text per profile lets a change re-encode only the profiles
// it touched; at 50 profiles of 200 mods a whole encoding costs more than the write.
struct Entry {
    GameProfile profile;
    QString text; // empty until encoded
};
using Document = QList<Entry>;

// An entry for a profile that a change produced. Its value goes through the JSON form, so that what
// is kept is what a later decode of the stored text would give (a timestamp with more precision
// than the text carries, say); a profile that would not read back fails the change instead of
// making the whole document unreadable.
Entry storedForm(const GameProfile& profile) {
    const ordered_json json = profile.toJson();
    return {GameProfile::fromJson(json), fromStd(json.dump())};
}

QString encodeDocument(Document& document) {
    qsizetype size = 2;
    for (Entry& entry : document) {
        if (entry.text.isEmpty()) {
            entry.text = fromStd(entry.profile.toJson().dump());
        }
        size += entry.text.size() + 1;
    }
    // The same bytes as dumping the whole array at once: "[", the objects joined by ",", "]".
    QString text;
    text.reserve(size);
    text += u'[';
    for (qsizetype i = 0; i < document.size(); ++i) {
        if (i > 0) {
            text += u',';
        }
        text += document[i].text;
    }
    text += u']';
    return text;
}

// What the store's thread knows of the stored document: the text it last read or wrote and that
// text decoded. It is used only while the stored text is still exactly that text; every
// operation reads the stored text first, so a write by another process (or a test) is never
// missed. Touched only on the store's thread (or, after that has ended, on the one thread left).
struct Known {
    bool valid = false;
    QString text;
    Document document;
};

Known& known() {
    // Never destroyed: a job may still run while statics are torn down.
    static Known* instance = new Known;
    return *instance;
}

std::atomic<quint64> writes{0};

QString readStoredText() {
    std::optional<QString> stored;
    try {
        stored = Preferences::read(documentKey());
    } catch (const PreferenceTypeError& e) {
        // A hand-edited value that the preference store reads as a list, say. Taken for "no
        // profiles", the next change would overwrite every profile.
        DebugLog::writeNow(e.message());
        throw Error(unreadableLead +
                    QStringLiteral("el valor guardado no es un texto (¿se editó a mano el archivo de "
                                   "preferencias?)."));
    }
    return stored.value_or(QString());
}

// The stored document, decoded only when its text differs from the one known.
const Document& current() {
    Known& k = known();
    QString stored = readStoredText();
    if (!k.valid || k.text != stored) {
        k.valid = false;
        Document decoded;
        const QList<GameProfile> profiles = ProfileStore::decode(stored);
        decoded.reserve(profiles.size());
        for (const GameProfile& profile : profiles) {
            decoded.append({profile, QString()});
        }
        // The previous document is freed here, on the store's thread.
        k.document = std::move(decoded);
        k.text = std::move(stored);
        k.valid = true;
    }
    return k.document;
}

QList<GameProfile> profilesOf(const Document& document) {
    // Shares the profiles' data with what the store's thread keeps: the caller gets its own list
    // without a deep copy, and most of it is freed on the store's thread when a change replaces it.
    QList<GameProfile> profiles;
    profiles.reserve(document.size());
    for (const Entry& entry : document) {
        profiles.append(entry.profile);
    }
    return profiles;
}

// One change, applied to the document in memory. It says whether the document must be stored.
// `replacesAll` marks a change that does not depend on what is stored (saveProfiles), which
// therefore also applies when the stored document cannot be read.
struct Change {
    std::function<bool(Document&)> apply;
    bool replacesAll = false;
    std::shared_ptr<QPromise<std::exception_ptr>> done;
};

// The changes that one cycle applies and stores together. Changes join the cycle queued last
// while it has not taken them yet and nothing else was queued after it, so every operation still
// sees exactly the changes called before it.
struct Batch {
    std::vector<Change> changes;
    bool started = false;
    quint64 place = 0;
};

// Recursive: once the store's thread has ended, posting runs the cycle at once on the posting
// thread, which already holds it.
std::recursive_mutex batchMutex;
std::shared_ptr<Batch> openBatch;

void runBatch(const std::shared_ptr<Batch>& batch) {
    // The stored text is read before the changes are taken, so changes called meanwhile (a burst
    // from the window's thread) still join this cycle.
    std::exception_ptr unreadable;
    try {
        current();
    } catch (...) {
        unreadable = std::current_exception();
    }
    std::vector<Change> changes;
    {
        std::lock_guard lock(batchMutex);
        batch->started = true;
        changes.swap(batch->changes);
    }

    Known& k = known();
    Document document;
    if (!unreadable) {
        document = k.document;
    }
    std::vector<std::exception_ptr> errors(changes.size());
    std::vector<bool> stores(changes.size(), false);
    bool dirty = false;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (unreadable && !changes[i].replacesAll) {
            // A document that cannot be read is never overwritten by a change made from it.
            errors[i] = unreadable;
            continue;
        }
        try {
            // Applied to a copy (which shares the profiles' data) so that a change that fails
            // leaves no trace of itself for the changes after it.
            Document next = document;
            if (changes[i].apply(next)) {
                document = std::move(next);
                stores[i] = true;
                dirty = true;
                if (changes[i].replacesAll) {
                    unreadable = nullptr;
                }
            }
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }

    if (dirty) {
        try {
            QString text = encodeDocument(document);
            // Until the write is known to have landed, what is stored is not known.
            k.valid = false;
            Preferences::write(documentKey(), text);
            ++writes;
            k.document = std::move(document);
            k.text = std::move(text);
            k.valid = true;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            for (size_t i = 0; i < changes.size(); ++i) {
                if (stores[i]) {
                    errors[i] = failure;
                }
            }
        }
    }

    // Every caller resumes only now, with its change on disk (or its own error).
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i].done->addResult(errors[i]);
        changes[i].done->finish();
    }
    // The changes' captures, the working copies and the encoded text all go here, on this thread.
}

void enqueue(Change change) {
    std::lock_guard lock(batchMutex);
    if (openBatch && !openBatch->started && StoreThread::lastPosted() == openBatch->place) {
        openBatch->changes.push_back(std::move(change));
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->changes.push_back(std::move(change));
    openBatch = batch;
    batch->place = StoreThread::post([batch] { runBatch(batch); });
}

QCoro::Task<> submit(std::function<bool(Document&)> apply, bool replacesAll = false) {
    QFuture<std::exception_ptr> future;
    {
        auto promise = std::make_shared<QPromise<std::exception_ptr>>();
        future = promise->future();
        promise->start();
        // Queued before the first suspension, so call order is queue order.
        enqueue({std::move(apply), replacesAll, std::move(promise)});
    }
    const std::exception_ptr error = co_await future;
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace

QList<GameProfile> ProfileStore::decode(const QString& document) {
    if (document.isEmpty()) {
        return {};
    }
    ordered_json json;
    try {
        json = ordered_json::parse(document.toStdString());
    } catch (const nlohmann::json::exception& e) {
        // The parser's own words are English and technical: they go to the diagnostic log only.
        DebugLog::writeNow(QStringLiteral("Perfiles guardados ilegibles (%1): %2")
                               .arg(QString::fromLatin1(preferenceKey), QString::fromUtf8(e.what())));
        throw Error(unreadableLead + QStringLiteral("el texto guardado no es JSON válido."));
    }
    if (!json.is_array()) {
        throw Error(unreadableLead + QStringLiteral("se esperaba una lista."));
    }
    QList<GameProfile> profiles;
    profiles.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& element : json) {
        profiles.append(GameProfile::fromJson(element));
    }
    return profiles;
}

QString ProfileStore::encode(const QList<GameProfile>& profiles) {
    ordered_json json = ordered_json::array();
    for (const GameProfile& profile : profiles) {
        json.push_back(profile.toJson());
    }
    return QString::fromStdString(json.dump());
}

quint64 ProfileStore::documentWrites() {
    return writes.load();
}

QCoro::Task<QList<GameProfile>> ProfileStore::loadProfiles() {
    return StoreThread::run([] { return profilesOf(current()); });
}

QCoro::Task<> ProfileStore::saveProfiles(QList<GameProfile> profiles) {
    return submit(
        [profiles = std::move(profiles)](Document& document) {
            Document replacement;
            replacement.reserve(profiles.size());
            for (const GameProfile& profile : profiles) {
                replacement.append(storedForm(profile));
            }
            document = std::move(replacement);
            return true;
        },
        true);
}

QCoro::Task<> ProfileStore::addProfile(GameProfile profile) {
    return submit([profile = std::move(profile)](Document& document) {
        Entry added = storedForm(profile);
        document.removeIf([&](const Entry& e) { return e.profile.name == profile.name; });
        document.append(std::move(added));
        return true;
    });
}

QCoro::Task<> ProfileStore::removeProfile(QString name) {
    return submit([name = std::move(name)](Document& document) {
        document.removeIf([&](const Entry& e) { return e.profile.name == name; });
        // Stored also when nothing was removed.
        return true;
    });
}

QCoro::Task<> ProfileStore::updateProfile(QString name,
                                          std::function<GameProfile(const GameProfile&)> transform) {
    return submit([name = std::move(name), transform = std::move(transform)](Document& document) {
        for (Entry& entry : document) {
            if (entry.profile.name == name) {
                entry = storedForm(transform(entry.profile));
                return true;
            }
        }
        // A profile that is not there is not an error: nothing changes and nothing is stored.
        return false;
    });
}

QCoro::Task<> ProfileStore::renameProfile(QString oldName, QString newName) {
    return updateProfile(std::move(oldName), [newName = std::move(newName)](const GameProfile& p) {
        return p.copyWith({.name = newName});
    });
}

QCoro::Task<> ProfileStore::setExePath(QString name, QString exePath) {
    return updateProfile(std::move(name), [exePath = std::move(exePath)](const GameProfile& p) {
        return p.copyWith({.exePath = exePath});
    });
}

QCoro::Task<> ProfileStore::setGameVersion(QString name, QString version) {
    return updateProfile(std::move(name), [version = std::move(version)](const GameProfile& p) {
        return p.copyWith({.gameVersion = version});
    });
}

QCoro::Task<> ProfileStore::setPirated(QString name, bool isPirated) {
    return updateProfile(std::move(name),
                         [isPirated](const GameProfile& p) { return p.copyWith({.isPirated = isPirated}); });
}

QCoro::Task<> ProfileStore::setNexusGameDomain(QString name, QString domain) {
    return updateProfile(std::move(name), [domain = std::move(domain)](const GameProfile& p) {
        return p.copyWith({.nexusGameDomain = domain});
    });
}

QCoro::Task<> ProfileStore::addModToProfile(QString profileName, InstalledMod mod) {
    return updateProfile(std::move(profileName), [mod = std::move(mod)](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        mods.append(mod);
        return p.copyWith({.mods = std::move(mods)});
    });
}

QCoro::Task<> ProfileStore::removeModFromProfile(QString profileName, InstallationKey key) {
    return updateProfile(std::move(profileName), [key = std::move(key)](const GameProfile& p) {
        QList<InstalledMod> mods = p.mods;
        mods.removeIf([&](const InstalledMod& m) { return m.hasKey(key); });
        return p.copyWith({.mods = std::move(mods)});
    });
}

QCoro::Task<> ProfileStore::setModEnabled(QString profileName, InstallationKey key, bool isEnabled) {
    return updateProfile(std::move(profileName),
                         [key = std::move(key), isEnabled](const GameProfile& p) {
                             QList<InstalledMod> mods = p.mods;
                             for (InstalledMod& m : mods) {
                                 if (m.hasKey(key)) {
                                     m = m.copyWith(isEnabled);
                                 }
                             }
                             return p.copyWith({.mods = std::move(mods)});
                         });
}

QCoro::Task<std::optional<GameProfile>> ProfileStore::findByNexusDomain(QString domain) {
    return StoreThread::run([domain = std::move(domain)]() -> std::optional<GameProfile> {
        for (const Entry& entry : current()) {
            if (entry.profile.nexusGameDomain && *entry.profile.nexusGameDomain == domain) {
                return entry.profile;
            }
        }
        return std::nullopt;
    });
}

} // namespace zentrova
