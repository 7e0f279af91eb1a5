#pragma once
// A print interface of the HTTP server that keeps every line with its level, for tests to assert on.

#include "net/IHttpSrvPrntfh.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class RecordingHttpSrvPrinter : public IHttpSrvPrntfh {
  public:
    void printHttpSrv(const char* szText, unsigned uLevel) override { vecLines.emplace_back(uLevel, szText); }

    // Number of lines that begin with szStart (at any level).
    size_t countStartingWith(const std::string& strStart) const {
        size_t uCount = 0;
        for (const auto& line : vecLines)
            uCount += line.second.compare(0, strStart.size(), strStart) == 0 ? 1 : 0;
        return uCount;
    }
    // Whether a line equal to strLine was printed at uLevel.
    bool has(unsigned uLevel, const std::string& strLine) const {
        for (const auto& line : vecLines)
            if (line.first == uLevel && line.second == strLine) return true;
        return false;
    }

    std::vector<std::pair<unsigned, std::string>> vecLines;
};

}  // namespace testsupport
