/*
 * Opens the description dialogs for Nexus mods, Thunderstore packages and installed mods, and
 * starts the matching install flow through the session when the user accepts a catalogue dialog.
 * The dialog contents come from the builders in descriptions. Each coroutine holds a QPointer to
 * itself and checks it after every await, because the object may be gone by the time a fetch or a
 * dialog finishes.
 */
#include "flows/description_flow.h"

#include "catalogues/nexus_api.h"
#include "flows/descriptions.h"
#include "flows/flow_support.h"
#include "flows/nexus_install_flow.h"
#include "flows/session.h"
#include "flows/thunderstore_install_flow.h"
#include "flows/user_prompts.h"

namespace zentrova {

DescriptionFlow::DescriptionFlow(Session& session, NexusInstallFlow& nexus,
                                 ThunderstoreInstallFlow& thunderstore, QObject* parent)
    : QObject(parent), session(session), nexus(nexus), thunderstore(thunderstore) {}

QCoro::Task<> DescriptionFlow::showModDescription(NexusMod mod) {
    QPointer<DescriptionFlow> self(this);
    // With no usable key (none stored, empty, or unreadable) nothing is shown at all, not even the
    // summary.
    const std::optional<QString> key = co_await readNexusKey();
    if (!self || !key) {
        co_return;
    }
    // Runs on its own; it writes its report once and never fails.
    NexusApi::probeMediaSchemaOnce(*key);
    ModDescriptionDialog dialog = co_await buildNexusDescription(mod, *key);
    if (!self) {
        co_return;
    }
    // Reached only through self, since this may have been destroyed while the description was
    // being built.
    const bool install = co_await self->session.prompts().showNexusDescription(std::move(dialog));
    if (self && install) {
        self->session.startFlow(self->nexus.installMod(mod));
    }
}

QCoro::Task<> DescriptionFlow::showInstalledModDescription(InstalledMod mod) {
    // A record with both a Nexus id and a domain gets the full Nexus dialog, with its install
    // button, instead of the plain card.
    if (const std::optional<NexusMod> identity = nexusIdentityOf(mod)) {
        co_await showModDescription(*identity);
        co_return;
    }
    InstalledModCardDialog card = buildInstalledModCard(mod);
    co_await session.prompts().showInstalledModCard(std::move(card));
}

QCoro::Task<> DescriptionFlow::showThunderstoreDescription(ThunderstoreMod package) {
    QPointer<DescriptionFlow> self(this);
    ModDescriptionDialog dialog = co_await buildThunderstoreDescription(package);
    if (!self) {
        co_return;
    }
    const bool install = co_await self->session.prompts().showThunderstoreDescription(std::move(dialog));
    if (self && install) {
        const std::optional<QString> icon = package.icon;
        self->session.startFlow(self->thunderstore.installFromThunderstore(package.name, icon, package));
    }
}

} // namespace zentrova
