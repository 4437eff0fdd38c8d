#include "ui/home_page_state.h"

#include "app/error.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>

namespace zentrova {

HomePageState::HomePageState(QObject* parent)
    : QObject(parent), args(QCoreApplication::arguments().mid(1)) {}

void HomePageState::setLaunchArgs(const QStringList& value) {
    if (args == value) {
        return;
    }
    args = value;
    Q_EMIT launchArgsChanged();
}

QVariantList HomePageState::profilesModel() const {
    QVariantList list;
    list.reserve(loadedProfiles.size());
    for (const GameProfile& profile : loadedProfiles) {
        QVariantMap item;
        item.insert(QStringLiteral("name"), profile.name);
        item.insert(QStringLiteral("modsPath"), profile.modsPath);
        item.insert(QStringLiteral("nexusGameDomain"), profile.nexusGameDomain.value_or(QString()));
        item.insert(QStringLiteral("modCount"), profile.mods.size());
        list.append(item);
    }
    return list;
}

QString HomePageState::selectedProfileName() const { return selectedName.value_or(QString()); }

void HomePageState::setStatusText(const QString& text) {
    if (status == text) {
        return;
    }
    status = text;
    Q_EMIT statusTextChanged();
}

void HomePageState::start() {
    [](QPointer<HomePageState> self) -> QCoro::Task<> {
        co_await self->loadProfiles();
    }(this);
}

void HomePageState::selectProfile(const QString& name) {
    for (const GameProfile& profile : loadedProfiles) {
        if (profile.name == name) {
            selectedName = name;
            Q_EMIT selectedProfileChanged();
            return;
        }
    }
}

QCoro::Task<> HomePageState::loadProfiles() {
    QPointer<HomePageState> self(this);
    QList<GameProfile> profiles;
    try {
        profiles = co_await store.loadProfiles();
    } catch (const std::exception& e) {
        if (self) {
            self->setStatusText(QStringLiteral("Error: ") + errorText(e));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    self->loadedProfiles = std::move(profiles);
    if (self->selectedName) {
        const bool stillThere = std::any_of(self->loadedProfiles.cbegin(), self->loadedProfiles.cend(),
                                            [&](const GameProfile& p) { return p.name == *self->selectedName; });
        if (!stillThere) {
            self->selectedName.reset();
        }
    }
    if (!self->selectedName && !self->loadedProfiles.isEmpty()) {
        self->selectedName = self->loadedProfiles.first().name;
    }
    Q_EMIT self->profilesChanged();
    Q_EMIT self->selectedProfileChanged();
}

} // namespace zentrova
