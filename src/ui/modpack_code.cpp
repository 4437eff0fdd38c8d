#include "ui/modpack_code.h"

#include "flows/user_prompts.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QTimer>

namespace zentrova {

ShareCodeDialogState::ShareCodeDialogState(QObject* parent) : QObject(parent) {}

void ShareCodeDialogState::setCode(const QString& value) {
    if (codeText != value) {
        codeText = value;
        Q_EMIT codeChanged();
    }
}

QString ShareCodeDialogState::copyLabel() const {
    return isCopied ? QStringLiteral("¡Copiado!") : QStringLiteral("Copiar código");
}

void ShareCodeDialogState::setCopied(bool value) {
    if (isCopied != value) {
        isCopied = value;
        Q_EMIT copiedChanged();
    }
}

void ShareCodeDialogState::copy() {
    if (prompts) {
        prompts->copyToClipboard(codeText);
    } else if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->clipboard()->setText(codeText);
    }
    setCopied(true);
    // Each press clears the label its own two seconds later, so a second press within them does
    // not extend the first one's time. The timer dies with the dialog.
    QTimer::singleShot(copiedDuration, this, [this] { setCopied(false); });
}

} // namespace zentrova
