#pragma once
// The Windows side of the Qt host, over the Qt-free Win32 unit: console and COM for the life of
// the process, the command line as UTF-8, the window's placement and its title-bar theme, and what
// each export run shows outside the window.

#include <QAbstractNativeEventFilter>
#include <QStringList>
#include <memory>

class QWindow;

namespace kellora_host {

class WindowsProcess : public QAbstractNativeEventFilter {
public:
    // Attaches the console and initialises COM; construct it before the Qt application.
    WindowsProcess();
    ~WindowsProcess() override;
    WindowsProcess(const WindowsProcess&) = delete;
    WindowsProcess& operator=(const WindowsProcess&) = delete;

    // The arguments after the program name, one UTF-8 string each; one that is not valid UTF-16
    // is passed on as an empty string in its place.
    QStringList arguments() const;

    // Places the (still hidden) window at the scaled origin and size, applies the title-bar theme
    // and applies it again whenever the system reports that the colours changed. From then on the
    // window's export runs keep the system awake, show their progress on the taskbar button and,
    // when the window is not in front, end with a notice from the notification area.
    void follow(QWindow* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWindow* _window = nullptr;
};

} // namespace kellora_host
