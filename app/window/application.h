#pragma once
// The application's entry point: the root window TessarinApp with the main screen, started inside
// a QML engine that the host (or a test) owns.

#include "platform.h"

#include <QString>
#include <QStringList>

class QQmlApplicationEngine;

struct ApplicationOptions {
    // The folder that holds tools/; tests and the demo lay out one of their own.
    QString executableFolder = platform::executableFolder();
    // The folder of the library snapshot's cache; empty for the per-user cache folder.
    QString cacheFolder;
    // The host shows the window itself, once it is placed and drawn.
    bool windowHidden = false;
};

// Sets the style and the locale, then loads the root window into engine. Call it before any QML
// is loaded. arguments: the command line without the program name (none is used yet). False when
// the window could not be created.
bool startApplication(QQmlApplicationEngine& engine, const QStringList& arguments,
                      const ApplicationOptions& options = {});
