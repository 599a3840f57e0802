// time.cpp — Sleep, tick counts, the performance counter and the wall time, all read from the
// platform clock (kernel/clock.h).
#include <mmsystem.h>
#include <winbase.h>

#include <ctime>

#include "kernel/clock.h"

namespace {

using zel_platform::k100nsPerMs;

// FILETIME values count units of 100 ns, so a second holds 10,000,000 of them.
constexpr int64_t k100nsPerSecond = 10000000;
// The FILETIME epoch is 1 January 1601. The gap to 1970 is 134,774 days of 86,400 seconds each.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// Casting to unsigned first keeps the shift from copying a sign bit. 0x100000002 becomes high 1,
// low 2.
FILETIME ToFileTime(int64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
  return ft;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 become 2024 and 1. Both
// structures number Sunday as 0.
void FromTm(const std::tm& tm, int64_t milliseconds, LPSYSTEMTIME st) {
  st->wYear = static_cast<WORD>(tm.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st->wDay = static_cast<WORD>(tm.tm_mday);
  st->wHour = static_cast<WORD>(tm.tm_hour);
  st->wMinute = static_cast<WORD>(tm.tm_min);
  st->wSecond = static_cast<WORD>(tm.tm_sec);
  st->wMilliseconds = static_cast<WORD>(milliseconds);
}

// A FILETIME value as Unix seconds and the milliseconds within that second.
void SplitFileTime(uint64_t value, time_t* unixSeconds, int64_t* milliseconds) {
  // Dividing before the epoch is subtracted keeps the remainder non-negative for dates before
  // 1970: value 0 gives -11644473600 seconds and 0 ms.
  const int64_t seconds = static_cast<int64_t>(value / k100nsPerSecond);
  *unixSeconds = static_cast<time_t>(seconds - kSecondsFrom1601To1970);
  *milliseconds = static_cast<int64_t>(value % k100nsPerSecond) / k100nsPerMs;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

void WINAPI Sleep(DWORD dwMilliseconds) {
  // INFINITE is not a duration: the predicate stays false and there is no deadline, so the wait
  // does not end.
  if (dwMilliseconds == INFINITE) {
    std::unique_lock<std::mutex> lock(zel_platform::WaitLock());
    zel_platform::WaitUntil(lock, zel_platform::kNoDeadline, [] { return false; });
    return;
  }
  zel_platform::SleepFor(static_cast<int64_t>(dwMilliseconds) * k100nsPerMs);
}

// The alertable flag is ignored, so the answer is 0 after the full sleep.
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}

ULONGLONG WINAPI GetTickCount64(void) { return static_cast<ULONGLONG>(zel_platform::NowIn100ns() / k100nsPerMs); }

// Keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned differences survive
// one wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

DWORD WINAPI timeGetTime(void) { return GetTickCount(); }

// No timer resolution is changed; only a period of 0 is refused.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = zel_platform::NowIn100ns();
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Must match the unit QueryPerformanceCounter reports, or callers compute wrong durations.
  lpFrequency->QuadPart = k100nsPerSecond;
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  *lpSystemTimeAsFileTime = ToFileTime(zel_platform::WallTimeIn100ns());
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  const FILETIME now = ToFileTime(zel_platform::WallTimeIn100ns());
  FileTimeToSystemTime(&now, lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  time_t seconds;
  int64_t milliseconds;
  SplitFileTime(static_cast<uint64_t>(zel_platform::WallTimeIn100ns()), &seconds, &milliseconds);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  FromTm(tm, milliseconds, lpSystemTime);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  // The null tests come first because FromFileTime dereferences the pointer.
  if (!lpFileTime || !lpSystemTime || FromFileTime(*lpFileTime) > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  time_t seconds;
  int64_t milliseconds;
  SplitFileTime(FromFileTime(*lpFileTime), &seconds, &milliseconds);
  std::tm tm{};
  // INT64_MAX units reach into the year 30828, so the year needs its own limit.
  if (!gmtime_r(&seconds, &tm) || tm.tm_year + 1900 > 30827) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FromTm(tm, milliseconds, lpSystemTime);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  // The month is checked before DaysInMonth uses it. wDayOfWeek is ignored.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  // timegm reads the fields as UTC. 1 January 1601 gives -11644473600, which the epoch offset
  // brings to 0, so accepted dates do not go negative.
  const int64_t unixSeconds = static_cast<int64_t>(timegm(&tm));
  const int64_t value =
      (unixSeconds + kSecondsFrom1601To1970) * k100nsPerSecond + static_cast<int64_t>(st.wMilliseconds) * k100nsPerMs;
  *lpFileTime = ToFileTime(value);
  return TRUE;
}
