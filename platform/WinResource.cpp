/*
 * Serves resources from the entries VORN_RESOURCE places in the vorn_rsrc section, walking them
 * between the linker's start and stop symbols. The module handle is a fixed token for the
 * executable, checked by each call that takes one. An HRSRC is the entry's address, and loaded
 * data is the entry's own bytes, so nothing is allocated or freed.
 */
#include "platform/WinResource.h"

#include <cstring>
#include <string>
#include <strings.h>

// Bounds of the section that VORN_RESOURCE fills; the linker defines them when the section exists.
extern "C" {
// Weak, so with no resources these are null instead of causing a link error.
extern const VORN_RESOURCE_ENTRY __start_vorn_rsrc[] __attribute__((weak));
extern const VORN_RESOURCE_ENTRY __stop_vorn_rsrc[] __attribute__((weak));
}

namespace {

// Any non-null value will do: there is one module.
HMODULE exeModule() {
    // The address of a function-local static, stable for the process.
    static char cModule;
    return reinterpret_cast<HMODULE>(&cModule);
}

bool sameId(LPCSTR a, LPCSTR b) {
    // An integer id only equals the same id, never a text; two texts compare case-insensitively.
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
    return strcasecmp(a, b) == 0;
}

const VORN_RESOURCE_ENTRY* firstEntry() { return __start_vorn_rsrc; }
// With no section both ends are the null start, so the loops run zero times.
const VORN_RESOURCE_ENTRY* endEntry() { return __start_vorn_rsrc ? __stop_vorn_rsrc : __start_vorn_rsrc; }

}  // namespace

HMODULE GetModuleHandleA(LPCSTR pszModuleName) { return pszModuleName ? nullptr : exeModule(); }

BOOL EnumResourceNamesA(HMODULE hModule, LPCSTR pszType, ENUMRESNAMEPROCA pfnEnum, LONG_PTR lParam) {
    if (hModule != exeModule() || !pszType || !pfnEnum) return FALSE;
    bool bAny = false;
    for (const VORN_RESOURCE_ENTRY* p = firstEntry(); p != endEntry(); ++p) {
        if (!sameId(p->pszType, pszType)) continue;
        bAny = true;
        // The callback gets a name it may not keep; a text name is a copy.
        std::string strName = IS_INTRESOURCE(p->pszName) ? std::string() : std::string(p->pszName);
        LPSTR pszName = IS_INTRESOURCE(p->pszName) ? const_cast<LPSTR>(p->pszName) : strName.data();
        if (!pfnEnum(hModule, pszType, pszName, lParam)) return FALSE;
    }
    return bAny ? TRUE : FALSE;
}

HRSRC FindResourceA(HMODULE hModule, LPCSTR pszName, LPCSTR pszType) {
    if (hModule != exeModule() || !pszName || !pszType) return nullptr;
    for (const VORN_RESOURCE_ENTRY* p = firstEntry(); p != endEntry(); ++p) {
        if (sameId(p->pszType, pszType) && sameId(p->pszName, pszName))
            return reinterpret_cast<HRSRC>(const_cast<VORN_RESOURCE_ENTRY*>(p));
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
    if (hModule != exeModule() || !hResInfo) return nullptr;
    // The handle is the entry itself, so its data pointer is returned directly.
    return const_cast<unsigned char*>(reinterpret_cast<const VORN_RESOURCE_ENTRY*>(hResInfo)->pData);
}

void* LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    if (hModule != exeModule() || !hResInfo) return 0;
    return reinterpret_cast<const VORN_RESOURCE_ENTRY*>(hResInfo)->uSize;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }
