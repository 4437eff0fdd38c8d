#pragma once

#include "flows/session.h"
#include "flows/user_prompts.h"
#include "store/profile_store.h"
#include "support/test_helpers.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <optional>

namespace zentrova::test {

// A session for one flow under test, without a window: the profiles come from the store, and
// every status change, progress value, message and error is recorded in order. Flows started from
// the flow run to their end before the test looks (see settle()).
class FakeSession : public Session {
public:
    explicit FakeSession(UserPrompts& port) : port(port) {}

    QList<GameProfile> list;
    std::optional<GameProfile> selection;
    int selections = 0; // how often selectProfile was called

    QList<bool> busyValues;
    QStringList statuses;
    QStringList errorStatuses;  // the lines said in the error tone, also in statuses
    QStringList statusProfiles; // whose status each change was, in order
    QList<std::optional<double>> progressValues;
    QStringList snacks;
    QStringList errors; // "{leadIn}{error}" as reportError shows it
    std::deque<QCoro::Task<>> started;
    // The stop offered on each profile's status line now, by profile name.
    QHash<QString, std::pair<quint64, std::function<void()>>> cancels;

    const QList<GameProfile>& profiles() const override { return list; }
    const std::optional<GameProfile>& selectedProfile() const override { return selection; }
    void setBusy(const QString& profileName, bool value) override {
        statusProfiles.append(profileName);
        busyValues.append(value);
    }
    void setStatusText(const QString& profileName, const QString& value, StatusTone tone) override {
        statusProfiles.append(profileName);
        statuses.append(value);
        if (tone == StatusTone::Error) {
            errorStatuses.append(value);
        }
    }
    void setProgress(const QString& profileName, std::optional<double> value) override {
        statusProfiles.append(profileName);
        progressValues.append(value);
    }
    quint64 offerCancel(const QString& profileName, std::function<void()> cancel) override {
        cancels.insert(profileName, {++lastOffer, std::move(cancel)});
        return lastOffer;
    }
    void withdrawCancel(const QString& profileName, quint64 offer) override {
        if (cancels.contains(profileName) && cancels.value(profileName).first == offer) {
            cancels.remove(profileName);
        }
    }
    // The user's "Cancelar" on that profile's status line; false when nothing was offered.
    bool cancel(const QString& profileName) {
        if (!cancels.contains(profileName)) {
            return false;
        }
        const std::function<void()> stop = cancels.take(profileName).second;
        stop();
        return true;
    }
    void showSnack(const QString& message) override { snacks.append(message); }
    void reportError(const QString& leadIn, const QString& error) override {
        errors.append(leadIn + error);
        snacks.append(leadIn + error);
    }
    QCoro::Task<> loadProfiles() override {
        list = co_await store.loadProfiles();
        std::optional<GameProfile> again =
            selection ? findProfileByName(list, selection->name) : std::nullopt;
        if (!again && !list.isEmpty()) {
            again = list.first();
        }
        selection = again;
    }
    QCoro::Task<> refreshSelectedProfile() override {
        list = co_await store.loadProfiles();
        selection = selection ? findProfileByName(list, selection->name) : std::nullopt;
    }
    void selectProfile(const GameProfile& profile, Extras) override {
        selection = profile;
        ++selections;
    }
    void startFlow(QCoro::Task<> task) override { started.push_back(std::move(task)); }
    UserPrompts& prompts() override { return port; }

    // Runs the flows started so far (and those they start) to their end, in order.
    void settle() {
        while (!started.empty()) {
            QCoro::Task<> next = std::move(started.front());
            started.pop_front();
            try {
                awaitTask(std::move(next));
            } catch (const std::exception& e) {
                errors.append(QString::fromUtf8(e.what()));
            }
        }
    }

    // Loads the stored profiles and selects the one of that name (or the first).
    void useStored(const QString& selected = {}) {
        awaitTask(loadProfiles());
        if (!selected.isEmpty()) {
            selection = findProfileByName(list, selected);
        }
    }

private:
    static void awaitTask(QCoro::Task<> task) { await(std::move(task)); }

    UserPrompts& port;
    ProfileStore store;
    quint64 lastOffer = 0;
};

} // namespace zentrova::test
