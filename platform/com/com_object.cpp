// com_object.cpp — the process-wide count of live objects built on zel_platform::ComObject.
// One relaxed atomic: it is read for leak checks, never to order anything.
#include "com/com_object.h"

namespace zel_platform {
namespace {
std::atomic<long> g_liveObjects{0};
}  // namespace

void NoteComObjectCreated() { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
void NoteComObjectDestroyed() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
long LiveComObjects() { return g_liveObjects.load(std::memory_order_relaxed); }

}  // namespace zel_platform
