#pragma once
// File services that only tests call: making the files that the regular-file rule refuses, and making
// writes to regular files fail for real. Nothing of the program uses them.

#include <cstdint>

namespace platform_test {

// Creates a FIFO at szPath (for tests of the regular-file rule). False when it cannot be made.
bool MakeFifo(const char* szPath);

// For tests of failing writes on regular files: while the object lives, a write that would take any
// file of this process beyond uuBytes fails (the system's error for a file too large) instead of
// ending the process with the signal the system sends for it. The limit and the signal's handling
// are restored at destruction. One at a time, and not while other threads write files.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t uuBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set; nothing was changed then.
    bool isSet() const { return bSet; }

  private:
    bool bSet = false;
    std::uint64_t uuOldLimit = 0;
    void (*pfnOldHandler)(int) = nullptr;
};

}  // namespace platform_test
