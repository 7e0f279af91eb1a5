/*
 * Keeps the list of one-shot timers: cancelTimeout removes one by id, and processTimeouts moves
 * the listening clock on, then fires and deletes the due entries in list order.
 */
#include "foundation/HfTimeoutSrv.h"

namespace hef {

HfTimeoutSrv::HfTimeoutSrv() : uLastPassTick(getTickCount()), uListenTick(uLastPassTick) {}

HfTimeoutSrv::~HfTimeoutSrv() {
    for (STimerEntry* pEntry : listEntries) delete pEntry;
    listEntries.clear();
}

bool HfTimeoutSrv::cancelTimeout(DWORD uId) {
    sigslot::lock_holder<> lock(this);
    for (auto it = listEntries.begin(); it != listEntries.end(); ++it) {
        if ((*it)->uId == uId) {
            STimerEntry* pEntry = *it;
            listEntries.erase(it);
            delete pEntry;
            return true;
        }
    }
    return false;
}

void HfTimeoutSrv::processTimeouts() {
    const DWORD uNow = getTickCount();
    const DWORD uGap = uNow - uLastPassTick;
    // Unsigned subtraction gives the right gap across the counter's wrap; a pass that took 5000 ms
    // adds only 250.
    uListenTick += uGap < kMaxPassGapMs ? uGap : kMaxPassGapMs;
    uLastPassTick = uNow;
    if (listEntries.empty()) return;
    for (auto it = listEntries.begin(); it != listEntries.end();) {
        if (!isDue(uNow, (*it)->uDeadline)) {
            ++it;
            continue;
        }
        STimerEntry* pEntry = *it;
        // Unlinked before firing, so a slot that cancels this id gets false.
        listEntries.erase(it);
        if (pEntry->bUseData) {
            SData* pData = pEntry->pData;
            // Cleared so that the entry's destructor does not delete the data handed to the slots.
            pEntry->pData = nullptr;
            pEntry->sigData.fire(pData);
        } else {
            pEntry->sigTimeout.fire(STimeout{pEntry->uId, pEntry->uParam});
        }
        delete pEntry;
        // The slot may have set or cancelled timers: walk again from the head.
        it = listEntries.begin();
    }
}

}  // namespace hef
