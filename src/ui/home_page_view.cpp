#include "ui/home_page_state.h"

namespace zentrova {

// Entry points of the main window that QML waits for. The mod is looked up by id rather than by
// position: the list may have been reloaded between drawing a card and pressing it.

PendingFlow* HomePageState::installNexusMod(qint64 modId) {
    for (const NexusMod& mod : std::as_const(availableModList)) {
        if (mod.modId == modId) {
            return PendingFlow::start(installMod(mod));
        }
    }
    return PendingFlow::done();
}

PendingFlow* HomePageState::showNexusModDescription(qint64 modId) {
    for (const NexusMod& mod : std::as_const(availableModList)) {
        if (mod.modId == modId) {
            return PendingFlow::start(showModDescription(mod));
        }
    }
    return PendingFlow::done();
}

} // namespace zentrova
