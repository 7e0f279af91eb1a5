#pragma once
// Text bodies for the benchmarks: UTF-8 lines with one link each, about 40 bytes a line, lines with
// "foo" in each, ordinary words in which no word follows itself, pages of words of a list for a
// pattern that alternates them, and the HTML page of bench/rewrite_burst.py.

#include "testsupport/WordLists.h"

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

// uSize bytes of UTF-8 lines of about 40 bytes, each with "foo" in it.
inline std::string makeFooBody(std::size_t uSize) {
    std::string strBody;
    strBody.reserve(uSize + 64);
    for (unsigned i = 0; strBody.size() < uSize; ++i) {
        strBody += "<li>line " + std::to_string(i) + ": the foo of K\xc3\xb6ln</li>\n";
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


// At least uSize bytes of the first uCount list words in a mixed order, a third of them capitalised,
// with a line end after every 12th; *puWords receives the number of words.
inline std::string makeListPage(unsigned uCount, std::size_t uSize, unsigned* puWords) {
    std::string strBody;
    strBody.reserve(uSize + 16);
    unsigned i = 0;
    for (; strBody.size() < uSize; ++i) {
        const unsigned uMixed = i * 2654435761u;
        std::string strWord = testsupport::listWord(uMixed % uCount);
        if (uMixed % 3 == 1) strWord[0] = static_cast<char>(strWord[0] - 'a' + 'A');
        strBody += strWord;
        strBody += (i % 12 == 11) ? "\n" : " ";
    }
    *puWords = i;
    return strBody;
}

// The page of bench/rewrite_burst.py (its page()) of exactly uSize bytes: sections in which each of
// that script's rewriting items finds something.
inline std::string makeBurstPage(std::size_t uSize) {
    const std::string strEnd = "</body></html>\n";
    std::string strBody = "<html><head><title>A long page</title></head><body>\n";
    strBody.reserve(uSize + 512);
    for (unsigned uNumber = 1; strBody.size() < uSize + 52; ++uNumber) {
        const std::string strNumber = std::to_string(uNumber);
        strBody += "<section><h2>Part " + strNumber +
                   "</h2>\n<p style=\"color: grey\">The colour of the centre panel changed in part " +
                   strNumber + "; " + std::to_string(uNumber % 97) +
                   " comments so far. Enable JavaScript for more.</p>\n<div class=\"ad\"><script "
                   "src=\"ads.js\">track(" +
                   strNumber +
                   ");</script>an advert</div>\n<p>Some plain text to read through, with a javascript: link "
                   "and nothing else.</p></section>\n";
    }
    strBody.resize(uSize - strEnd.size());
    return strBody + strEnd;
}
