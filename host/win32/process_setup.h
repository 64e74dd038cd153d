#pragma once
// What the Windows process needs before any window: a console to write to when there is one, COM
// on the main thread, and load failures that come back as failures instead of system dialogs.

#include <windows.h>

namespace kellora_host {

// Attaches to the console of the process that started Kellora (a command prompt); started under a
// debugger without one, creates a console. Standard output and error then write to it. Without a
// parent console and without a debugger the process stays without one.
void attachConsole();

// Sets the process's error mode so that the system shows no dialog of its own for a critical
// failure; the tools this process starts inherit it. A tool that cannot load a library of its own
// (a DLL missing beside it) then ends at once with an error code, instead of waiting for a click
// on a dialog, and Kellora goes on without it.
void failWithoutSystemDialogs();

// COM as a single-threaded apartment on the calling thread, for the file dialogs and the shell.
void initialiseComApartment();
void releaseComApartment();

// The DPI of the monitor nearest to a point, 96 at 100 % scaling.
unsigned monitorDpiAt(POINT point);

} // namespace kellora_host
