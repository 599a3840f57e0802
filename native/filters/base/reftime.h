// reftime.h — CRefTime, a REFERENCE_TIME (100 ns units) with conversions to and from
// milliseconds. A value type; no state beyond the one number.
#pragma once

#include <strmif.h>

class CRefTime {
 public:
  // REFERENCE_TIME counts 100 ns: 10000 to the millisecond.
  static constexpr REFERENCE_TIME kUnitsPerMillisecond = 10000;

  REFERENCE_TIME m_time = 0;

  CRefTime() = default;
  // Milliseconds.
  explicit CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * kUnitsPerMillisecond) {}
  CRefTime(REFERENCE_TIME rt) : m_time(rt) {}  // NOLINT: converts like the plain number
  operator REFERENCE_TIME() const { return m_time; }

  CRefTime& operator=(REFERENCE_TIME rt) {
    m_time = rt;
    return *this;
  }
  CRefTime& operator+=(const CRefTime& rt) {
    m_time += rt.m_time;
    return *this;
  }
  CRefTime& operator-=(const CRefTime& rt) {
    m_time -= rt.m_time;
    return *this;
  }

  // Whole milliseconds, truncated toward zero.
  LONG Millisecs() const { return static_cast<LONG>(m_time / kUnitsPerMillisecond); }
  REFERENCE_TIME GetUnits() const { return m_time; }
};
