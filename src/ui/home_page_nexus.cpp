#include "ui/home_page_state.h"

namespace zentrova {

QCoro::Task<> HomePageState::loadProfileExtras() {
    Q_EMIT profileExtrasRequested();
    auto cover = loadCoverImage();
    auto mods = loadAvailableMods();
    co_await std::move(cover);
    co_await std::move(mods);
}

// The cover picture and the catalogue's mods for the selected game come with the Nexus flows;
// until then the header shows its plain fill and the "Mods" section stays empty.
QCoro::Task<> HomePageState::loadCoverImage() { co_return; }

QCoro::Task<> HomePageState::loadAvailableMods() { co_return; }

} // namespace zentrova
