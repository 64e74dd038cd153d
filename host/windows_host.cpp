/*
 * Joins the Qt application to the Win32 functions. The constructor prepares the process before Qt
 * starts, and follow() takes the window once it exists. From then on events come in on two paths:
 * native messages pass through the filter, which renews the title bar, and run events reach a
 * follower handed to the user interface, which passes them to the sleep request, the taskbar
 * button and the end notice.
 */
#include "windows_host.h"

#include "command_line.h"
#include "process_setup.h"
#include "run_end_notice.h"
#include "run_outside_window.h"
#include "runs_under_way.h"
#include "title_bar_theme.h"
#include "user_interface.h"
#include "window_placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <windows.h>

namespace kellora_host {

namespace {

// The icon group of Kellora.exe (kellora.rc).
constexpr int kelloraIcon = 101;

TaskbarState taskbarStateOf(DesktopProgress::State state) {
    switch (state) {
    case DesktopProgress::Normal:
        return TaskbarState::Normal;
    // The taskbar has no state for stopping, so it is drawn as paused.
    case DesktopProgress::Stopping:
        return TaskbarState::Paused;
    case DesktopProgress::Error:
        return TaskbarState::Error;
    case DesktopProgress::None:
        break;
    }
    return TaskbarState::None;
}

// The window's runs on the taskbar button, in the awake state and in the notification area.
class WindowsRunFollower : public RunFollower {
public:
    explicit WindowsRunFollower(QWindow* window)
        : _window(window), _taskbar(reinterpret_cast<HWND>(window->winId())),
          _notice(reinterpret_cast<HWND>(window->winId()),
                  LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kelloraIcon))) {}

    // A continuous request would otherwise stay on the thread after a follower destroyed in the
    // middle of a run.
    ~WindowsRunFollower() override {
        if (_running > 0)
            keepSystemAwake(false);
    }

    void runStarted(const TransferStart& start) override {
        // Runs may overlap, so the request is made on the step from 0 to 1 and withdrawn on the
        // step from 1 to 0. Each runStarted therefore needs exactly one runEnded.
        if (_running++ == 0)
            keepSystemAwake(true);
        _runs.runStarted(start);
    }
    void runProgressed(const QString& id, double fraction) override { _runs.runProgressed(id, fraction); }
    void runStopping(const QString& id) override { _runs.runStopping(id); }
    void runEnded(const TransferStart& start, const TransferOutcome& outcome) override {
        _runs.runEnded(start, outcome);
        _endNotice.runEnded(start, outcome);
        if (--_running == 0)
            keepSystemAwake(false);
    }

private:
    // Becomes null when the window is destroyed, so the check below then answers "not in front"
    // instead of reading a dead window.
    QPointer<QWindow> _window;
    TaskbarProgress _taskbar;
    TrayNotice _notice;
    int _running = 0;
    // Declared after _taskbar, which its callback uses, and so destroyed before it.
    RunsUnderWay _runs{[this](const DesktopProgress& progress) {
        _taskbar.show(taskbarStateOf(progress.state), progress.fraction);
    }};
    RunEndNotice _endNotice{[this] { return _window && _window->isActive(); },
                            [this](const EndNotice& notice) {
                                _notice.show(notice.title.toStdWString(), notice.text.toStdWString());
                            }};
};

} // namespace

WindowsProcess::WindowsProcess() {
    attachConsole();
    failWithoutSystemDialogs();
    initialiseComApartment();
}

// Outlives the application object, whose filter list goes with it.
WindowsProcess::~WindowsProcess() {
    // COM objects such as the taskbar list must have been released before this.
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
    // winId() creates the native window if there is none yet, so the handle exists although the
    // window is still hidden.
    const auto handle = reinterpret_cast<HWND>(window->winId());
    const POINT origin{initialWindowRect.x, initialWindowRect.y};
    const unsigned dpi = monitorDpiAt(origin);
    WindowRect rect = scaleToDpi(initialWindowRect, dpi);
    // The rectangle includes the frame; a small or highly scaled screen gets a window cut to its
    // work area (without the task bar), so no button lies off the screen.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If the monitor cannot be queried, the rectangle stays as scaled. Otherwise, at 144 DPI and
    // with a work area of 1920 by 1032 at the origin, (15, 15, 1920, 1080) becomes (15, 15, 1890,
    // 1002).
    if (GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        rect = fitIntoArea(rect, {work.left, work.top, work.right - work.left, work.bottom - work.top}, 0,
                           scaleToDpi(initialWindowRect, dpi).x);
    }
    SetWindowPos(handle, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
    applyTitleBarTheme(handle);
    // Needs the application object, which does not exist yet when the constructor runs.
    QGuiApplication::instance()->installNativeEventFilter(this);
    // A window without a UserInterface below it is still placed and themed, but its runs show
    // nothing outside it.
    if (auto* ui = window->findChild<UserInterface*>())
        ui->runFollowers().add(std::make_unique<WindowsRunFollower>(window));
}

bool WindowsProcess::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (_window == nullptr || eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    // Other top-level windows of the process receive this message too, so the handle is compared.
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED &&
        msg->hwnd == reinterpret_cast<HWND>(_window->winId()))
        applyTitleBarTheme(msg->hwnd);
    // False lets Qt go on handling the message; the filter just observes.
    return false;
}

} // namespace kellora_host
