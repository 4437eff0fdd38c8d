/*
 * Tests the list models behind the main window and the helpers around them. Each test builds rows
 * from small InstalledMod, GameProfile and NexusMod records and feeds them to a model through its
 * setter. It then checks rows, role values and emitted signals, with QAbstractItemModelTester
 * attached to report any row signal that breaks the model contract. The update tests hold
 * persistent indexes and signal spies across a second setter call to prove that rows change in
 * place and are not reset. Later tests drive HomePageState through a subclass that opens its
 * setters, check when ProfileView follows or keeps a profile, walk FolderBrowser over a temporary
 * tree and, on Linux, check that shader and driver libraries load in the background.
 */
#include "ui/folder_browser.h"
#include "ui/home_page_state.h"
#include "ui/main_window_models.h"
#include "ui/profile_view.h"
#include "ui/qml_engine_setup.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentrova;

namespace {

// The state with its list setters open to the test, as the flows use them.
class Home : public HomePageState {
public:
    using HomePageState::setAvailableMods;
    using HomePageState::setCoverUrl;
    using HomePageState::setLoadingMods;
    using HomePageState::setModsError;
    using HomePageState::setProfiles;
    using HomePageState::setSelected;
};

// Builds a mod that is enabled unless told otherwise, with a source URL ending in its name and an
// install time fixed at 2024-05-06 07:08:09.123. The installed-line texts are therefore known in
// advance, and the milliseconds never show in them.
InstalledMod mod(const QString& name, bool enabled = true) {
    InstalledMod m;
    m.name = name;
    m.sourceUrl = QStringLiteral("https://example.org/") + name;
    m.installedAt = LocalTimestamp(QDate(2024, 5, 6), QTime(7, 8, 9, 123));
    m.isEnabled = enabled;
    return m;
}

// Builds a profile whose modsPath uses backslashes, e.g. C:\Juegos\skyrim for "skyrim". This lets
// the role test tell the displayPath role, which has forward slashes, from the raw modsPath role.
GameProfile profile(const QString& name, QList<InstalledMod> mods = {}) {
    GameProfile p;
    p.name = name;
    p.modsPath = QStringLiteral("C:\\Juegos\\") + name;
    p.mods = std::move(mods);
    return p;
}

// Reads the display text of column 0 for every row, in row order. The tests compare the result
// with the name lists they fed in, so it relies on the display role giving the mod or profile
// name.
QStringList names(const QAbstractItemModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        out << model.index(row, 0).data(Qt::DisplayRole).toString();
    }
    return out;
}

// Makes one default mod per name, in order, with duplicates kept. Because every field but the name
// is the same, two mods with one name here are identical records.
QList<InstalledMod> modsNamed(const QStringList& list) {
    QList<InstalledMod> mods;
    for (const QString& name : list) {
        mods << mod(name);
    }
    return mods;
}

} // namespace

