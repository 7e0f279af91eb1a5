#include "platform/Handles.h"
#include "platform/HandleTable.h"

#include <map>
#include <mutex>

namespace platform_detail {
namespace {

struct Table {
    std::mutex mutex;
    // Multiples of 4 from 4 up, as on the original platform; a counter that wrapped would reuse
    // numbers, which 2^62 openings do not reach.
    std::uintptr_t uNext = 4;
    std::map<std::uintptr_t, std::unique_ptr<KernelObject>> objects;
};

Table& table() {
    static Table* pTable = new Table;  // never destroyed: exit handlers may still close handles
    return *pTable;
}

}  // namespace

HANDLE handleOpen(std::unique_ptr<KernelObject> pObject) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t uValue = t.uNext;
    t.uNext += 4;
    t.objects.emplace(uValue, std::move(pObject));
    return reinterpret_cast<HANDLE>(uValue);
}

KernelObject* handleLookUp(HANDLE h) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second.get();
}

bool handleClose(HANDLE h, bool (*pAccept)(const KernelObject&)) {
    std::unique_ptr<KernelObject> pDoomed;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == t.objects.end() || !pAccept(*it->second)) return false;
        pDoomed = std::move(it->second);
        t.objects.erase(it);
    }
    return true;  // the object dies here, outside the lock
}

}  // namespace platform_detail

BOOL CloseHandle(HANDLE hObject) {
    return platform_detail::handleClose(
               hObject, [](const platform_detail::KernelObject& o) { return o.closableByCloseHandle(); })
               ? TRUE
               : FALSE;
}
