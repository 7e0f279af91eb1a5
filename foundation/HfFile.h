#pragma once
// One C stream with reads at 64-bit positions and counted opens.
//
// Kind 0 names a file by strPath, which the object opens and closes; only regular files open (a
// directory, a FIFO or a device fails as a file that cannot be opened). Kind 1 wraps a stream the caller
// opened; the object never opens or closes it, and the stream must outlive the object.
//
// strPath may be set while the object is closed; it is used by the next open that actually opens.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hef {

class HfFile {
public:
    enum : unsigned {
        OPEN_READ = 1u,   // open("rb") at construction
        OPEN_WRITE = 2u,  // open("wb") at construction, when OPEN_READ is not given
    };

    // Kind 0. A failed open at construction leaves the object closed. szPath may be null (empty path).
    HfFile(const char* szPath, unsigned uFlags);
    // Kind 1.
    explicit HfFile(std::FILE* pStream);
    // Closes a kind-0 stream that is still open, whatever the open count.
    ~HfFile();
    HfFile(const HfFile&) = delete;
    HfFile& operator=(const HfFile&) = delete;

    // Kind 1: true. Kind 0: the first open opens strPath with szMode (false on failure, the count
    // unchanged); while open, further opens only count and ignore their mode.
    bool open(const char* szMode);
    // Kind 0: balances one open; the last one closes the stream. Extra closes do nothing.
    void close();

    std::FILE* getFILE() const { return pFile; }
    bool seek64(const std::uint64_t* uuPos);
    // Appends up to uLen bytes read at *uuPos to *pBuf; *puRead (when given) receives the count.
    // False when the position fails, or, without bAllowShort, when fewer than uLen bytes (or none) were
    // read; *pBuf is then as it was. On success *pBuf grows by exactly the bytes read: no padding.
    bool read(const std::uint64_t* uuPos, unsigned uLen, std::vector<char>* pBuf, bool bAllowShort, unsigned* puRead);
    // The bytes read by the form above, or an empty vector when it fails.
    std::vector<char> read(const std::uint64_t* uuPos, unsigned uLen, bool bAllowShort);
    // strPath, or "<file-name-not-available>" for kind 1.
    const char* getName() const;
    // Size of the open stream, 0 without one or on failure. Leaves the stream at its end.
    std::uint64_t getSize64();

    int nKind;
    std::string strPath;
    std::FILE* pFile;
    int nOpenCount;
    unsigned uFlags;
};

}  // namespace hef
