#pragma once
// C streams with 64-bit positions, and a few path operations on top of them. Every operation that
// opens a path opens regular files only: a directory, a FIFO or a device counts as a file that cannot
// be opened. Failures are reported through the result only (false, 0, an empty vector or text).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hef {

// Progress of hf_StdCopyFile: called after each chunk written, with the bytes copied so far and the
// source's size. Called on the copying thread; the copy goes on when it returns.
class HfIStdCopyFile {
public:
    virtual void onProgress(std::uint64_t uuPos, std::uint64_t uuSize) = 0;

protected:
    ~HfIStdCopyFile() = default;
};

}  // namespace hef

// Positions the stream at uuPos bytes from its start; false when it cannot get there. A null stream
// gives false.
bool hf_FSeek64(std::FILE* pFile, std::uint64_t uuPos);

// The stream's size in bytes, 0 on failure (so 0 also for an empty file). Leaves the stream at its end:
// a read that follows must position first.
std::uint64_t hf_FileSize64(std::FILE* pFile);

// Size of the regular file at szPath; 0 when it cannot be opened or sized.
std::uint64_t hf_FileSize64ByPath(const char* szPath);

// Whether szPath names a regular file that can be opened for reading.
bool hf_FileExists(const char* szPath);

// uLen bytes at uuPos: all of them, or an empty vector when the position or the whole block cannot be
// read.
std::vector<char> hf_FReadAt64(std::FILE* pFile, std::uint64_t uuPos, unsigned uLen);

// Flag of hf_GetFileStrContents64: the first byte that is not printable ends the text instead of
// being shown as ".".
enum : unsigned { HF_FILESTR_STOP_AT_BINARY = 1u };

// nSize bytes at uuOffset of the file at szPath as text (nSize -1: up to the end). Bytes 0x20 to 0x7E,
// CR, LF and TAB are kept; any other byte becomes "." or ends the text (HF_FILESTR_STOP_AT_BINARY).
// Empty when the file cannot be opened, the offset is not inside the file, the block reaches past the
// end, the rest of the file is larger than 2^31 - 1 bytes, or nSize is below -1.
std::string hf_GetFileStrContents64(const char* szPath, std::uint64_t uuOffset, int nSize, unsigned uFlags);

// Copies the regular file szSrc to szDst in 64 KB chunks. The source is opened and sized before the
// destination is touched, so a missing or unreadable source leaves the destination as it was; a
// destination that names the source itself is refused; the destination must be (or become) a regular
// file. Once the destination has been created or emptied, any failure removes it, so false never leaves
// a partial copy behind. pNotify may be null. True when every byte was copied (an empty source gives an
// empty destination).
bool hf_StdCopyFile(const char* szSrc, const char* szDst, hef::HfIStdCopyFile* pNotify);
