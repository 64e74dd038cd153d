#include "application.h"

#include "kellora_version.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>
#include <QVariantMap>

bool startApplication(QQmlApplicationEngine& engine, const QStringList& arguments,
                      const ApplicationOptions& options) {
    Q_UNUSED(arguments);
    // The About page and the side bar show it (Qt.application.version).
    QCoreApplication::setApplicationVersion(QStringLiteral(KELLORA_VERSION));
    // The toolkit's own texts (such as the copy menu of selectable text) are in US English; every
    // text of the application is Spanish.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Set once per process: a second call after QML was loaded would be refused.
    if (QQuickStyle::name() != QStringLiteral("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));

    QVariantMap properties{
        {QStringLiteral("executableFolder"), options.executableFolder},
        {QStringLiteral("cacheFolder"), options.cacheFolder},
    };
    if (options.windowHidden)
        properties.insert(QStringLiteral("visible"), false);
    engine.setInitialProperties(properties);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Kellora/TessarinApp.qml")));
    return !engine.rootObjects().isEmpty();
}
