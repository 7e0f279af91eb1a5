#pragma once
// Text bodies for the benchmarks: UTF-8 lines with one link each, about 40 bytes a line, and ordinary
// words in which no word follows itself.

#include <cstddef>
#include <string>

inline std::string makeLinkBody(std::size_t uSize) {
    std::string strBody;
    strBody.reserve(uSize + 64);
    for (unsigned i = 0; strBody.size() < uSize; ++i) {
        strBody += "<a href=\"http://h";
        strBody += std::to_string(i % 1000);
        strBody += ".example/\">K\xc3\xb6ln \xc3\xbc</a>\n";
    }
    strBody.resize(uSize);
    return strBody;
}

inline std::string makeWordBody(std::size_t uSize) {
    static const char* const kWords[] = {"the", "proxy", "rewrites", "each", "page", "it", "fetches", "for",
                                         "its", "users", "and", "then"};
    std::string strBody;
    strBody.reserve(uSize + 16);
    for (unsigned i = 0; strBody.size() < uSize; ++i) {
        strBody += kWords[i % 12];
        strBody += (i % 13 == 12) ? ".\n" : " ";
    }
    return strBody;
}
