#pragma once
// A fresh, empty directory for one test, removed with everything in it when the object dies.

#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return strPath; }
    // path() + "/" + szName.
    std::string file(const char* szName) const;
    // Writes the bytes to the named file in the directory (created or emptied) and returns its path.
    std::string write(const char* szName, const std::string& bytes) const;
    // The whole content of a file; empty when it cannot be read.
    static std::string read(const std::string& strFile);

private:
    std::string strPath;
};

}  // namespace testsupport
