/*
 * Sets up what the whole process shares (version, Spanish locale, Material style) and only then
 * loads the root window into the caller's engine, since the style must be chosen before any QML
 * loads.
 */
#include "application.h"

#include "kellora_version.h"
#include "qt_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>
#include <QVariantMap>

bool startApplication(QQmlApplicationEngine& engine, const QStringList& arguments,
                      const ApplicationOptions& options) {
    Q_UNUSED(arguments);
    // The About page and the side bar show it (Qt.application.version).
    QCoreApplication::setApplicationVersion(QStringLiteral(KELLORA_VERSION));
    if (!useSpanish(options.executableFolder))
        qWarning("Qt's Spanish translations were not found; the toolkit's own texts stay in English.");
    // Set once per process: a second call after QML was loaded would be refused.
    if (QQuickStyle::name() != QStringLiteral("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));

    QVariantMap properties{
        {QStringLiteral("executableFolder"), options.executableFolder},
        {QStringLiteral("cacheFolder"), options.cacheFolder},
    };
    if (options.windowHidden)
        properties.insert(QStringLiteral("visible"), false);
    // Must come before load, which applies these values while it creates the root object;
    // "visible" is added only for a hidden start, so otherwise the QML's own value stands.
    engine.setInitialProperties(properties);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Kellora/TessarinApp.qml")));
    // load returns nothing; a root window that could not be created shows as an empty list.
    return !engine.rootObjects().isEmpty();
}
