#pragma once

#include "store/profile.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

class UserPrompts;

// The profile of that name in the list, or none.
std::optional<GameProfile> findProfileByName(const QList<GameProfile>& list, const QString& name);

// What every flow of the main window shares, and nothing more: the profiles as last loaded and
// the selection, the status line of the running operation, the transient messages, a way to
// reload, and the port through which to ask the user. The window's state implements it for the
// program; tests give a flow a session of their own.
class Session {
public:
    virtual ~Session() = default;

    // --- the profiles as last loaded ---------------------------------------------------------
    virtual const QList<GameProfile>& profiles() const = 0;
    virtual const std::optional<GameProfile>& selectedProfile() const = 0;
    // The loaded profile of that name, or null.
    const GameProfile* profileNamed(const QString& name) const;

    // --- status of the running operation, per profile -------------------------------------------
    // Each profile has its own status line: an operation reports on the profile it works on, and
    // the window shows the selected profile's. An error line is drawn as one.
    enum class StatusTone { Normal, Error };
    virtual void setBusy(const QString& profileName, bool value) = 0;
    virtual void setStatusText(const QString& profileName, const QString& value,
                               StatusTone tone = StatusTone::Normal) = 0;
    virtual void setProgress(const QString& profileName, std::optional<double> value) = 0;
    // Lets the user stop that profile's running operation ("Cancelar" beside its status line)
    // until the offer is withdrawn or taken; a press withdraws it and calls cancel once. The number
    // given withdraws this offer only: an operation that ends never takes away a later one's.
    virtual quint64 offerCancel(const QString& profileName, std::function<void()> cancel) = 0;
    virtual void withdrawCancel(const QString& profileName, quint64 offer) = 0;

    // --- messages ------------------------------------------------------------------------------
    // Queues a transient message; each is shown after the one before it has gone.
    virtual void showSnack(const QString& message) = 0;
    // Tells the user, and the diagnostic log, that an operation ended with an error:
    // "{leadIn}{error}".
    virtual void reportError(const QString& leadIn, const QString& error) = 0;

    // --- reload --------------------------------------------------------------------------------
    // Reads the stored profiles again; the selection stays on the profile of the same name.
    virtual QCoro::Task<> loadProfiles() = 0;
    // Reads the stored profiles again and shows the selected one as stored.
    virtual QCoro::Task<> refreshSelectedProfile() = 0;
    // Selects a profile and loads what is shown for its game: always, or only when its game is not
    // the one shown already.
    enum class Extras { Reload, KeepForSameGame };
    virtual void selectProfile(const GameProfile& profile, Extras extras = Extras::Reload) = 0;

    // --- flows started from a flow -------------------------------------------------------------
    // Runs a flow on its own; an error it does not turn into a message itself ends only that flow,
    // and reaches the user and the diagnostic log.
    virtual void startFlow(QCoro::Task<> task) = 0;

    // --- asking the user -----------------------------------------------------------------------
    // Never null: without a screen, every dialog counts as dismissed.
    virtual UserPrompts& prompts() = 0;
};

} // namespace zentrova
