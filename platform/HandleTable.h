#pragma once
// The process-wide table behind HANDLE values, for the platform sources that hand out handles. Not
// for use outside platform/.

#include "platform/Handles.h"

#include <memory>

namespace platform_detail {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // Whether CloseHandle may close this object; objects with a closing call of their own say no.
    virtual bool closableByCloseHandle() const { return true; }
};

// Takes ownership of the object and returns its new handle (never null or INVALID_HANDLE_VALUE).
HANDLE handleOpen(std::unique_ptr<KernelObject> pObject);

// The object behind an open handle, else null. The pointer stays valid until the handle is closed;
// the table does not lock the object itself.
KernelObject* handleLookUp(HANDLE h);

// The object behind an open handle when it is of type T, else null.
template <class T>
T* handleGet(HANDLE h) {
    return dynamic_cast<T*>(handleLookUp(h));
}

// Destroys the object behind an open handle when the predicate accepts it; false otherwise.
bool handleClose(HANDLE h, bool (*pAccept)(const KernelObject&));

}  // namespace platform_detail
