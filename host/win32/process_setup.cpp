/*
 * Sets up what the process needs from Windows at its start and answers one question about
 * monitors. The functions are independent and keep no state here, but COM belongs to the calling
 * thread, so initialise and release must run on the same one, in that order.
 */
#include "process_setup.h"

#include <objbase.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace kellora_host {

namespace {
void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}
} // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!IsDebuggerPresent() || !AllocConsole())
        return;
    // A console created here is not yet behind the C streams the runtime set up at start.
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    std::ios::sync_with_stdio();
}

void failWithoutSystemDialogs() {
    // SetErrorMode replaces the whole mode, so the flags already set are read first and kept.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
}

void initialiseComApartment() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void releaseComApartment() {
    CoUninitialize();
}

unsigned monitorDpiAt(POINT point) {
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96, dpiY = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return 96;
    return dpiX;
}

} // namespace kellora_host
