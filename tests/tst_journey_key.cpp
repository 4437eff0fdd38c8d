#include "store/profile.h"
#include "support/journey.h"

#include <QDir>
#include <QQuickItem>
#include <QtTest>

// A returning user with a profile of a Nexus game and no key: the key saved in "Ajustes" fills the
// "Mods" grid by the time the user is back, without choosing the profile again; a key Nexus refuses,
// saved later, puts Nexus's reason where the list was. The settings page says each time whether
// Nexus takes the key.
using namespace zentrova;
using test::Journey;
using test::QmlHarness;

namespace {

const QString goodKey = QStringLiteral("journey-key-0003");
const QString refusedKey = QStringLiteral("journey-key-revoked");
const QString noKey = QStringLiteral("Configura tu API key de Nexus en Ajustes para ver mods.");
const QString refusedInGrid = QStringLiteral("API key de Nexus inválida o caducada.");
const QString modName = QStringLiteral("SkyUI"); // first of the trending fixture

} // namespace

class TestJourneyKey : public QObject {
    Q_OBJECT

    static int shownCards(Journey& j) {
        int shown = 0;
        for (QQuickItem* card : j.qml().items(QStringLiteral("modCard"))) {
            shown += QmlHarness::isShown(card) ? 1 : 0;
        }
        return shown;
    }

