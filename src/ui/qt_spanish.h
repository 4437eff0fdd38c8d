#pragma once

#include <QStringList>

class QCoreApplication;

namespace zentrova {

// Installs Qt's own texts in Spanish, so that no button or label of Qt's dialogs (the file and
// folder pickers above all) shows in English: the "qt" catalogue, which brings "qtbase", the
// "qtdeclarative" catalogue, and the few texts of the QML file dialog that those lack. The
// translators live as long as the application. Gives the names of the catalogues it loaded.
QStringList installQtSpanishTranslations(QCoreApplication& app);

} // namespace zentrova
