#pragma once
// What the Windows process needs before any window: a console to write to when there is one, and
// COM on the main thread.

#include <windows.h>

namespace kellora_host {

// Attaches to the console of the process that started Kellora (a command prompt); started under a
// debugger without one, creates a console. Standard output and error then write to it. Without a
// parent console and without a debugger the process stays without one.
void attachConsole();

// COM as a single-threaded apartment on the calling thread, for the file dialogs and the shell.
void initialiseComApartment();
void releaseComApartment();

// The DPI of the monitor nearest to a point, 96 at 100 % scaling.
unsigned monitorDpiAt(POINT point);

} // namespace kellora_host
