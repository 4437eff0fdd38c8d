#pragma once

#include "store/profile.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

namespace zentrova {

class UserPrompts;

// One mod of a share code.
struct ModpackEntry {
    QString name;               // "Mod" when the code has none
    QString url;                // "" when the code has none
    std::optional<QString> pic; // none when the code has none
    bool operator==(const ModpackEntry&) const = default;
};

// What a share code carries: the game's profile name and its mods, in the profile's order.
struct Modpack {
    QString game; // "?" when the code has none
    QList<ModpackEntry> mods;
    bool operator==(const Modpack&) const = default;
};

// A profile's installed mods, enabled and disabled alike, as one line of text: the compact JSON
// {"v":1,"game":…,"mods":[{"name":…,"url":…,"pic":…},…]} in UTF-8, then URL-safe Base64 with
// padding.
QString encodeModpackCode(const GameProfile& profile);

struct ModpackDecoding {
    enum class Status {
        Ok,
        Unreadable,   // not Base64, not UTF-8, not JSON, or not a JSON object
        WrongMembers, // a JSON object whose members have other types than a code's
    };
    Status status = Status::Unreadable;
    Modpack modpack; // only for Ok
};

// Reads a code in the URL-safe or the standard Base64 alphabet. White space at the two ends is
// ignored; inside the code, and missing padding, make it unreadable. "v" is not looked at; a
// member that is missing or null reads as its default.
ModpackDecoding decodeModpackCode(const QString& code);

// The share dialog's copy button: puts the code on the clipboard and shows "¡Copiado!" for two
// seconds after each press.
class ShareCodeDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY copiedChanged)

public:
    explicit ShareCodeDialogState(QObject* parent = nullptr);

    QString code() const { return codeText; }
    void setCode(const QString& value);
    bool copied() const { return isCopied; }
    // "Copiar código" or "¡Copiado!".
    QString copyLabel() const;

    // The clipboard is written through the dialog port when one is set, else through the
    // application's clipboard.
    void setPrompts(UserPrompts* value) { prompts = value; }
    // How long the label says "¡Copiado!" after a press (two seconds; tests shorten it).
    void setCopiedDuration(std::chrono::milliseconds duration) { copiedDuration = duration; }

    Q_INVOKABLE void copy();

Q_SIGNALS:
    void codeChanged();
    void copiedChanged();

private:
    void setCopied(bool value);

    QString codeText;
    bool isCopied = false;
    UserPrompts* prompts = nullptr;
    std::chrono::milliseconds copiedDuration{2000};
};

} // namespace zentrova
