#pragma once

#include "ui/main_window_models.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace zentrova {

class HomePageState;

// What the content area shows for one profile, pinned to that profile's name: while the home
// state's selection has that name it follows the state (profile fields, cover, the Nexus list and
// its loading state, the installed mods); once another profile is selected it keeps what it showed,
// so the old content can fade out unchanged while the new one comes in.
class ProfileView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zentrova::HomePageState* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QString profileName READ profileName WRITE setProfileName NOTIFY profileNameChanged)
    Q_PROPERTY(bool current READ isCurrent NOTIFY currentChanged)
    Q_PROPERTY(QVariant profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY coverUrlChanged)
    Q_PROPERTY(bool loadingMods READ loadingMods NOTIFY loadingModsChanged)
    Q_PROPERTY(QString modsError READ modsError NOTIFY modsErrorChanged)
    // The profile's download progress, 0 to 1, or null when there is none or it is not known.
    Q_PROPERTY(QVariant progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(zentrova::InstalledModsModel* installedMods READ installedMods CONSTANT)
    Q_PROPERTY(zentrova::AvailableModsModel* availableMods READ availableMods CONSTANT)
    // The last update check of this profile: how many installations have a newer version, how many
    // of those need the Nexus web site, and whether a check runs now.
    Q_PROPERTY(int updateCount READ updateCount NOTIFY updatesChanged)
    Q_PROPERTY(int websiteUpdateCount READ websiteUpdateCount NOTIFY updatesChanged)
    Q_PROPERTY(bool checkingUpdates READ checkingUpdates NOTIFY updatesChanged)

public:
    explicit ProfileView(QObject* parent = nullptr);

    HomePageState* home() const { return state; }
    void setHome(HomePageState* value);
    QString profileName() const { return name; }
    void setProfileName(const QString& value);
    bool isCurrent() const { return current; }
    QVariant profile() const { return profileValue; }
    QString coverUrl() const { return cover; }
    bool loadingMods() const { return loading; }
    QString modsError() const { return error; }
    QVariant progress() const { return progressValue; }
    InstalledModsModel* installedMods() { return &installed; }
    AvailableModsModel* availableMods() { return &available; }
    int updateCount() const;
    int websiteUpdateCount() const;
    bool checkingUpdates() const;

Q_SIGNALS:
    void homeChanged();
    void profileNameChanged();
    void currentChanged();
    void profileChanged();
    void coverUrlChanged();
    void loadingModsChanged();
    void modsErrorChanged();
    void progressChanged();
    void updatesChanged();

private:
    void follow();
    void takeProfile();
    void takeExtras();
    void takeBusy();
    void takeProgress();

    QPointer<HomePageState> state;
    QString name;
    bool current = false;
    QVariant profileValue;
    QString cover;
    bool loading = false;
    QString error;
    QVariant progressValue;
    InstalledModsModel installed;
    AvailableModsModel available;
    QList<QMetaObject::Connection> connections;
};

} // namespace zentrova
