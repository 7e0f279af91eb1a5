/*
 * Implements Windows-style file look-up, renaming and the drive list with POSIX calls. A narrow or
 * wide path first becomes a host path, with backslashes turned into slashes. findEntry then either
 * stats the named entry directly or, when the last component holds wildcards, lists the directory,
 * keeps the accepted matches, sorts them and stats the first that still exists. fillFindData turns
 * the statx result into find data. Find handles are FindObject entries in the handle table that
 * only FindClose accepts. The drive list is read under a mutex so that tests can swap it through
 * the hook.
 */
#include "platform/FileFind.h"
#include "platform/DriveHook.h"
#include "platform/HandleTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform_detail::KernelObject;

// A find handle holds nothing: there is no FindNextFile to resume a search.
class FindObject : public KernelObject {
  public:
    // False marks find handles as not closable by CloseHandle, which the tests expect to refuse
    // them; FindClose recognises them by their dynamic type instead.
    bool closableByCloseHandle() const override { return false; }
};

// UTF-8 of one code point per wchar_t; false for surrogates and values beyond U+10FFFF.
bool utf8FromWide(const wchar_t* p, std::string& out) {
    out.clear();
    for (; *p != L'\0'; ++p) {
        const std::uint32_t c = static_cast<std::uint32_t>(*p);
        // Rejecting surrogates and out-of-range values keeps every produced byte sequence valid
        // UTF-8, so a wide path with a lone surrogate names nothing.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For U+00E9, 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9, the two bytes
            // C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// Strict UTF-8 decoding (no overlong forms, surrogates or values beyond U+10FFFF).
bool wideFromUtf8(const std::string& s, std::wstring& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        std::size_t nMore = 0;
        std::uint32_t c = 0;
        std::uint32_t uMin = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            nMore = 1, c = b & 0x1F, uMin = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            nMore = 2, c = b & 0x0F, uMin = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            nMore = 3, c = b & 0x07, uMin = 0x10000;
        } else {
            return false;
        }
        // This counts the bytes left after the lead byte; it cannot underflow because i < size,
        // and it refuses a sequence cut off at the end.
        if (s.size() - i - 1 < nMore) return false;
        for (std::size_t k = 1; k <= nMore; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // uMin rejects overlong forms: C0 80 decodes to 0, below 0x80, while C3 A9 decodes to
        // (3<<6)|0x29 = 0xE9 and passes.
        if (c < uMin || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        out += static_cast<wchar_t>(c);
        i += nMore + 1;
    }
    return true;
}

// Only separators are converted; doubled slashes are left for the file system, which treats a run
// of slashes as one.
std::string hostPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool hasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// "*" matches any run of characters, "?" exactly one; everything else matches itself.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // This is a greedy match that backtracks to the last '*'. On a mismatch, that star swallows
    // one more name character and matching resumes just after it. For "in*at" against "inner.dat",
    // the star is retried until n reaches the "a" at index 7, and then "t" ends both strings.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++, starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1, n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

struct FoundEntry {
    std::string name;
    struct statx st;
};

bool statEntry(const std::string& path, struct statx& st) {
    // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target. STATX_BTIME is only
    // requested; stx_mask says whether the file system supplied it.
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

// The entry named by the host path's last component; pAcceptName filters wildcard candidates.
std::optional<FoundEntry> findEntry(const std::string& path, bool (*pAcceptName)(const std::string&)) {
    const std::size_t uSlash = path.rfind('/');
    const std::string name = uSlash == std::string::npos ? path : path.substr(uSlash + 1);
    // An empty path, a trailing separator or "/" alone leaves no last component, so nothing is
    // found.
    if (name.empty()) return std::nullopt;
    FoundEntry found;
    if (!hasWildcards(name)) {
        // Without wildcards the path is stat'ed as given, so "." and ".." are found as
        // directories.
        if (!statEntry(path, found.st)) return std::nullopt;
        found.name = name;
        return found;
    }
    // "*.txt" searches ".", "/x*" searches "/", and otherwise everything before the last slash is
    // used.
    const std::string dir = uSlash == std::string::npos ? "." : uSlash == 0 ? "/" : path.substr(0, uSlash);
    // "*.*" becomes "*" so that names without a dot match too.
    const std::string pattern = name == "*.*" ? "*" : name;
    DIR* pDir = opendir(dir.c_str());
    if (pDir == nullptr) return std::nullopt;
    std::vector<std::string> matches;
    while (const dirent* pEnt = readdir(pDir)) {
        const std::string candidate = pEnt->d_name;
        // The name filter runs before sorting, so a wide search skips an undecodable name even
        // when it would sort first.
        if (wildcardMatch(pattern, candidate) && pAcceptName(candidate)) matches.push_back(candidate);
    }
    closedir(pDir);
    // Byte-order sorting makes the choice independent of directory order; readdir also yields "."
    // and "..", and '.' sorts before letters and digits.
    std::sort(matches.begin(), matches.end());
    for (const std::string& candidate : matches) {
        // An entry may vanish between the listing and the look-up; the next match stands in.
        if (statEntry(dir + "/" + candidate, found.st)) {
            found.name = candidate;
            return found;
        }
    }
    return std::nullopt;
}

FILETIME fileTime(const statx_timestamp& t) {
    // Seconds between 1601-01-01 and 1970-01-01; times before 1601 are clamped to it.
    constexpr std::int64_t kEpochDelta = 11644473600;
    // A time before 1601 keeps u at 0.
    std::uint64_t u = 0;
    if (t.tv_sec >= -kEpochDelta) {
        // The Unix epoch, tv_sec 0, gives 11644473600 × 10^7 = 116444736000000000; nanoseconds are
        // truncated to 100 ns units.
        u = static_cast<std::uint64_t>(t.tv_sec + kEpochDelta) * 10000000u + t.tv_nsec / 100u;
    }
    return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

// One template serves both find-data structs because their non-name fields match; the caller fills
// cFileName, whose character type differs.
template <class Data>
void fillFindData(const FoundEntry& e, Data* pData) {
    const struct statx& st = e.st;
    DWORD uAttr = 0;
    const bool bDir = S_ISDIR(st.stx_mode);
    if (bDir) uAttr |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.stx_mode)) uAttr |= FILE_ATTRIBUTE_REPARSE_POINT;
    if ((st.stx_mode & S_IWUSR) == 0) uAttr |= FILE_ATTRIBUTE_READONLY;
    // The size check excludes ".", and ".." is excluded by name, so only other dot names are
    // hidden.
    if (e.name.size() > 1 && e.name[0] == '.' && e.name != "..") uAttr |= FILE_ATTRIBUTE_HIDDEN;
    // NORMAL is reported only when no other attribute bit was set.
    if (uAttr == 0) uAttr = FILE_ATTRIBUTE_NORMAL;
    pData->dwFileAttributes = uAttr;
    pData->ftLastWriteTime = fileTime(st.stx_mtime);
    pData->ftLastAccessTime = fileTime(st.stx_atime);
    // Birth time is used only when the file system reported it in stx_mask; otherwise the
    // modification time stands in.
    pData->ftCreationTime = fileTime((st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime);
    // Directories report size 0 whatever st_size holds.
    const std::uint64_t uSize = bDir ? 0 : st.stx_size;
    pData->nFileSizeHigh = static_cast<DWORD>(uSize >> 32);
    pData->nFileSizeLow = static_cast<DWORD>(uSize);
    pData->dwReserved0 = 0;
    pData->dwReserved1 = 0;
    pData->cAlternateFileName[0] = 0;
}

bool anyName(const std::string&) { return true; }

// Only names that decode as strict UTF-8 have a wide spelling.
bool unicodeName(const std::string& name) {
    std::wstring unused;
    return wideFromUtf8(name, unused);
}

// The handle table takes ownership of the FindObject until FindClose.
HANDLE openFind() { return platform_detail::handleOpen(std::make_unique<FindObject>()); }

bool copyFileAcross(const std::string& from, const std::string& to) {
    // O_NOFOLLOW makes a symbolic link fail to open rather than copy its target.
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    struct stat st {};
    // Only regular files are copied, so directories and devices do not move across file systems.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    // O_EXCL refuses an existing target, which keeps the no-replace rule for copies.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool bOk = true;
    std::vector<char> buffer(1 << 16);
    while (bOk) {
        const ssize_t nRead = read(in, buffer.data(), buffer.size());
        // An interrupted read is retried; 0 means the end of the file and a negative value an
        // error.
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead <= 0) {
            bOk = nRead == 0;
            break;
        }
        // A write may take only part of the block, so the loop continues from nDone until the
        // whole read is written.
        for (ssize_t nDone = 0; nDone < nRead;) {
            const ssize_t nWritten =
                write(out, buffer.data() + nDone, static_cast<std::size_t>(nRead - nDone));
            if (nWritten < 0 && errno == EINTR) continue;
            if (nWritten <= 0) {
                bOk = false;
                break;
            }
            nDone += nWritten;
        }
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Permission bits are set again because the umask may have cleared some at creation. Times are
    // copied, and fsync makes the data durable before the caller removes the source.
    bOk = bOk && fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0 && fsync(out) == 0;
    // A close error also counts as failure, since buffered data may be lost there.
    bOk = close(out) == 0 && bOk;
    close(in);
    // A failed copy is removed so that no partial target remains.
    if (!bOk) unlink(to.c_str());
    return bOk;
}

struct DriveHook {
    std::mutex mutex;
    // An empty list means the platform's own drive list is reported.
    std::optional<std::string> list;
};

DriveHook& driveHook() {
    static DriveHook hook;
    return hook;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pszFileName, WIN32_FIND_DATAA* pData) {
    if (pszFileName == nullptr || pData == nullptr) return INVALID_HANDLE_VALUE;
    const std::optional<FoundEntry> found = findEntry(hostPath(pszFileName), anyName);
    // The name plus its NUL must fit in MAX_PATH bytes.
    if (!found || found->name.size() >= MAX_PATH) return INVALID_HANDLE_VALUE;
    fillFindData(*found, pData);
    std::memcpy(pData->cFileName, found->name.c_str(), found->name.size() + 1);
    return openFind();
}

HANDLE FindFirstFileW(LPCWSTR pszFileName, WIN32_FIND_DATAW* pData) {
    std::string path;
    if (pszFileName == nullptr || pData == nullptr || !utf8FromWide(pszFileName, path)) {
        return INVALID_HANDLE_VALUE;
    }
    const std::optional<FoundEntry> found = findEntry(hostPath(std::move(path)), unicodeName);
    std::wstring name;
    // The length is counted in code points, one wchar_t each, and must leave room for the NUL.
    if (!found || !wideFromUtf8(found->name, name) || name.size() >= MAX_PATH) return INVALID_HANDLE_VALUE;
    fillFindData(*found, pData);
    // The copy includes the terminating L'\0'.
    std::copy(name.c_str(), name.c_str() + name.size() + 1, pData->cFileName);
    return openFind();
}

BOOL FindClose(HANDLE hFindFile) {
    // The predicate lets handleClose close only FindObject entries; other kinds, such as
    // snapshots, are refused.
    return platform_detail::handleClose(
               hFindFile,
               [](const KernelObject& o) { return dynamic_cast<const FindObject*>(&o) != nullptr; })
               ? TRUE
               : FALSE;
}

BOOL MoveFileW(LPCWSTR pszExisting, LPCWSTR pszNew) {
    std::string from, to;
    if (pszExisting == nullptr || pszNew == nullptr || !utf8FromWide(pszExisting, from) ||
        !utf8FromWide(pszNew, to) || from.empty() || to.empty()) {
        return FALSE;
    }
    from = hostPath(std::move(from));
    to = hostPath(std::move(to));
    // RENAME_NOREPLACE refuses an existing target atomically; its EEXIST then falls through to the
    // FALSE below.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: test first (a race with another writer
        // remains, which such file systems leave no way to close).
        struct stat st {};
        // Any lstat outcome other than ENOENT (an existing target, or an error) refuses the move.
        if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) return FALSE;
        return rename(from.c_str(), to.c_str()) == 0 ? TRUE : FALSE;
    }
    // Only a device change leads to copying; a directory fails there because copyFileAcross takes
    // regular files only.
    if (errno != EXDEV || !copyFileAcross(from, to)) return FALSE;
    // A failed unlink is ignored: the copy exists, so the move reports success.
    unlink(from.c_str());
    return TRUE;
}

DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR pBuffer) {
    // The default list is "/" followed by its NUL, two bytes.
    std::string list(1, '/');
    list += '\0';
    {
        DriveHook& hook = driveHook();
        std::lock_guard<std::mutex> lock(hook.mutex);
        if (hook.list) list = *hook.list;
    }
    // For the default list this is 3, counting the final NUL.
    const DWORD uNeeded = static_cast<DWORD>(list.size() + 1);
    // With the default list, (0, null) returns 3 and (2, buffer) returns 3 untouched, but (2,
    // null) returns 0.
    if (nBufferLength < uNeeded) return pBuffer == nullptr && nBufferLength != 0 ? 0 : uNeeded;
    // A long enough length with a null buffer also returns 0.
    if (pBuffer == nullptr) return 0;
    std::memcpy(pBuffer, list.data(), list.size());
    pBuffer[list.size()] = '\0';
    // For the default list this returns 2, the length without the last NUL.
    return static_cast<DWORD>(list.size());
}

namespace platform_test {

void setLogicalDriveStrings(std::string_view list) {
    DriveHook& hook = driveHook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    // The text is copied under the lock, so the caller's view need not outlive the call.
    hook.list = std::string(list);
}

void clearLogicalDriveStrings() {
    DriveHook& hook = driveHook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    hook.list.reset();
}

}  // namespace platform_test
