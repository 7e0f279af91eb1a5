#pragma once
// The slot behind a test hook (TickHook.h, ResolverHook.h): a function and the context it is called
// with, published as one unit. Each {function, context} pair lives in a record that never changes, and
// one atomic pointer names the record in force; a caller loads that pointer once and calls the
// record's function with the record's own context. A hook set or cleared meanwhile therefore hands no
// caller one hook's function with another's context, or with none.
//
// Records are never freed, since a caller may still be calling through one that a later change
// replaced (how long the function and the context must stay valid is the hook's own contract). Every
// record made stays linked from the slot, so a leak checker finds none lost, and setting a pair that
// has been set before takes its record again: a slot holds one small record per distinct pair.
//
// The slot is constant-initialised, and its destruction frees nothing, so a thread that runs on while
// the process ends still reads a valid slot.

#include <atomic>
#include <mutex>

namespace platform_test {

template <typename Fn>
class PublishedHook {
  public:
    struct Record {
        Fn fn;
        void* pContext;
        const Record* pOlder;  // the record made before this one
    };

    constexpr PublishedHook() = default;
    PublishedHook(const PublishedHook&) = delete;
    PublishedHook& operator=(const PublishedHook&) = delete;

    // The hook in force, or null: one load, as cheap as asking whether a function is set.
    const Record* current() const { return pCurrent.load(std::memory_order_acquire); }

    // Puts {fn, pContext} in force; a null fn clears the hook.
    void set(Fn fn, void* pContext) {
        std::lock_guard<std::mutex> lock(mutex);
        const Record* pRecord = nullptr;
        if (fn) {
            pRecord = pNewest;
            while (pRecord && (pRecord->fn != fn || pRecord->pContext != pContext)) pRecord = pRecord->pOlder;
            if (!pRecord) pRecord = pNewest = new Record{fn, pContext, pNewest};
        }
        pCurrent.store(pRecord, std::memory_order_release);
    }

  private:
    std::atomic<const Record*> pCurrent{nullptr};
    std::mutex mutex;                 // one change at a time
    const Record* pNewest = nullptr;  // every record made, newest first; under mutex
};

}  // namespace platform_test
