#pragma once

#include "ui/home_page_state.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

namespace zentrova::test {

// One profile's status line as it changes, whichever profile is shown meanwhile: each value is
// recorded when it differs from the one before (the first against an empty, idle line), as the
// window's own change signals report the shown profile's.
class StatusRecorder : public QObject {
public:
    StatusRecorder(HomePageState* state, const QString& profileName) {
        connect(state, &HomePageState::profileStatusChanged, this,
                [this, state, profileName](const QString& name) {
                    if (name != profileName) {
                        return;
                    }
                    const QString text = state->statusTextOf(name);
                    if (text != lastText) {
                        texts << text;
                        lastText = text;
                    }
                    const bool isBusy = state->busyOf(name);
                    if (isBusy != lastBusy) {
                        busy << isBusy;
                        lastBusy = isBusy;
                    }
                    const std::optional<double> value = state->progressOf(name);
                    if (value != lastProgress) {
                        progress << value;
                        lastProgress = value;
                    }
                });
    }

    QStringList texts;
    QList<bool> busy;
    QList<std::optional<double>> progress;

private:
    QString lastText;
    bool lastBusy = false;
    std::optional<double> lastProgress;
};

} // namespace zentrova::test
