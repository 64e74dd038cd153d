#include "qt_translations.h"

#include "platform.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList qtTranslationFolders(const QString& executableFolder) {
    return {platform::join(executableFolder, QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool useSpanish(const QString& executableFolder) {
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    QLocale::setDefault(spanish);
    // Loaded once per process; a second window (tests) finds it installed.
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_es" is the catalog that pulls in every Qt module's Spanish texts (qtbase_es, ...).
    for (const QString& folder : qtTranslationFolders(executableFolder)) {
        if (translator->load(spanish, QStringLiteral("qt"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            installed = translator;
            return true;
        }
    }
    delete translator;
    return false;
}
