// messages.cpp — per-thread message queues: posted messages, messages sent from other threads,
// WM_QUIT and the WM_PAINT that a window with something to repaint stands for.
//
// g_queueMutex guards every queue and the queue table; each queue's condition variable wakes
// its thread. A sender waiting for another thread's answer waits on its own queue's
// condition, so that messages sent to it meanwhile are answered (two threads sending to each
// other do not dead-lock, as on Windows).
#include "user/messages.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <unordered_map>

#include "user/desktop_state.h"

namespace zel_platform {

namespace {

constexpr size_t kPostedLimit = 10000;  // posted messages one queue may hold, as on Windows

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD senderThread;
  LRESULT result = 0;
  bool done = false;  // guarded by g_queueMutex
};

struct ThreadQueue {
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPosted = false;
  int quitCode = 0;
  bool dead = false;      // its thread has ended: nothing sent to it will be answered
  uint64_t changes = 0;  // counts every post, send, quit and wake-up: what a waiting thread waits for
  std::condition_variable wake;
};

std::mutex g_queueMutex;
// A queue for each thread that adopted one, removed when that thread ends; guarded by
// g_queueMutex. Only a thread makes its own queue: a message for a thread without one (it never
// took messages or made a window, or it has ended) fails as on Windows, so nothing here can
// hold a queue that no thread will ever take away.
std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> g_queues;

// Ends the calling thread's queue with the thread: senders waiting on it get 0 instead of
// waiting for ever, and the queue leaves the table (the thread's id is kept here:
// GetCurrentThreadId may be gone by then).
struct QueueOwner {
  DWORD threadId = 0;
  ~QueueOwner();
};
thread_local QueueOwner t_queueOwner;

// The queue of another thread, or null when it has none.
std::shared_ptr<ThreadQueue> FindQueueLocked(DWORD threadId) {
  auto it = g_queues.find(threadId);
  return it != g_queues.end() ? it->second : nullptr;
}

// The calling thread's queue, made (and tied to the thread's life) on first use.
std::shared_ptr<ThreadQueue> OwnQueue() {
  if (t_queueOwner.threadId == 0) t_queueOwner.threadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_queueMutex);
  auto& q = g_queues[t_queueOwner.threadId];
  if (!q) q = std::make_shared<ThreadQueue>();
  return q;
}

QueueOwner::~QueueOwner() {
  if (threadId == 0) return;
  std::vector<std::shared_ptr<ThreadQueue>> senders;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    auto it = g_queues.find(threadId);
    if (it == g_queues.end()) return;
    const std::shared_ptr<ThreadQueue> q = it->second;
    g_queues.erase(it);
    q->dead = true;  // for a sender or poster that took the queue before it went
    q->posted.clear();
    for (auto& sent : q->sent) {
      sent->result = 0;
      sent->done = true;
      if (auto sender = FindQueueLocked(sent->senderThread)) {
        ++sender->changes;
        senders.push_back(sender);
      }
    }
    q->sent.clear();
  }
  for (auto& sender : senders) sender->wake.notify_all();
}

DWORD OwnerThread(HWND hwnd, bool* exists) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = FindWindowLocked(hwnd);
  *exists = w != nullptr;
  return w != nullptr ? w->threadId : 0;
}

bool InFilter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  // A filter of -1 takes only the thread's own messages (those posted to no window).
  if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (m.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && m.hwnd != hwnd) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  GetCursorPos(&m.pt);
  return m;
}

bool PostToThread(DWORD threadId, const MSG& m) {
  std::shared_ptr<ThreadQueue> q = threadId == GetCurrentThreadId() ? OwnQueue() : nullptr;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (!q) q = FindQueueLocked(threadId);
    if (!q || q->dead) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return false;
    }
    if (q->posted.size() >= kPostedLimit) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    q->posted.push_back(m);
    ++q->changes;
  }
  q->wake.notify_all();
  return true;
}

// Answers the messages other threads have sent to this one; true when it answered any.
bool AnswerSentMessages(const std::shared_ptr<ThreadQueue>& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      if (q->sent.empty()) return any;
      s = q->sent.front();
      q->sent.pop_front();
    }
    const LRESULT result = CallWindowProcOf(s->hwnd, s->msg, s->wParam, s->lParam);
    std::shared_ptr<ThreadQueue> sender;
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      s->result = result;
      s->done = true;
      sender = FindQueueLocked(s->senderThread);
      if (sender) ++sender->changes;
    }
    if (sender) sender->wake.notify_all();
    any = true;
  }
}

// A window of this thread with something to repaint, within the filter.
HWND PaintPending(DWORD threadId, HWND filter) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  for (const auto& [h, w] : WindowsLocked()) {
    if (w.threadId == threadId && w.updatePending && !w.destroying && (filter == nullptr || filter == h)) return h;
  }
  return nullptr;
}

