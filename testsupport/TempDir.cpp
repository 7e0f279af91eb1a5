/*
 * Makes a fresh, uniquely named directory under the system temporary directory for one test, and
 * writes and reads files inside it. The destructor removes the directory with everything in it.
 * Failures become non-fatal gtest failures rather than exceptions.
 */
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

TempDir::TempDir() {
    namespace fs = std::filesystem;
    // Shared by every TempDir in the process, so names differ even if random_device repeats a
    // value.
    static std::atomic<unsigned> s_uSerial{0};
    std::random_device rd;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // Up to 100 tries; the loop stops once a directory has been made.
    for (int nTry = 0; nTry < 100 && strPath.empty(); ++nTry) {
        const fs::path candidate = base / ("vorn-test-" + std::to_string(rd()) + "-" + std::to_string(++s_uSerial));
        // create_directory reports false for an existing path, so two tests never share a directory.
        if (fs::create_directory(candidate, ec)) strPath = candidate.string();
    }
    // strPath stays empty, so the destructor removes nothing.
    if (strPath.empty()) ADD_FAILURE() << "no temporary directory could be made under " << base;
}

TempDir::~TempDir() {
    if (strPath.empty()) return;
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; leftovers are ignored.
    std::filesystem::remove_all(strPath, ec);
}

std::string TempDir::file(const char* szName) const { return strPath + "/" + szName; }

std::string TempDir::write(const char* szName, const std::string& bytes) const {
    const std::string strFile = file(szName);
    // trunc empties an existing file; binary keeps the bytes unchanged.
    std::ofstream out(strFile, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state catches both a failed open and a short write.
    if (!out) ADD_FAILURE() << "cannot write " << strFile;
    return strFile;
}

std::string TempDir::read(const std::string& strFile) {
    std::ifstream in(strFile, std::ios::binary);
    // If the open fails the iterators start equal, giving an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
