#pragma once
// The executable's resources, in the shape of the original platform's resource services. A program
// compiles its resources in with VORN_RESOURCE (one per source file of the executable itself, not of
// a static library, whose unreferenced objects the linker drops); the table is read from the
// executable's own image, so a program without any has none. Resource types and names are integer
// ids (MAKEINTRESOURCEA) or texts.

#include "platform/WinUser.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;
using ENUMRESNAMEPROCA = BOOL (*)(HMODULE hModule, LPCSTR pszType, LPSTR pszName, LONG_PTR lParam);

#define RT_ICON MAKEINTRESOURCEA(3)

// One compiled-in resource. The data is not owned and lives as long as the program.
struct VORN_RESOURCE_ENTRY {
    LPCSTR pszType;
    LPCSTR pszName;
    const unsigned char* pData;
    DWORD uSize;
};

#define VORN_RESOURCE(var, type, name, data)                                                       \
    [[gnu::used, gnu::retain, gnu::section("vorn_rsrc")]] const VORN_RESOURCE_ENTRY var = {        \
        type, name, data, static_cast<DWORD>(sizeof(data))}

// A null name gives the executable; any other name fails (null).
HMODULE GetModuleHandleA(LPCSTR pszModuleName);

// Calls pfnEnum for each resource of the type, in the order the program lists them, until it
// returns FALSE. The name pointer is valid during the call only (for integer ids it is the id
// itself). Returns FALSE when there was none of the type or the callback stopped the walk.
BOOL EnumResourceNamesA(HMODULE hModule, LPCSTR pszType, ENUMRESNAMEPROCA pfnEnum, LONG_PTR lParam);

HRSRC FindResourceA(HMODULE hModule, LPCSTR pszName, LPCSTR pszType);
// The data stays where it is; LoadResource and LockResource give its address, FreeResource does
// nothing to it.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
void* LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);