// QTEST_MAIN runs each private slot as one test case. The slots under Q_OS_LINUX read /proc, so
// they exist only in Linux builds.
class TestMainWindowModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
#ifdef Q_OS_LINUX
    // The effects' shader tools are loaded on another thread while this one goes on: the call
    // returns before the library is in, and the library comes in without anything else asking.
    void effectsLibraryIsLoadedAside() {
        // Searches the process's mapped files for the shader tools library. If /proc/self/maps
        // cannot be opened, the library counts as not loaded.
        const auto loaded = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6ShaderTools");
        };
        // A library that is already mapped would make the check pass without the preload doing
        // anything, so the test skips instead.
        if (loaded()) {
            QSKIP("the shader tools are already loaded in this program");
        }
        preloadEffectsLibrary();
        // QTRY keeps the event loop turning and polls for up to 10 s until the library shows up in
        // the map. No other code asks for it in the meantime.
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
    }

    // Mesa's driver library is looked for where Mesa looks: the folders of LIBGL_DRIVERS_PATH in
    // order, then the system's own; a folder without it is passed over.
    void graphicsDriverIsFoundWhereMesaLooks() {
        // Creates two empty temporary folders, and only 'with' gets a swrast_dri.so. An empty file
        // is enough for the lookup to find it.
        QTemporaryDir with;
        QTemporaryDir without;
        QFile driver(with.filePath(QStringLiteral("swrast_dri.so")));
        QVERIFY(driver.open(QIODevice::WriteOnly));
        driver.close();
        const QByteArray saved = qgetenv("LIBGL_DRIVERS_PATH");
        // The guard restores the variable on every exit, including an early return from a failed
        // QCOMPARE. A null saved value means the variable was unset, so it is removed rather than
        // set to an empty string.
        const auto restore = qScopeGuard([&] {
            if (saved.isNull()) {
                qunsetenv("LIBGL_DRIVERS_PATH");
            } else {
                qputenv("LIBGL_DRIVERS_PATH", saved);
            }
        });
        // The list is colon-separated with the empty folder first. The lookup must pass over it
        // and return the file in the second folder.
        qputenv("LIBGL_DRIVERS_PATH", (without.path() + u':' + with.path()).toLocal8Bit());
        QCOMPARE(graphicsDriverFile(), driver.fileName());
        // With only the empty folder listed, the answer has to come from the system folders. It is
        // either empty or a path ending in /dri/swrast_dri.so, and never one inside the listed
        // folder.
        qputenv("LIBGL_DRIVERS_PATH", without.path().toLocal8Bit());
        const QString system = graphicsDriverFile();
        QVERIFY(!system.startsWith(without.path()));
        QVERIFY(system.isEmpty() || system.endsWith(QStringLiteral("/dri/swrast_dri.so")));
    }

    // The driver comes in on another thread, with no window asking for it.
    void graphicsDriverIsLoadedAside() {
        // The maps are searched for the found path itself. An empty result leaves nothing to wait
        // for, so the test skips, as it also does when an NVIDIA driver version file exists.
        const QString file = graphicsDriverFile();
        if (file.isEmpty() || QFileInfo::exists(QStringLiteral("/proc/driver/nvidia/version"))) {
            QSKIP("no Mesa driver here to load");
        }
        const auto loaded = [&file] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(file.toLocal8Bit());
        };
        if (loaded()) {
            QSKIP("the graphics driver is already loaded in this program");
        }
        preloadGraphicsDriver();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
    }
