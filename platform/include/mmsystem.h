// mmsystem.h — the multimedia timer as zel sees it.
//
// timeGetTime reads the platform clock in milliseconds (the same clock as GetTickCount), so it
// speeds up and steps with it. The timer resolution calls are accepted; the clock already has
// sub-millisecond resolution. Implemented in platform/kernel/time.cpp. Other multimedia
// declarations may join this header.
#pragma once

#include <windef.h>

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

EXTERN_C WINBASEAPI DWORD WINAPI timeGetTime(void);
EXTERN_C WINBASEAPI MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
EXTERN_C WINBASEAPI MMRESULT WINAPI timeEndPeriod(UINT uPeriod);

// The wave format structures (WAVEFORMATEX ...) come with this header as on Windows.
#include <mmreg.h>
