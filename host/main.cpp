// Start-up of Kellora: the application, the QML engine and the window of the application library.

#include "application.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kellora"));

    QStringList arguments = QGuiApplication::arguments();
    arguments.removeFirst();

    QQmlApplicationEngine engine;
    if (!startApplication(engine, arguments))
        return 1;
    return QGuiApplication::exec();
}
