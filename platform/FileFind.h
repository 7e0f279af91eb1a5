#pragma once
// File look-up, renaming and the drive list in the shape the rest of the system calls them.
//
// Paths are Windows-shaped: "\" separates components like "/" does, so a name that contains a
// backslash cannot be reached through these calls. Narrow (A) paths are bytes passed through as
// they are; wide (W) paths hold one wchar_t per Unicode code point (wchar_t is 32 bits here) and
// are handed to the file system as UTF-8. Drive letters mean nothing on this platform: "c:\x" is
// the relative path "c:/x". The file systems have no short (8.3) names, so cAlternateFileName is
// always empty. No operating-system header is visible through this file.

#include "platform/Handles.h"

using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;

constexpr DWORD MAX_PATH = 260;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;  // the owner may not write
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;    // a name that starts with "." (but not "." or "..")
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;         // none of the others
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x0400;  // a symbolic link (not followed)

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;  // the last status change: the file systems keep no creation time here
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;  // 0 for directories
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];  // the entry's name, NUL-terminated
    CHAR cAlternateFileName[14];
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// Looks up the entry that the last component of the path names and fills *pData with it. The last
// component may hold the wildcards "*" (any run) and "?" (one character), matched case-sensitively
// against the directory's names, the first match in byte order being taken ("*.*" matches every
// name). A path without a last component (empty, or ending with a separator) finds nothing.
// Returns a find handle to be closed with FindClose, or INVALID_HANDLE_VALUE (null arguments, a
// wide path that is not valid Unicode, no such entry); *pData is filled only on success.
HANDLE FindFirstFileA(LPCSTR pszFileName, WIN32_FIND_DATAA* pData);
HANDLE FindFirstFileW(LPCWSTR pszFileName, WIN32_FIND_DATAW* pData);

// Closes a find handle; FALSE for anything else.
BOOL FindClose(HANDLE hFindFile);

// Renames or moves a file or directory; the target must not exist (FALSE otherwise, nothing
// changed). A file moves to another file system by a copy of its bytes, permission bits and times
// followed by the removal of the source; the copy is removed again when any step of it fails, and
// a source that cannot be removed afterwards stays (success all the same). Directories do not move
// between file systems.
BOOL MoveFileW(LPCWSTR pszExisting, LPCWSTR pszNew);

// Writes the drives as consecutive NUL-terminated texts followed by one more NUL and returns the
// length written without that last NUL; when the buffer (of nBufferLength bytes) is too small it
// writes nothing and returns the length it needs including the last NUL. This platform's one tree
// has no drive letters: the list is the root "/" alone. 0 for a null buffer with a non-zero length.
DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR pBuffer);
