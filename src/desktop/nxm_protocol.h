#pragma once

#include "base/process_runner.h"

#include <QString>
#include <optional>
#include <qcorotask.h>

namespace zentrova {

// One nxm:// link as the Nexus Mods site hands it to a mod manager:
// nxm://{domain}/mods/{modId}/files/{fileId}?key={key}&expires={expires}
struct NxmLink {
    QString domain; // the link's host, which URL parsing lower-cases
    qint64 modId = 0;
    qint64 fileId = 0;
    std::optional<QString> key; // one-time download key: a secret, never shown
    std::optional<QString> expires;

    // None for anything that is not such a link. Never throws.
    static std::optional<NxmLink> tryParse(const QString& text);

    bool operator==(const NxmLink&) const = default;
};

// Makes the desktop start this program with the link as its one argument when the user follows
// an nxm:// link: the registry keys under HKCU\Software\Classes\nxm on Windows, a desktop entry
// declared as the default x-scheme-handler/nxm elsewhere.
class NxmProtocolRegistrar {
public:
    enum class Style { Windows, FreeDesktop };

    struct Options {
#ifdef Q_OS_WIN
        Style style = Style::Windows;
#else
        Style style = Style::FreeDesktop;
#endif
        QString executable;         // empty: this program's own executable
        QString applicationsFolder; // FreeDesktop only; empty: the user's applications folder
        ProcessRunner runner = runProcess;
        // FreeDesktop only: where the link to a program whose path holds a "%" goes; empty: the
        // folder "launcher" in the application-support folder.
        QString launcherFolder;
    };

    static constexpr const char* commandKey = "HKCU\\Software\\Classes\\nxm\\shell\\open\\command";
    static constexpr const char* desktopFileName = "zentrova-nxm-handler.desktop";
    static constexpr const char* mimeType = "x-scheme-handler/nxm";

    NxmProtocolRegistrar();
    explicit NxmProtocolRegistrar(Options options);

    // True when some program is registered for the scheme (not necessarily this one: a scheme
    // claimed by another mod manager is left alone). On a free desktop the handler must also be
    // one that GLib can start: an entry it refuses counts as no registration, so it is written
    // again. Throws when the tool cannot be started.
    QCoro::Task<bool> isRegistered();

    // Writes the registration unless the one in place already does its job: our own entry as
    // registerScheme would write it now and named the default by xdg-mime, or another program's
    // entry that GLib can start. Answers whether it wrote. Throws like isRegistered and
    // registerScheme.
    QCoro::Task<bool> ensureRegistered();

    // Writes the registration. Throws zentrova::Error "No se pudo registrar el protocolo nxm://
    // ({error output})" on the first step that fails; earlier steps stay written.
    QCoro::Task<> registerScheme();

    // The argument lists of the four "reg" runs, in order.
    static QList<QStringList> windowsRegistrySteps(const QString& executable);

    // The desktop entry that hands a link to the executable as one argument.
    static QString desktopEntry(const QString& executable);

    // The executable quoted as one argument of a desktop entry's Exec key, with the escaping of
    // quoted arguments and then that of desktop-entry string values applied.
    static QString desktopExecArgument(const QString& executable);

    // GLib refuses an entry whose program path holds a "%" (it looks for the program before the
    // "%%" escape is undone). Such a program is entered through a symbolic link without "%" in
    // the launcher folder; answers the path to write into the entry.
    static QString launchablePath(const QString& executable, const QString& launcherFolder);

private:
    QString executable() const;
    QString applicationsFolder() const;
    QString launcherFolder() const;
    bool ownEntryLaunchable() const;
    // The default handler xdg-mime names for the scheme; empty for none or a failed query.
    QCoro::Task<QString> defaultHandler();
    QCoro::Task<bool> handlerLaunchable(QString handler);
    // The program path our entry must name now; none when the launcher link it needs is missing
    // or leads elsewhere.
    std::optional<QString> currentProgramPath() const;
    bool ownEntryCurrent() const;

    Options options;
};

} // namespace zentrova
