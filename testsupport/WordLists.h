#pragma once
// Test-only: lists of distinct words and the alternations made of them, for searches whose pattern
// grows with the list (tests and benchmarks of the search budget).

#include <cstddef>
#include <string>

namespace testsupport {

// Word number i of six lower-case letters; different numbers below 26^6 give different words, so no
// word of a list is a prefix of another.
inline std::string listWord(unsigned i) {
    unsigned uValue = (i * 7919u + 12345u) % 308915776u;
    std::string strWord(6, 'a');
    for (int k = 5; k >= 0; --k) {
        strWord[static_cast<std::size_t>(k)] = static_cast<char>('a' + uValue % 26);
        uValue /= 26;
    }
    return strWord;
}

// "w0|w1|...": the first uCount list words.
inline std::string listAlternatives(unsigned uCount) {
    std::string strAlternatives;
    for (unsigned i = 0; i < uCount; ++i) strAlternatives += (i ? "|" : "") + listWord(i);
    return strAlternatives;
}

// "(?i)(w0|w1|...)": the first uCount list words, case-insensitive.
inline std::string wordAlternation(unsigned uCount) { return "(?i)(" + listAlternatives(uCount) + ")"; }

}  // namespace testsupport
