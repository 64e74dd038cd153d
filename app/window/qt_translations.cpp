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
    // Loaded once per process; a second window (tests) finds them installed.
    static bool installed = false;
    if (installed)
        return true;
    // The modules' own catalogs, not the "qt_es" meta catalog: that one names qtmultimedia_es too,
    // fails whole where that file is missing (the Windows folder ships only what Kellora uses), and
    // leaves out Qt Quick's texts (the dialogs).
    for (const QString& folder : qtTranslationFolders(executableFolder)) {
        auto* base = new QTranslator(QCoreApplication::instance());
        if (!base->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            delete base;
            continue;
        }
        QCoreApplication::installTranslator(base);
        auto* quick = new QTranslator(QCoreApplication::instance());
        if (quick->load(spanish, QStringLiteral("qtdeclarative"), QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(quick);
        else
            delete quick;
        installed = true;
        return true;
    }
    return false;
}
