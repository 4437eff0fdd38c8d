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
        if (!keyField) {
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
};

ZENTROVA_JOURNEY_MAIN(TestJourneyKey)
#include "tst_journey_key.moc"
