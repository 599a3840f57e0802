// system_clock.cpp — the system reference clock (CLSID_SystemClock): the platform's one clock
// as an IReferenceClock, in 100 ns units. The graph manager takes it when no filter of the graph
// offers a clock. Advises are signalled at their clock times by the shared advisor (one worker
// thread per clock object, sleeping on the platform clock; see clock_advisor.h), so tests that
// scale or step the platform clock move them too. Any thread may call any method.
#include <dshow.h>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/filters/render/clock_advisor.h"

namespace zel_platform {

namespace {

class SystemClock : public ComObject<IReferenceClock> {
 public:
  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override { return advisor_.GetTime(pTime); }
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override {
    return advisor_.AdviseTime(baseTime, streamTime, reinterpret_cast<HANDLE>(hEvent), pdwAdviseCookie);
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                              DWORD_PTR* pdwAdviseCookie) override {
    return advisor_.AdvisePeriodic(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), pdwAdviseCookie);
  }
  STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override { return advisor_.Unadvise(dwAdviseCookie); }

 private:
  ClockAdvisor advisor_;
};

const ComClassRegistration kSystemClockClass(CLSID_SystemClock, L"System Clock", &CreateComInstance<SystemClock>);

}  // namespace

}  // namespace zel_platform
