// messages.h — the per-thread message queues, as the rest of platform/user uses them.
//
// Owned by platform/user (messages.cpp). A thread gets a queue when it makes a window or takes,
// sends or posts itself a message, and the queue goes when the thread ends; a message for a
// thread without a queue fails. The queue mutex (inside messages.cpp) guards every queue. The two locks are never
// held together: nothing here may be called with the desktop lock held.
#pragma once

#include <windows.h>

namespace zel_platform {

// Makes the calling thread's queue, tied to its life: once the thread ends, the queue is gone
// and messages sent to its windows are answered 0 at once. Called by whatever makes a thread a
// receiver of messages (creating a window, taking messages).
void AdoptThreadQueue();

// Queues alive right now (one per thread that has one).
size_t LiveMessageQueues();

// Calls the window's procedure on this thread, whatever thread owns the window (0 when the
// window is gone).
LRESULT CallWindowProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A notification the platform sends about a change it made (WM_SIZE, WM_MOVE, WM_SHOWWINDOW):
// called at once on the window's own thread, posted to it from any other thread, so that a
// change made by one thread never waits on another that is not taking messages.
void NotifyWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Wakes a thread waiting in GetMessage (a window of it has something to paint).
void WakeThread(DWORD threadId);

// Drops the posted messages of a destroyed window.
void ForgetWindowMessages(HWND hwnd, DWORD threadId);

// Posts a message to a window's queue; false (with the last error set) when that fails.
bool PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace zel_platform
