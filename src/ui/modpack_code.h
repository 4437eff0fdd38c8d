#pragma once

#include "flows/modpack_codes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

namespace zentrova {

class UserPrompts;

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