#endif

    // Each row gives the mod names before and after a second setMods call. The rows cover appends,
    // inserts, removals at either end, a move, a full reversal, a full replacement, going to and
    // from empty, and duplicate names whose count changes.
    void updatesInPlace_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("append") << QStringList{"a", "b"} << QStringList{"a", "b", "c"};
        QTest::newRow("insert in the middle") << QStringList{"a", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("remove first") << QStringList{"a", "b", "c"} << QStringList{"b", "c"};
        QTest::newRow("remove last") << QStringList{"a", "b", "c"} << QStringList{"a", "b"};
        QTest::newRow("move to front") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"};
        QTest::newRow("reverse") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "c", "b", "a"};
        QTest::newRow("replace all") << QStringList{"a", "b"} << QStringList{"x", "y", "z"};
        QTest::newRow("to empty") << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("from empty") << QStringList{} << QStringList{"a", "b"};
        QTest::newRow("repeated keys") << QStringList{"a", "a", "b"} << QStringList{"b", "a", "a", "a"};
    }
    void updatesInPlace() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        InstalledModsModel model;
        // The tester checks every row signal against the model's row counts. A wrong insert or
        // remove range therefore fails the test right here.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMods(modsNamed(before));
        QCOMPARE(names(model), before);

        // Every row whose key stays keeps its index object: a view keeps its delegate.
        QList<QPersistentModelIndex> kept;
        // Only rows whose name survives are kept. With duplicates, e.g. a,a,b becoming b,a,a,a,
        // both old a rows are kept and must stay valid.
        for (int row = 0; row < model.rowCount(); ++row) {
            if (after.contains(before[row])) {
                kept << QPersistentModelIndex(model.index(row, 0));
            }
        }
        // The names are read now, so that after the update each kept index can be checked to still
        // point at a row of the same name, wherever that row moved.
        QStringList keptNames;
        for (const QPersistentModelIndex& index : kept) {
            keptNames << index.data().toString();
        }
        // A reset would invalidate every persistent index. The update must therefore reach its
        // result through finer row signals alone, and the spy proves that no reset was sent.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setMods(modsNamed(after));
        QCOMPARE(names(model), after);
        QCOMPARE(resets.size(), 0);
        for (int i = 0; i < kept.size(); ++i) {
            QVERIFY(kept[i].isValid());
            QCOMPARE(kept[i].data().toString(), keptNames[i]);
        }
    }

    void aChangedModIsOneDataChange() {
        InstalledModsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<InstalledMod> mods = modsNamed({"a", "b", "c"});
        model.setMods(mods);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // copyWith(false) gives b a different enabled state, so only row 1's content differs. The
        // model must send exactly one dataChanged, for that row, and no insert or remove.
        mods[1] = mods[1].copyWith(false);
        model.setMods(mods);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        // The same list again changes nothing at all.
        model.setMods(mods);
        QCOMPARE(changed.size(), 1);
    }

    void rolesCarryWhatTheScreensShow() {
        InstalledModsModel installed;
        installed.setMods({mod("Activo"), mod("Apagado", false)});
        const QHash<int, QByteArray> roles = installed.roleNames();
        // roleNames maps role numbers to names, so this lambda looks a role up by its name. An
        // unknown name would give 0, which is the display role.
        auto role = [&](const QByteArray& name) { return roles.key(name); };
        // The enabled row's line is a prefix plus the fixed timestamp without milliseconds. The
        // disabled row puts its state first and a dot separator before the time.
        QCOMPARE(installed.index(0).data(role("installedLine")).toString(),
                 QStringLiteral("Instalado: 2024-05-06 07:08:09"));
        QCOMPARE(installed.index(1).data(role("installedLine")).toString(),
                 QStringLiteral("Desactivado · 2024-05-06 07:08:09"));
        QCOMPARE(installed.index(1).data(role("isEnabled")).toBool(), false);
        // mod() sets no picture, so the pictureUrl role gives an empty string.
        QCOMPARE(installed.index(0).data(role("pictureUrl")).toString(), QString());

        ProfileListModel profiles;
        QAbstractItemModelTester tester(&profiles, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first profile has an empty name, which avatarLetter shows as "?". Its modCount
        // counts both mods, including the disabled one. For "skyrim" the letter is the first
        // character in upper case.
        profiles.setProfiles(
            {profile(QString(), {mod("x"), mod("y", false)}), profile(QStringLiteral("skyrim"))});
        const QHash<int, QByteArray> profileRoles = profiles.roleNames();
        auto profileRole = [&](const QByteArray& name) { return profileRoles.key(name); };
        QCOMPARE(profiles.index(0).data(profileRole("avatarLetter")).toString(), QStringLiteral("?"));
        QCOMPARE(profiles.index(0).data(profileRole("modCount")).toInt(), 2);
        QCOMPARE(profiles.index(1).data(profileRole("avatarLetter")).toString(), QStringLiteral("S"));
        // displayPath turns the backslashes of modsPath into forward slashes, while the modsPath
        // role gives the path as stored.
        QCOMPARE(profiles.index(1).data(profileRole("displayPath")).toString(),
                 QStringLiteral("C:/Juegos/skyrim"));
        QCOMPARE(profiles.index(1).data(profileRole("modsPath")).toString(),
                 QStringLiteral("C:\\Juegos\\skyrim"));

        AvailableModsModel available;
        QAbstractItemModelTester availableTester(&available,
                                                 QAbstractItemModelTester::FailureReportingMode::QtTest);
        available.setMods({NexusMod(7, QStringLiteral("Mod"), QStringLiteral("Resumen"), QString(),
                                    QStringLiteral("skyrim"))});
        // The modId role gives back the constructor's first argument, read here as a 64-bit
        // integer, and the summary role gives the third.
        QCOMPARE(available.index(0).data(available.roleNames().key("modId")).toLongLong(), 7);
        QCOMPARE(available.index(0).data(available.roleNames().key("summary")).toString(),
                 QStringLiteral("Resumen"));
    }

    // The offered mods carry the mark of the profile's installations; a new set of installations
    // announces only the rows whose mark turned.
    void offeredModsFollowTheInstallations() {
        AvailableModsModel available;
        QAbstractItemModelTester tester(&available, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Three offered mods with ids 7, 8 and 9, all for the "skyrim" game.
        available.setMods({NexusMod(7, QStringLiteral("A"), {}, {}, QStringLiteral("skyrim")),
                           NexusMod(8, QStringLiteral("B"), {}, {}, QStringLiteral("skyrim")),
                           NexusMod(9, QStringLiteral("C"), {}, {}, QStringLiteral("skyrim"))});
        const int role = available.roleNames().key("installed");
        auto marks = [&] {
            QList<bool> out;
            for (int row = 0; row < available.rowCount(); ++row) {
                out << available.index(row).data(role).toBool();
            }
            return out;
        };
        QCOMPARE(marks(), (QList<bool>{false, false, false}));
        InstalledMod eight = mod("B");
        eight.nexusModId = 8; // no game of its own: the profile's
        InstalledMod nine = mod("C");
        nine.nexusModId = 9;
        // Mod 9's own game differs from the given one, so it must not mark row 2 even though the
        // ids match. Both the id and the game have to agree.
        nine.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        QSignalSpy changed(&available, &QAbstractItemModel::dataChanged);
        // Only row 1 turns, so exactly one dataChanged is expected. It is for that row and names
        // only the installed role.
        available.setInstalledMods({eight, nine}, QStringLiteral("skyrim"));
        QCOMPARE(marks(), (QList<bool>{false, true, false}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{role});
        // The same installations again change nothing; none at all clear the mark.
        available.setInstalledMods({eight, nine}, QStringLiteral("skyrim"));
        QCOMPARE(changed.size(), 1);
        // The empty list turns row 1 back, the only row that changes, which gives the second
        // signal.
        available.setInstalledMods({}, QStringLiteral("skyrim"));
        QCOMPARE(marks(), (QList<bool>{false, false, false}));
        QCOMPARE(changed.size(), 2);
    }

    // Two installations of one name are two rows with their own keys, and each such row says where
    // it came from; a row that loses its namesake goes back to the plain line, announced as a change.
    void rowsOfOneNameAreToldApart() {
        // Three mods share the name Shared but differ in source URL, id, game or install time, so
        // they are distinct records. "other" has a name that no other mod uses.
        InstalledMod fromNexus = mod("Shared");
        fromNexus.sourceUrl = QStringLiteral("https://cf-files.example.net/1/Shared.zip");
        fromNexus.nexusModId = 77;
        fromNexus.nexusGameDomain = QStringLiteral("lethalcompany");
        InstalledMod fromThunderstore = mod("Shared", false);
        fromThunderstore.sourceUrl =
            QStringLiteral("https://thunderstore.io/package/download/O/Shared/1.0.0/");
        fromThunderstore.installedAt = LocalTimestamp(QDate(2026, 12, 17), QTime(14, 3, 5));
        InstalledMod fromLink = mod("Shared");
        fromLink.installedAt = LocalTimestamp(QDate(2026, 12, 18), QTime(9, 0, 0));
        const InstalledMod other = mod("Other");

        InstalledModsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> roles = model.roleNames();
        auto at = [&](int row, const QByteArray& role) { return model.index(row).data(roles.key(role)); };
        model.setMods({fromNexus, other, fromThunderstore, fromLink});
        QCOMPARE(at(0, "name").toString(), QStringLiteral("Shared"));
        // A row whose name is shared gets a source suffix: a fixed label for the mod with an id,
        // another label for the package-site URL, and the URL's host for a plain link. A row with
        // a unique name, like row 1, gets no suffix.
        QCOMPARE(at(0, "installedLine").toString(),
                 QStringLiteral("Instalado: 2024-05-06 07:08:09 · Nexus Mods"));
        QCOMPARE(at(1, "installedLine").toString(), QStringLiteral("Instalado: 2024-05-06 07:08:09"));
        QCOMPARE(at(2, "installedLine").toString(),
                 QStringLiteral("Desactivado · 2026-12-17 14:03:05 · Thunderstore"));
        QCOMPARE(at(3, "installedLine").toString(),
                 QStringLiteral("Instalado: 2026-12-18 09:00:00 · example.org"));
        QStringList keys;
        for (int row = 0; row < model.rowCount(); ++row) {
            keys << at(row, "installationKey").toString();
        }
        // installationKey gives each row its record's key as a string, in input order.
        QCOMPARE(keys, (QStringList{fromNexus.key().toString(), other.key().toString(),
                                    fromThunderstore.key().toString(), fromLink.key().toString()}));

        // One namesake goes: the other two keep their source; then the last namesake goes too, and
        // the row that stays alone changes without any change of its own record.
        QPersistentModelIndex first(model.index(0));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setMods({fromNexus, other, fromLink});
        // Dropping a namesake from the middle still leaves two rows named Shared. Neither line
        // changes, so no dataChanged is sent, even though the removed row moves the last one up.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(at(2, "installedLine").toString(),
                 QStringLiteral("Instalado: 2026-12-18 09:00:00 · example.org"));
        model.setMods({fromNexus, other});
        QCOMPARE(first.row(), 0);
        QCOMPARE(at(0, "installedLine").toString(), QStringLiteral("Instalado: 2024-05-06 07:08:09"));
        // fromNexus is now alone with its name. Its record is unchanged, yet its line loses the
        // suffix, so the model must send one dataChanged for row 0 that includes installedLine.
        // The persistent index shows that row 0 kept its identity.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 0);
        QVERIFY(changed.at(0).at(2).value<QList<int>>().contains(roles.key("installedLine")));

        // A namesake comes back: the old row says its source again.
        model.setMods({fromNexus, other, fromThunderstore});
        QCOMPARE(at(0, "installedLine").toString(),
                 QStringLiteral("Instalado: 2024-05-06 07:08:09 · Nexus Mods"));
        QCOMPARE(changed.size(),
                 3); // rows 0 and 2: the new row was first read before its name counted as shared
    }

    void busyRowsAreTheirKeysOnly() {
        InstalledMod first = mod("Shared");
        InstalledMod second = mod("Shared");
        second.installedAt = LocalTimestamp(QDate(2026, 12, 17), QTime(14, 3, 5));
        InstalledModsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMods({first, second});
        const int busy = model.roleNames().key("busy");
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // setBusyKeys matches key strings, not names. With both rows named Shared, only the second
        // row, whose install time differs, turns busy, and only that row is announced.
        model.setBusyKeys({second.key().toString()});
        QCOMPARE(model.index(0).data(busy).toBool(), false);
        QCOMPARE(model.index(1).data(busy).toBool(), true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        // Sending the same set again emits nothing. Clearing the set emits one more change, for
        // row 1.
        model.setBusyKeys({second.key().toString()});
        QCOMPARE(changed.size(), 1);
        model.setBusyKeys({});
        QCOMPARE(model.index(1).data(busy).toBool(), false);
        QCOMPARE(changed.size(), 2);
    }

    void stateModelsFollowTheFlows() {
        Home home;
        home.setProfiles({profile("A", modsNamed({"m1", "m2"})), profile("B")});
        QCOMPARE(names(*home.profileListModel()), (QStringList{"A", "B"}));
        // Selecting a profile loads its mods into the installed model, and selecting nothing
        // empties that model.
        home.setSelected(home.profiles()[0]);
        QCOMPARE(names(*home.installedModsModel()), (QStringList{"m1", "m2"}));
        home.setAvailableMods({NexusMod(1, "Uno", "", "", "d"), NexusMod(2, "Dos", "", "", "d")});
        QCOMPARE(names(*home.availableModsListModel()), (QStringList{"Uno", "Dos"}));
        home.setSelected(std::nullopt);
        QCOMPARE(home.installedModsModel()->rowCount(), 0);
    }

    void profileViewKeepsItsProfileOnceAnotherIsSelected() {
        Home home;
        GameProfile a = profile("A", modsNamed({"a1", "a2"}));
        a.nexusGameDomain = QStringLiteral("juego-a");
        const GameProfile b = profile("B", modsNamed({"b1"}));
        home.setProfiles({a, b});
        home.setSelected(a);
        home.setCoverUrl(QStringLiteral("http://portada/a.jpg"));
        home.setAvailableMods({NexusMod(1, "De A", "", "", "juego-a")});

        // The view is bound to home and to a profile by name. isCurrent then says whether that
        // name is home's selection: true while A is selected, false once B is.
        ProfileView view;
        view.setHome(&home);
        view.setProfileName(QStringLiteral("A"));
        QAbstractItemModelTester tester(view.installedMods(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(view.isCurrent());
        // displayPath comes from the stored path C:\Juegos\A, and hasNexusDomain reports the game
        // domain that A was given above.
        QCOMPARE(view.profile().toMap().value("displayPath").toString(), QStringLiteral("C:/Juegos/A"));
        QCOMPARE(view.profile().toMap().value("hasNexusDomain").toBool(), true);
        QCOMPARE(view.coverUrl(), QStringLiteral("http://portada/a.jpg"));
        QCOMPARE(names(*view.installedMods()), (QStringList{"a1", "a2"}));
        QCOMPARE(names(*view.availableMods()), (QStringList{"De A"}));

        // A change inside the profile reaches the view in place.
        QSignalSpy currentChanges(&view, &ProfileView::currentChanged);
        a.mods[0] = a.mods[0].copyWith(false);
        home.setSelected(a);
        QCOMPARE(
            view.installedMods()->index(0).data(view.installedMods()->roleNames().key("isEnabled")).toBool(),
            false);
        // currentChanged must not fire, because the selection stays on A the whole time.
        QCOMPARE(currentChanges.size(), 0);

        // Another profile: the view keeps A's content while it fades out.
        home.setSelected(b);
        home.setCoverUrl(std::nullopt);
        home.setLoadingMods(true);
        // Every part of home that the view shows changes here: the cover is cleared, loading turns
        // on and the offers are emptied. While B is selected, the view must show none of this.
        home.setAvailableMods({});
        QVERIFY(!view.isCurrent());
        QCOMPARE(view.profile().toMap().value("name").toString(), QStringLiteral("A"));
        QCOMPARE(view.coverUrl(), QStringLiteral("http://portada/a.jpg"));
        QVERIFY(!view.loadingMods());
        QCOMPARE(names(*view.installedMods()), (QStringList{"a1", "a2"}));
        QCOMPARE(names(*view.availableMods()), (QStringList{"De A"}));

        // Selected again: it follows once more.
        home.setSelected(a);
        QVERIFY(view.isCurrent());
        // Back on A, the view takes home's current state rather than what it kept, so loading is
        // on and the offers list is empty.
        QVERIFY(view.loadingMods());
        QCOMPARE(view.availableMods()->rowCount(), 0);
    }

    // The mods-folder picker's folders: it opens at the nearest folder that exists, lists only
    // folders, goes in and up, makes a new folder (nested too) and goes into it, and refuses names
    // that would land somewhere else.
    void folderBrowserWalksAndMakesFolders() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // canonicalPath is used so that the expected strings are built from the same resolved path
        // the browser reports.
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("Juego/BepInEx")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("Juego/Data")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("Juego/.oculta")));
        QFile exe(root + QStringLiteral("/Juego/juego.exe"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.close();

        FolderBrowser browser;
        QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto names = [&] {
            QStringList out;
            for (int row = 0; row < browser.rowCount(); ++row) {
                out << browser.data(browser.index(row), FolderBrowser::NameRole).toString();
            }
            return out;
        };
        // Neither "no-existe" nor "tampoco" exists, so the browser ends up at Juego. Its listing
        // leaves out the hidden .oculta folder and the juego.exe file.
        browser.open(root + QStringLiteral("/Juego/no-existe/tampoco"));
        // folder() reports native separators, so the expected path is converted the same way.
        QCOMPARE(browser.folder(), QDir::toNativeSeparators(root + QStringLiteral("/Juego")));
        QCOMPARE(names(), (QStringList{"BepInEx", "Data"}));
        QCOMPARE(browser.count(), 2);

        // Row 0 is BepInEx, which has no subfolders, so count is 0. folderUrl is the same place as
        // a file URL.
        browser.enter(0);
        QCOMPARE(browser.folder(), QDir::toNativeSeparators(root + QStringLiteral("/Juego/BepInEx")));
        QCOMPARE(browser.count(), 0);
        QCOMPARE(browser.folderUrl(), QUrl::fromLocalFile(root + QStringLiteral("/Juego/BepInEx")));

        // The surrounding spaces are trimmed and the slash makes a nested path. Both plugins and
        // extra are created, and the browser moves into the deeper one.
        QVERIFY(browser.createFolder(QStringLiteral(" plugins/extra ")));
        QCOMPARE(browser.folder(), QDir::toNativeSeparators(root + QStringLiteral("/Juego/BepInEx/plugins/extra")));
        QVERIFY(browser.problem().isEmpty());
        // Going up from extra lands in plugins, whose only folder is extra.
        browser.up();
        QCOMPARE(names(), QStringList{"extra"});

        // Each refused name must make createFolder return false, set its own problem text and
        // leave the listing unchanged. The cases are an empty name, a name climbing out, an
        // absolute path, the reserved name con, and a name with a colon.
        const struct {
            const char* name;
            const char* problem;
        } refused[] = {
            {"", "Escribe el nombre de la carpeta nueva."},
            {"../fuera", "\"../fuera\" no sirve como nombre de carpeta."},
            {"/tmp/x", "\"/tmp/x\" no sirve como nombre de carpeta."},
            {"con", "\"con\" no sirve como nombre de carpeta."},
            {"a:b", "\"a:b\" no sirve como nombre de carpeta."},
        };
        for (const auto& c : refused) {
            QVERIFY2(!browser.createFolder(QString::fromUtf8(c.name)), c.name);
            QCOMPARE(browser.problem(), QString::fromUtf8(c.problem));
            QCOMPARE(names(), QStringList{"extra"});
        }
        // Confirms that "../fuera" created nothing beside plugins.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Juego/BepInEx/fuera")));

        // A typed path that is no folder leaves it where it was.
        QVERIFY(!browser.go(root + QStringLiteral("/Juego/juego.exe")));
        QCOMPARE(names(), QStringList{"extra"});
        // go accepts a path with native separators. A successful go clears the problem left by the
        // last refused name and lists Juego again.
        QVERIFY(browser.go(QDir::toNativeSeparators(root + QStringLiteral("/Juego"))));
        QVERIFY(browser.problem().isEmpty());
        QCOMPARE(names(), (QStringList{"BepInEx", "Data"}));
        QVERIFY(browser.canGoUp());
    }

    // modifiedText writes the day without a leading zero, a three-letter Spanish month, the year,
    // and the time as two-digit 24-hour hour and minute, e.g. "2 ene 2025, 23:59". An invalid date
    // gives an empty string.
    void folderDatesAreSpanish() {
        QCOMPARE(FolderBrowser::modifiedText(QDateTime(QDate(2026, 12, 17), QTime(8, 5))),
                 QStringLiteral("17 dic 2026, 08:05"));
        QCOMPARE(FolderBrowser::modifiedText(QDateTime(QDate(2025, 1, 2), QTime(23, 59))),
                 QStringLiteral("2 ene 2025, 23:59"));
        QCOMPARE(FolderBrowser::modifiedText(QDateTime()), QString());
    }
};

// QTEST_MAIN makes the main function that runs the test class. The moc include supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(TestMainWindowModels)
#include "tst_main_window_models.moc"