    // Opens "Ajustes", replaces the key in the field, saves it and waits for Nexus's verdict; then
    // goes back to the main window.
    static bool saveKey(Journey& j, const QString& key, const QString& verdict) {
        if (!j.clickItem(QStringLiteral("settingsButton"))) {
            return false;
        }
        QQuickItem* keyField = j.waitShown(QStringLiteral("apiKeyField"));
        // The page fills in as its answers arrive (the release and its notes above the field): the
        // field is clicked once it stands still.
        if (!keyField || !j.waitShown(QStringLiteral("versionLine"), 10000)) {
            return false;
        }
        j.click(keyField);
        if (!j.qml().waitFor([keyField] { return keyField->hasActiveFocus(); })) {
            return false;
        }
        QTest::keyClick(j.qml().window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(j.qml().window(), Qt::Key_Delete);
        j.type(key);
        if (!j.clickButton(QStringLiteral("Guardar API key")) || !j.waitForText(verdict)) {
            qWarning("%s", qPrintable(j.drawnTexts()));
            return false;
        }
        if (!j.clickItem(QStringLiteral("backButton"))) {
            return false;
        }
        return j.qml().waitFor([&] { return j.qml().window()->property("pageDepth").toInt() == 1; }) &&
               j.waitGone(QStringLiteral("settingsPage")) && j.waitForPagesAtRest();
    }

private Q_SLOTS:
    void aSavedKeyTakesEffectWithoutAClick() {
        Journey j;
        j.catalogue().setNexusApiKey(goodKey.toUtf8());
        const QString modsDir = j.home() + QStringLiteral("/Juegos/Skyrim/Data");
        QVERIFY(QDir().mkpath(modsDir));
        GameProfile seeded;
        seeded.name = QStringLiteral("Skyrim");
        seeded.modsPath = modsDir;
        seeded.nexusGameDomain = QStringLiteral("skyrimspecialedition");
        j.storeProfile(seeded);

        QVERIFY(j.openWindow());
        QVERIFY(j.qml().dismissEarlyAccessNotice());
        QVERIFY2(j.waitForText(noKey), qPrintable(j.drawnTexts()));

        // --- the key Nexus takes ------------------------------------------------------------------
        QVERIFY(
            saveKey(j, goodKey, QStringLiteral("API key guardada. Nexus la acepta (usuario Ñandú_Modder).")));
        QCOMPARE(j.storedNexusKey().value_or(QString()), goodKey);
        QVERIFY2(j.qml().waitFor([&] { return shownCards(j) > 0 && j.showsText(modName); }, 10000),
                 qPrintable(j.drawnTexts()));
        QVERIFY(!j.showsText(noKey));
        j.screenshot(QStringLiteral("key_saved_grid_filled"));

        // --- a key Nexus refuses: its reason instead of the list the good key fetched -------------
        QVERIFY(saveKey(j, refusedKey,
                        QStringLiteral("API key guardada, pero Nexus la rechaza: API key de Nexus inválida o "
                                       "caducada.")));
        QVERIFY2(j.waitForText(refusedInGrid, 10000), qPrintable(j.drawnTexts()));
        QVERIFY2(j.qml().waitFor([&] { return shownCards(j) == 0; }), qPrintable(j.drawnTexts()));
        QVERIFY(!j.showsText(modName));
        j.screenshot(QStringLiteral("key_refused_grid_says_why"));
        // The key is written nowhere but the credential store.
        for (const QString& line : j.logLines()) {
            QVERIFY2(!line.contains(goodKey) && !line.contains(refusedKey), qPrintable(line));
        }
    }

    // A profile made without its Nexus game says so in its header; "Vincular" opens the game
    // search, a typed name that is no game asks for a pick, and the picked game brings the cover
    // and the "Mods" grid at once.
    void aGameLinkedLaterBringsItsCoverAndMods() {
        Journey j;
        j.catalogue().setNexusApiKey(goodKey.toUtf8());
        j.storeNexusKey(goodKey);
        const QString modsDir = j.home() + QStringLiteral("/Juegos/Skyrim/Data");
        QVERIFY(QDir().mkpath(modsDir));
        GameProfile seeded;
        seeded.name = QStringLiteral("Mi Skyrim");
        seeded.modsPath = modsDir;
        j.storeProfile(seeded);

        QVERIFY(j.openWindow());
        QVERIFY(j.qml().dismissEarlyAccessNotice());
        // Profiles stored by an earlier journey of this program may be listed first.
        QQuickItem* tile = nullptr;
        QVERIFY(j.qml().waitFor([&] {
            for (QQuickItem* item : j.qml().items(QStringLiteral("profileTile"))) {
                if (item->property("name").toString() == u"Mi Skyrim" && QmlHarness::isShown(item)) {
                    tile = item;
                }
            }
            return tile != nullptr;
        }));
        j.click(tile);
        QVERIFY2(j.waitForText(QStringLiteral("Sin vincular a Nexus")), qPrintable(j.drawnTexts()));
        // The other game's grid leaves with its page.
        QVERIFY2(j.qml().waitFor([&] { return !j.showsText(QStringLiteral("Ver todos")) && shownCards(j) == 0; }),
                 qPrintable(j.drawnTexts()));
        j.screenshot(QStringLiteral("profile_unlinked"));

        QVERIFY(j.clickItem(QStringLiteral("linkNexusButton")));
        QVERIFY(j.waitDialog(QStringLiteral("linkGameDialog")));
        QVERIFY(j.waitForText(QStringLiteral("Vincular \"Mi Skyrim\" a Nexus")));
        QQuickItem* field = j.waitShown(QStringLiteral("gameNameField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Mi Skyrim"));
        QVERIFY(!j.showsText(QStringLiteral("Comprado"), j.dialogContent(QStringLiteral("linkGameDialog"))));
        // The profile's own name is no game of the catalogue: the dialog asks for a pick.
        QVERIFY(j.catalogue().waitForRequest(QStringLiteral("/v1/games.json")) ||
                !j.catalogue().requestsTo(QStringLiteral("/v1/games.json")).isEmpty());
        QQuickItem* accept = j.waitShown(QStringLiteral("acceptButton"));
        QVERIFY(accept);
        j.click(accept);
        QVERIFY2(j.waitForText(QStringLiteral("Elige el juego en la lista de sugerencias.")), qPrintable(j.drawnTexts()));
        QVERIFY(j.waitDialog(QStringLiteral("linkGameDialog"), 0));

        j.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(j.qml().window(), Qt::Key_A, Qt::ControlModifier);
        j.type(QStringLiteral("skyrim special"));
        QQuickItem* suggestion = nullptr;
        QVERIFY2(j.qml().waitFor([&] {
            for (QQuickItem* row : j.qml().items(QStringLiteral("suggestionRow"))) {
                if (QmlHarness::isShown(row) && j.showsText(QStringLiteral("skyrimspecialedition"), row)) {
                    suggestion = row;
                }
            }
            return suggestion != nullptr;
        }),
                 qPrintable(j.drawnTexts()));
        j.screenshot(QStringLiteral("link_game_search"));
        j.click(suggestion);
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("Skyrim Special Edition"));
        QVERIFY(j.waitGone(QStringLiteral("suggestionRow")));
        QVERIFY(j.clickButton(QStringLiteral("Vincular")));
        QVERIFY2(j.waitDialogGone(QStringLiteral("linkGameDialog")), qPrintable(j.drawnTexts()));
        QVERIFY(j.waitForSnack(QStringLiteral("\"Mi Skyrim\" vinculado a Skyrim Special Edition en Nexus.")));

        // The domain is stored; the header, the cover and the grid follow without another click.
        QVERIFY2(j.waitForText(QStringLiteral("Nexus: skyrimspecialedition")), qPrintable(j.drawnTexts()));
        QVERIFY(!j.showsText(QStringLiteral("Sin vincular a Nexus")));
        QVERIFY2(j.qml().waitFor([&] { return shownCards(j) > 0 && j.showsText(modName); }, 10000),
                 qPrintable(j.drawnTexts()));
        QVERIFY(j.showsText(QStringLiteral("Ver todos")));
        bool stored = false;
        for (const nlohmann::json& profile : j.profileDocument()) {
            if (profile.value("name", "") == "Mi Skyrim") {
                stored = profile.value("nexusGameDomain", "") == "skyrimspecialedition";
            }
        }
        QVERIFY(stored);
        QVERIFY2(j.qml().waitFor([&] {
            QQuickItem* cover = j.qml().item(QStringLiteral("headerCover"));
            return cover && !cover->property("url").toString().isEmpty();
        }),
                 qPrintable(j.drawnTexts()));
        j.qml().settle(600);
        j.screenshot(QStringLiteral("profile_linked_later"));
    }
};

ZENTROVA_JOURNEY_MAIN(TestJourneyKey)
#include "tst_journey_key.moc"
