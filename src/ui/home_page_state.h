#pragma once

#include "store/profile.h"
#include "store/profile_store.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace zentrova {

// The main window's state. The screens draw from its properties and call its operations; the
// operations are the flows that change profiles and mods.
class HomePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList launchArgs READ launchArgs WRITE setLaunchArgs NOTIFY launchArgsChanged)
    Q_PROPERTY(QVariantList profiles READ profilesModel NOTIFY profilesChanged)
    Q_PROPERTY(QString selectedProfileName READ selectedProfileName NOTIFY selectedProfileChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    explicit HomePageState(QObject* parent = nullptr);

    QStringList launchArgs() const { return args; }
    void setLaunchArgs(const QStringList& value);

    const QList<GameProfile>& profiles() const { return loadedProfiles; }
    QVariantList profilesModel() const;
    QString selectedProfileName() const;
    bool busy() const { return isBusy; }
    QString statusText() const { return status; }

    // Called once when the window has opened.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectProfile(const QString& name);

    // Reloads the profile list from the store and keeps the selection by name.
    QCoro::Task<> loadProfiles();

Q_SIGNALS:
    void launchArgsChanged();
    void profilesChanged();
    void selectedProfileChanged();
    void busyChanged();
    void statusTextChanged();

private:
    void setStatusText(const QString& text);

    QStringList args;
    ProfileStore store;
    QList<GameProfile> loadedProfiles;
    std::optional<QString> selectedName;
    bool isBusy = false;
    QString status;
};

} // namespace zentrova
