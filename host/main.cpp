// Start-up of Kellora: the application, the QML engine and the window of the application library.
//
// The window is created hidden and fully transparent, shown, and made opaque only once its first
// frame is drawn, so the user never sees a blank frame. One Kellora runs per user: a start while
// one runs brings that one's window to the front and ends. Exit code 0 after the window was
// closed or the start was handed over, 1 when the window or its QML cannot be made or the Kellora
// already running does not answer.

#include "application.h"
#include "one_instance.h"
#include "window_placement.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>

#ifdef Q_OS_WIN
#include "windows_host.h"
#endif

namespace {

#ifndef Q_OS_WIN
// Where the window opens, in logical units; Qt scales them by the screen's scale factor. The size
// is the window's own, cut to the free area of a screen too small for it.
void placeWindow(QQuickWindow* window) {
    const kellora_host::WindowRect wanted{kellora_host::initialWindowRect.x,
                                          kellora_host::initialWindowRect.y, window->width(),
                                          window->height()};
    const QScreen* screen = QGuiApplication::screenAt(QPoint(wanted.x, wanted.y));
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    kellora_host::WindowRect placed = wanted;
    if (screen != nullptr) {
        const QRect free = screen->availableGeometry();
        placed =
            kellora_host::fitIntoArea(wanted, {free.x(), free.y(), free.width(), free.height()}, 0, wanted.x);
    }
    window->setGeometry(placed.x, placed.y, placed.width, placed.height);
}
#endif

QQuickWindow* rootWindow(const QQmlApplicationEngine& engine) {
    const QList<QObject*> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

void showAfterFirstFrame(QQuickWindow* window) {
    window->setOpacity(0.0);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [window] { window->setOpacity(1.0); },
        Qt::SingleShotConnection);
    window->show();
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    kellora_host::WindowsProcess windowsProcess;
#endif
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kellora"));
    // Ties the window to its desktop entry: its icon, and the launcher entry its progress shows on.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kellora.Kellora"));

#ifdef Q_OS_WIN
    const QStringList arguments = windowsProcess.arguments();
#else
    QStringList arguments = QGuiApplication::arguments();
    arguments.removeFirst();
#endif

    // Before anything reads the history, the manifests or the library snapshot.
    OneInstance instance(userInstanceNames());
    switch (instance.start()) {
    case OneInstance::Start::First:
        break;
    case OneInstance::Start::HandedOver:
        return 0;
    case OneInstance::Start::Unanswered:
        qWarning("Kellora is already running for this user and does not answer.");
        return 1;
    }

    QQmlApplicationEngine engine;
    ApplicationOptions options;
    options.windowHidden = true;
    if (!startApplication(engine, arguments, options))
        return 1;
    QQuickWindow* window = rootWindow(engine);
    if (window == nullptr)
        return 1;
#ifdef Q_OS_WIN
    // Placed in physical pixels by the monitor's DPI, truncated as Windows programs do; the title
    // bar follows the light or dark setting from here on.
    windowsProcess.follow(window);
#else
    placeWindow(window);
#endif
    showAfterFirstFrame(window);
    instance.follow(window);
    return QGuiApplication::exec() == 0 ? 0 : 1;
}
