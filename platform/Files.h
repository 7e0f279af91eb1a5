#pragma once
// File services that need the operating system beneath the C streams: opening regular files only,
// 64-bit positioning, and telling whether a path names a file that is already open. No operating-system
// header is visible through this file.

#include <cstdint>
#include <cstdio>

namespace platform {

// Opens szPath as a C stream with an fopen mode ("r", "rb", "w", "wb", "a", "r+", "wb+", ...; "b" is
// ignored) when it names a regular file, as the original platform's runtime does: a directory, a FIFO,
// a socket or a device fails to open, and the attempt never blocks on a FIFO or changes such a file
// (modes "w" truncate only once the file is known to be regular). Returns null on failure; the caller
// owns the stream and closes it with fclose.
std::FILE* OpenRegularFile(const char* szPath, const char* szMode);

// Moves the stream to uuPos bytes from the start (buffered data is dropped or written first, as fseek
// does). False when the position cannot be reached or is beyond the largest signed 64-bit offset.
bool FileSeek64(std::FILE* pFile, std::uint64_t uuPos);

// The stream's current 64-bit position; false when it cannot be read.
bool FileTell64(std::FILE* pFile, std::uint64_t* puuPos);

// Moves the stream to its end and gives that position, which is the file's size including data still
// buffered for writing. False when either step fails; *puuSize is then untouched.
bool FileSeekEnd64(std::FILE* pFile, std::uint64_t* puuSize);

// True when szPath names the very file that pFile has open (same device and file number), whatever
// the path's spelling or links. False when szPath names no file or another one.
bool IsSameFile(std::FILE* pFile, const char* szPath);

}  // namespace platform
