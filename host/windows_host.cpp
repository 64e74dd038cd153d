#include "windows_host.h"

#include "command_line.h"
#include "process_setup.h"
#include "title_bar_theme.h"
#include "window_placement.h"

#include <QGuiApplication>
#include <QWindow>

#include <windows.h>

namespace kellora_host {

WindowsProcess::WindowsProcess() {
    attachConsole();
    initialiseComApartment();
}

// Outlives the application object, whose filter list goes with it.
WindowsProcess::~WindowsProcess() {
    releaseComApartment();
}

QStringList WindowsProcess::arguments() const {
    QStringList result;
    for (const std::string& argument : processArguments())
        result << QString::fromStdString(argument);
    return result;
}

void WindowsProcess::follow(QWindow* window) {
    _window = window;
    const auto handle = reinterpret_cast<HWND>(window->winId());
    const POINT origin{initialWindowRect.x, initialWindowRect.y};
    const unsigned dpi = monitorDpiAt(origin);
    WindowRect rect = scaleToDpi(initialWindowRect, dpi);
    // The rectangle includes the frame; a small or highly scaled screen gets a window cut to its
    // work area (without the task bar), so no button lies off the screen.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        rect = fitIntoArea(rect, {work.left, work.top, work.right - work.left, work.bottom - work.top}, 0,
                           scaleToDpi(initialWindowRect, dpi).x);
    }
    SetWindowPos(handle, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
    applyTitleBarTheme(handle);
    QGuiApplication::instance()->installNativeEventFilter(this);
}

bool WindowsProcess::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (_window == nullptr || eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED &&
        msg->hwnd == reinterpret_cast<HWND>(_window->winId()))
        applyTitleBarTheme(msg->hwnd);
    return false;
}

} // namespace kellora_host
