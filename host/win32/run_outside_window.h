#pragma once
// What Windows shows of an export run outside the window: the system kept awake while runs go on
// (the calling thread's execution state, so call it from the window's thread), the progress on
// the window's taskbar button, and a notice from the notification area.

#include <memory>
#include <string>

using HWND = struct HWND__*;
using HICON = struct HICON__*;

namespace kellora_host {

// Keeps the system from sleeping on its own (ES_SYSTEM_REQUIRED, continuous) or lets it again;
// false when the system refused.
bool keepSystemAwake(bool awake);
// Whether the calling thread keeps the system awake now.
bool keepsSystemAwake();

// The taskbar button's states, as ITaskbarList3 draws them.
enum class TaskbarState { None, Normal, Paused, Error };

// The progress on a window's taskbar button, through the shell's ITaskbarList3 (needs COM on the
// calling thread). Every call is a no-op where the shell offers no taskbar list.
class TaskbarProgress {
public:
    explicit TaskbarProgress(HWND window);
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // Whether the shell gave a taskbar list.
    bool available() const;
    // state, with fraction (0 to 1) as the filled share for Normal, Paused and Error; false when
    // the shell refused.
    bool show(TaskbarState state, double fraction);

private:
    struct Shell;
    HWND _window;
    std::unique_ptr<Shell> _shell;
};

// The units ITaskbarList3::SetProgressValue is given for a fraction: done of 1000, clamped.
unsigned long long taskbarProgressUnits(double fraction);
inline constexpr unsigned long long taskbarProgressTotal = 1000;

// A notice from the notification area (a toast on Windows 10 and later), shown for the window with
// its icon; the area's icon is added for the first notice and removed with the object.
class TrayNotice {
public:
    TrayNotice(HWND window, HICON icon);
    ~TrayNotice();
    TrayNotice(const TrayNotice&) = delete;
    TrayNotice& operator=(const TrayNotice&) = delete;

    // Cut to the lengths the shell takes (63 and 255 characters); false when the shell refused.
    bool show(const std::wstring& title, const std::wstring& text);

private:
    HWND _window;
    HICON _icon;
    bool _added = false;
};

} // namespace kellora_host
