// mouse_hook.h — the mouse hook that reports clicks to Java while a graph shows video in a
// Java window.
//
// One hook for the whole process, recorded in `mouseHook` below: DSFiltergraph.setupVMR installs
// it (render flag bit 10) for all threads of the desktop, and teardown removes it. A later
// installation replaces the earlier one, which is unhooked then, so a message is never reported
// twice.
//
// Threads: the procedure runs on whatever thread receives a mouse message (on this platform the
// thread that injects it). It sends to the most recently created graph that still exists; with
// none it only passes the message on. Each report goes to Java as a record of its own (the graph
// attaches the thread to the VM for the call). The record of the hook is guarded by its own
// lock; installation and removal run on Java threads.
#pragma once

#include <windows.h>

// MouseEventCode: the code of a mouse event (CallbackEvent kind 20) for a message; 0 for a
// message that gives none (button releases, moves, everything else).
int MouseEventCode(UINT message);

// The WH_MOUSE procedure: wParam is the message, lParam the MOUSEHOOKSTRUCT.
LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);

// SetWindowsHookEx(WH_MOUSE, MouseHookProc, module, 0), recorded as the process-wide hook; an
// earlier hook of the record is unhooked first. The new handle, null when the platform refused.
HHOOK InstallMouseHook(HINSTANCE module);
// The recorded hook, or null.
HHOOK CurrentMouseHook();
// Unhooks the recorded hook unless that was done already; the record stays until cleared.
void RemoveMouseHook();
// Unhooks when needed and forgets the record.
void ClearMouseHook();
