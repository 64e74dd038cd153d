/*
 * Drives three separate Windows channels: the thread's execution state, a window's taskbar button
 * and a notification-area icon. The taskbar and tray classes hold a shell resource from the first
 * success until their destructor gives it back, and report a refusal as false. The execution state
 * has no owning object, so a caller that asks for it must also withdraw it, on the same thread.
 */
#include "run_outside_window.h"

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>

namespace kellora_host {

namespace {

// This process's own notification-area icon.
constexpr UINT trayIconId = 1;

// Fills a fixed shell buffer and ends it with a null. The capacity must be at least 1, or capacity
// - 1 would wrap around; a buffer of 64 keeps at most 63 characters.
void copyCut(wchar_t* target, std::size_t capacity, const std::wstring& text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), length, target);
    target[length] = L'\0';
}

} // namespace

bool keepSystemAwake(bool awake) {
    // ES_CONTINUOUS makes the request last until the next such call, so passing it alone withdraws
    // the request; without it the call would just reset the idle timer once.
    const EXECUTION_STATE state = awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return SetThreadExecutionState(state) != 0;
}

bool keepsSystemAwake() {
    // Setting ES_CONTINUOUS alone would clear it; setting the same state again reads it back.
    const EXECUTION_STATE previous = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    // Puts back what the thread had before, so that asking does not itself keep the system awake.
    SetThreadExecutionState(previous);
    return (previous & ES_SYSTEM_REQUIRED) != 0 && (previous & ES_CONTINUOUS) != 0;
}

// Rounds to the nearest unit and cuts at the total: 0.2504 gives 250 and 1.7 gives 1000, while
// zero and negative fractions give 0.
unsigned long long taskbarProgressUnits(double fraction) {
    if (!(fraction > 0)) // also NaN
        return 0;
    return std::min(taskbarProgressTotal,
                    static_cast<unsigned long long>(std::llround(fraction * double(taskbarProgressTotal))));
}

struct TaskbarProgress::Shell {
    ITaskbarList3* list = nullptr;
};

TaskbarProgress::TaskbarProgress(HWND window) : _window(window), _shell(std::make_unique<Shell>()) {
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))))
        return;
    // The list may be used only after HrInit succeeds. Until then the reference is held locally,
    // so a non-null _shell->list means a list that is ready.
    if (FAILED(list->HrInit())) {
        list->Release();
        return;
    }
    _shell->list = list;
}

TaskbarProgress::~TaskbarProgress() {
    if (_shell->list != nullptr) {
        // Cleared while the list is still held, so that no progress stays on a window that
        // outlives this object.
        _shell->list->SetProgressState(_window, TBPF_NOPROGRESS);
        _shell->list->Release();
    }
}

bool TaskbarProgress::available() const {
    return _shell->list != nullptr;
}

bool TaskbarProgress::show(TaskbarState state, double fraction) {
    if (_shell->list == nullptr)
        return false;
    TBPFLAG flag = TBPF_NOPROGRESS;
    switch (state) {
    case TaskbarState::None:
        flag = TBPF_NOPROGRESS;
        break;
    case TaskbarState::Normal:
        flag = TBPF_NORMAL;
        break;
    case TaskbarState::Paused:
        flag = TBPF_PAUSED;
        break;
    case TaskbarState::Error:
        flag = TBPF_ERROR;
        break;
    }
    // The value first: setting it turns a button without progress to normal.
    if (state != TaskbarState::None &&
        FAILED(_shell->list->SetProgressValue(_window, taskbarProgressUnits(fraction), taskbarProgressTotal)))
        return false;
    return SUCCEEDED(_shell->list->SetProgressState(_window, flag));
}

TrayNotice::TrayNotice(HWND window, HICON icon) : _window(window), _icon(icon) {}

TrayNotice::~TrayNotice() {
    if (!_added)
        return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = _window;
    data.uID = trayIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

bool TrayNotice::show(const std::wstring& title, const std::wstring& text) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = _window;
    data.uID = trayIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    data.hIcon = _icon;
    copyCut(data.szTip, std::size(data.szTip), L"Kellora");
    copyCut(data.szInfoTitle, std::size(data.szInfoTitle), title);
    copyCut(data.szInfo, std::size(data.szInfo), text);
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    data.hBalloonIcon = _icon;
    // Window and id name one icon, which can be added once; later notices modify it. After a
    // refused add _added stays false, so the next notice tries to add it again.
    if (!_added) {
        if (!Shell_NotifyIconW(NIM_ADD, &data))
            return false;
        _added = true;
        return true;
    }
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

} // namespace kellora_host
