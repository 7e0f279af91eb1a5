/*
 * Wraps POSIX calls beneath C streams. Paths open as a stream only after fstat shows a regular
 * file, and the fopen mode is turned into open flags here so that truncation can wait for that
 * check. Streams are positioned with 64-bit offsets through fseeko and ftello, and a stream and a
 * path are compared by device and inode.
 */
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// Open flags for an fopen mode; false for a mode fopen would not accept.
bool flagsOfMode(const char* szMode, int* pnFlags, bool* pbTruncate) {
    if (szMode == nullptr) return false;
    // A '+' anywhere in the mode means read-write: "wb+" gives O_RDWR | O_CREAT with truncation.
    const bool bPlus = std::strchr(szMode, '+') != nullptr;
    *pbTruncate = false;
    switch (szMode[0]) {
    case 'r':
        *pnFlags = bPlus ? O_RDWR : O_RDONLY;
        break;
    // There is no O_TRUNC here; the file is emptied only after it proves to be regular.
    case 'w':
        *pnFlags = (bPlus ? O_RDWR : O_WRONLY) | O_CREAT;
        *pbTruncate = true;
        break;
    case 'a':
        *pnFlags = (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    // Only 'b' and '+' may follow the first letter, so "rx" is refused.
    for (const char* p = szMode + 1; *p; ++p) {
        if (*p != 'b' && *p != '+') return false;
    }
    return true;
}

}  // namespace

std::FILE* OpenRegularFile(const char* szPath, const char* szMode) {
    int nFlags = 0;
    bool bTruncate = false;
    if (szPath == nullptr || !flagsOfMode(szMode, &nFlags, &bTruncate)) {
        // A null path or a bad mode fails before any system call.
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK so that opening a FIFO returns at once; it is cleared again for a regular file.
    const int fd = ::open(szPath, nFlags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A failing fstat and any file that is not regular both report EISDIR.
        errno = EISDIR;
        return nullptr;
    }
    const int nFl = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK before the stream is made lets later reads and writes wait as usual.
    if (nFl < 0 || ::fcntl(fd, F_SETFL, nFl & ~O_NONBLOCK) != 0 || (bTruncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* pFile = ::fdopen(fd, szMode);
    // Closing the descriptor here keeps it from leaking when fdopen fails.
    if (pFile == nullptr) ::close(fd);
    return pFile;
}

bool FileSeek64(std::FILE* pFile, std::uint64_t uuPos) {
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    // Positions above INT64_MAX would turn negative as an off_t.
    if (pFile == nullptr || uuPos > static_cast<std::uint64_t>(INT64_MAX)) return false;
    if (::fseeko(pFile, static_cast<off_t>(uuPos), SEEK_SET) != 0) return false;
    std::uint64_t uuNow = 0;
    // Reading the position back confirms that the seek landed exactly at uuPos.
    return FileTell64(pFile, &uuNow) && uuNow == uuPos;
}

bool FileTell64(std::FILE* pFile, std::uint64_t* puuPos) {
    if (pFile == nullptr) return false;
    const off_t pos = ::ftello(pFile);
    if (pos < 0) return false;
    *puuPos = static_cast<std::uint64_t>(pos);
    return true;
}

bool FileSeekEnd64(std::FILE* pFile, std::uint64_t* puuSize) {
    if (pFile == nullptr || ::fseeko(pFile, 0, SEEK_END) != 0) return false;
    return FileTell64(pFile, puuSize);
}

bool IsSameFile(std::FILE* pFile, const char* szPath) {
    if (pFile == nullptr || szPath == nullptr) return false;
    const int fd = ::fileno(pFile);
    struct stat stOpen {};
    struct stat stPath {};
    if (fd < 0 || ::fstat(fd, &stOpen) != 0 || ::stat(szPath, &stPath) != 0) return false;
    return stOpen.st_dev == stPath.st_dev && stOpen.st_ino == stPath.st_ino;
}

}  // namespace platform
