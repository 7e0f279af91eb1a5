/*
 * Hooks the manual clock into the platform's tick source for the object's lifetime, through a
 * static function given this as context.
 */
#include "testsupport/ManualClock.h"

#include "platform/TickHook.h"

namespace testsupport {

ManualClock::ManualClock(DWORD uStart) : uNow(uStart) { platform_test::setTickSource(&ManualClock::read, this); }

ManualClock::~ManualClock() { platform_test::clearTickSource(); }

DWORD ManualClock::read(void* pSelf) { return static_cast<ManualClock*>(pSelf)->now(); }

}  // namespace testsupport
