#include "ui/qt_spanish.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zentrova {

namespace {

// Qt's QML file dialog labels its fields with texts that Qt's Spanish catalogues (6.4) do not
// carry; without these they would show in English beside Spanish buttons.
class QuickDialogsSpanish : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        static const QHash<QByteArray, QString> fileDialog{
            {QByteArrayLiteral("File name"), QStringLiteral("Nombre del archivo")},
            {QByteArrayLiteral("Filter"), QStringLiteral("Filtro")},
        };
        if (context && sourceText && qstrcmp(context, "FileDialog") == 0) {
            return fileDialog.value(QByteArray(sourceText));
        }
        return {};
    }
};

} // namespace

QStringList installQtSpanishTranslations(QCoreApplication& app) {
    QStringList loaded;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    // "qt" is a meta catalogue: loading it loads "qtbase" (standard buttons, pickers) with it.
    for (const QString& catalogue : {QStringLiteral("qt"), QStringLiteral("qtdeclarative")}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(spanish, catalogue, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            loaded << catalogue;
        } else {
            delete translator;
        }
    }
    QCoreApplication::installTranslator(new QuickDialogsSpanish(&app));
    return loaded;
}

} // namespace zentrova
