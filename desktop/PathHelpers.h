#pragma once
// File-system and process helpers: the on-disk spelling of a path, a file-existence test, renaming,
// the drive list and the parent process id. They keep no state and lock nothing.
//
// Paths are Windows-shaped, as the platform layer's file calls take them: "/" and "\" both separate
// components. A path that starts with a separator is rooted and stays rooted in the result.

#include "platform/Kernel.h"

#include <QString>

#include <string>
#include <vector>

// The path with each component as the file system writes it, joined with "\": the short (8.3) name
// of each entry where it has one, else its long name. Taken as written without a look-up: a first
// component that starts with "~" or contains ":", and every later component that starts with ".".
// Empty when a component is not found or the path has no components. Texts are UTF-8.
std::string qthlpr_DiskPathShort(const QString& path);

// The path with each component as the file system writes it (long names), joined with "/". A first
// component that contains ":" (a drive) is taken as written; every other one is looked up, "." and
// ".." included. Empty when a component is not found or the path has no components.
QString qthlpr_DiskPath(const QString& path);

// Whether a file-system entry matches the path (wildcards in its last component allowed); false for
// a null path.
bool qthlpr_FileExists(const char* pszPath);

// Renames or moves from to to; false when that fails, and never replaces an existing target.
bool qthlpr_RenameFile(const QString& from, const QString& to);

// The drives as two lower-case characters each ("c:"), in the system's order; with flags bit 0 the
// floppy drives a: and b: are left out. Entries that are not drive letters are skipped, so on a
// system without drive letters the list is empty.
std::vector<std::string> qthlpr_GetLogicalDrives(unsigned uFlags);

// The id of the process that started this one; 0 when it cannot be found.
DWORD qthlpr_GetParentProcessId();