// One pass of GetMessage/PeekMessage: true when *out holds a message.
bool TakeMessage(const std::shared_ptr<ThreadQueue>& q, DWORD self, LPMSG out, HWND hwnd, UINT lo, UINT hi,
                 bool remove) {
  AnswerSentMessages(q);
  bool quit = false;
  int quitCode = 0;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!InFilter(*it, hwnd, lo, hi)) continue;
      *out = *it;
      if (remove) q->posted.erase(it);
      return true;
    }
    if (q->quitPosted && hwnd == nullptr) {
      quit = true;
      quitCode = q->quitCode;
      if (remove) q->quitPosted = false;
    }
  }
  if (quit) {  // made outside the queue lock: MakeMsg reads the cursor under the desktop lock
    *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
    return true;
  }
  if (lo == 0 && hi == 0 ? true : (WM_PAINT >= lo && WM_PAINT <= hi)) {
    // WM_PAINT stays until the window is validated; it is never removed from a queue.
    if (HWND p = hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) ? nullptr : PaintPending(self, hwnd)) {
      *out = MakeMsg(p, WM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

bool ValidFilter(HWND hwnd) {
  if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return true;
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return FindWindowLocked(hwnd) != nullptr;
}

BOOL GetMessageImpl(LPMSG lpMsg, HWND hWnd, UINT lo, UINT hi) {
  if (lpMsg == nullptr || !ValidFilter(hWnd)) {
    SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  const DWORD self = GetCurrentThreadId();
  const std::shared_ptr<ThreadQueue> q = OwnQueue();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      seen = q->changes;
    }
    if (TakeMessage(q, self, lpMsg, hWnd, lo, hi, true)) return lpMsg->message == WM_QUIT ? 0 : 1;
    std::unique_lock<std::mutex> lock(g_queueMutex);
    q->wake.wait(lock, [&] { return q->changes != seen; });
  }
}

}  // namespace

void AdoptThreadQueue() { OwnQueue(); }

LRESULT CallWindowProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    const WindowRecord* w = FindWindowLocked(hwnd);
    if (w == nullptr) return 0;
    proc = w->proc;
  }
  return proc != nullptr ? proc(hwnd, msg, wParam, lParam) : 0;
}

void NotifyWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool exists = false;
  const DWORD owner = OwnerThread(hwnd, &exists);
  if (!exists) return;
  if (owner == GetCurrentThreadId()) {
    CallWindowProcOf(hwnd, msg, wParam, lParam);
  } else {
    PostToThread(owner, MakeMsg(hwnd, msg, wParam, lParam));
  }
}

void WakeThread(DWORD threadId) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    auto it = g_queues.find(threadId);
    if (it == g_queues.end()) return;
    q = it->second;
    ++q->changes;
  }
  q->wake.notify_all();
}

size_t LiveMessageQueues() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  return g_queues.size();
}

void ForgetWindowMessages(HWND hwnd, DWORD threadId) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  auto it = g_queues.find(threadId);
  if (it == g_queues.end()) return;
  auto& posted = it->second->posted;
  for (auto m = posted.begin(); m != posted.end();) {
    m = m->hwnd == hwnd ? posted.erase(m) : m + 1;
  }
}

bool PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool exists = false;
  const DWORD owner = OwnerThread(hwnd, &exists);
  if (!exists) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return PostToThread(owner, MakeMsg(hwnd, msg, wParam, lParam));
}

}  // namespace zel_platform

using namespace zel_platform;

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    std::vector<HWND> targets;
    {
      std::lock_guard<std::mutex> lock(DesktopMutex());
      for (const auto& [h, w] : WindowsLocked()) {
        if (w.parent == nullptr && !w.isDesktop && !w.messageOnly) targets.push_back(h);
      }
    }
    for (HWND h : targets) PostToWindow(h, Msg, wParam, lParam);
    return TRUE;
  }
  // A null window posts to the calling thread, as PostThreadMessage would.
  if (hWnd == nullptr) return PostToThread(GetCurrentThreadId(), MakeMsg(nullptr, Msg, wParam, lParam)) ? TRUE : FALSE;
  return PostToWindow(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (idThread == 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostToThread(idThread, MakeMsg(nullptr, Msg, wParam, lParam)) ? TRUE : FALSE;
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(idThread, Msg, wParam, lParam);
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  bool exists = false;
  const DWORD owner = OwnerThread(hWnd, &exists);
  if (!exists) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const DWORD self = GetCurrentThreadId();
  if (owner == self) return CallWindowProcOf(hWnd, Msg, wParam, lParam);

  auto s = std::make_shared<SentMessage>();
  *s = SentMessage{hWnd, Msg, wParam, lParam, self};
  // The sender waits on a queue of its own, so that what is sent to it meanwhile is answered.
  const std::shared_ptr<ThreadQueue> mine = OwnQueue();
  std::shared_ptr<ThreadQueue> theirs;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    theirs = FindQueueLocked(owner);
    if (!theirs || theirs->dead) return 0;  // the window's thread has ended
    theirs->sent.push_back(s);
    ++theirs->changes;
  }
  theirs->wake.notify_all();
  for (;;) {
    AnswerSentMessages(mine);
    std::unique_lock<std::mutex> lock(g_queueMutex);
    mine->wake.wait(lock, [&] { return s->done || !mine->sent.empty(); });
    if (s->done) return s->result;
  }
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return GetMessageImpl(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return GetMessageImpl(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD self = GetCurrentThreadId();
  const std::shared_ptr<ThreadQueue> q = OwnQueue();
  return TakeMessage(q, self, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE
                                                                                                          : FALSE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  return CallWindowProcOf(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) { return DispatchMessageW(lpMsg); }

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->message != WM_KEYDOWN) return FALSE;
  const WPARAM vk = lpMsg->wParam;
  WPARAM ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    ch = vk - 'A' + 'a';  // no Shift state is known here: the lower-case letter
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK ||
             vk == VK_ESCAPE) {
    ch = vk;
  } else {
    return FALSE;
  }
  PostToWindow(lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam);
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
  const std::shared_ptr<ThreadQueue> q = OwnQueue();
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    q->quitPosted = true;
    q->quitCode = nExitCode;
    ++q->changes;
  }
  q->wake.notify_all();
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}
