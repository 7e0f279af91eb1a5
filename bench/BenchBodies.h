#pragma once
// Text bodies for the benchmarks: UTF-8 lines with one link each, about 40 bytes a line, ordinary
// words in which no word follows itself, and pages of words of a list for a pattern that alternates
// them.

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

// Word number i of six letters; different numbers below 26^6 give different words, so no word of a
// list is a prefix of another.
inline std::string makeListWord(unsigned i) {
    unsigned uValue = (i * 7919u + 12345u) % 308915776u;
    std::string strWord(6, 'a');
    for (int k = 5; k >= 0; --k) {
        strWord[static_cast<std::size_t>(k)] = static_cast<char>('a' + uValue % 26);
        uValue /= 26;
    }
    return strWord;
}

// "(?i)(w0|w1|...)": the first uCount list words, case-insensitive.
inline std::string makeWordAlternation(unsigned uCount) {
    std::string strPattern = "(?i)(";
    for (unsigned i = 0; i < uCount; ++i) strPattern += (i ? "|" : "") + makeListWord(i);
    return strPattern + ")";
}

// At least uSize bytes of the first uCount list words in a mixed order, a third of them capitalised,
// with a line end after every 12th; *puWords receives the number of words.
inline std::string makeListPage(unsigned uCount, std::size_t uSize, unsigned* puWords) {
    std::string strBody;
    strBody.reserve(uSize + 16);
    unsigned i = 0;
    for (; strBody.size() < uSize; ++i) {
        const unsigned uMixed = i * 2654435761u;
        std::string strWord = makeListWord(uMixed % uCount);
        if (uMixed % 3 == 1) strWord[0] = static_cast<char>(strWord[0] - 'a' + 'A');
        strBody += strWord;
        strBody += (i % 12 == 11) ? "\n" : " ";
    }
    *puWords = i;
    return strBody;
}
