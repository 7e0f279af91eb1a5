// Fuzz target of the JSON reader: any byte string is parsed once with every option bit and once with
// an option word taken from its first two bytes. Besides crashes, leaks and undefined behaviour
// (found by the sanitizers), it stops on broken contracts: an error code outside 1..10, an error
// piece outside the text, a tree deeper than the nesting ceiling, and a valid UTF-8 text whose
// decoded strings or names are not valid UTF-8.

#include "json/CParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Value = json::CValue<char>;

void require(bool bHolds, const char* szWhat) {
    if (bHolds) return;
    std::fprintf(stderr, "broken contract: %s\n", szWhat);
    std::abort();
}

bool isValidUtf8(const char* p, size_t uLength) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    while (i < uLength) {
        const unsigned c = s[i];
        size_t uMore = 0;
        unsigned uMin = 0;
        unsigned uCode = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            uMore = 1, uMin = 0x80, uCode = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            uMore = 2, uMin = 0x800, uCode = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            uMore = 3, uMin = 0x10000, uCode = c & 0x07;
        } else {
            return false;
        }
        if (uLength - i <= uMore) return false;
        for (size_t k = 1; k <= uMore; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            uCode = (uCode << 6) | (s[i + k] & 0x3F);
        }
        if (uCode < uMin || uCode > 0x10FFFF || (uCode >= 0xD800 && uCode <= 0xDFFF)) return false;
        i += uMore + 1;
    }
    return true;
}

void walk(const Value& value, unsigned uDepth, bool bUtf8Input) {
    require(uDepth <= json::CParser<char>::kMaxDepth, "tree deeper than the nesting ceiling");
    require(value.uKind != json::JT_Null, "a parsed value of kind JT_Null");
    if (bUtf8Input) {
        require(isValidUtf8(value.vecName.data(), value.vecName.size()), "name is not UTF-8");
        require(isValidUtf8(value.vecText.data(), value.vecText.size()), "text is not UTF-8");
    }
    (void)value.asString();
    const Value& first = value["0"];
    require(first.uKind != json::JT_Null || value.vecChildren.empty() || value.uKind == json::JT_Object,
            "array element 0 not found by its name");
    for (const Value& child : value.vecChildren) walk(child, uDepth + 1, bUtf8Input);
}

void check(const char* pText, size_t uLength, unsigned uFlags) {
    json::CParser<char> parser(uFlags);
    Value root("Rootv");
    const bool bOk = parser.parse(json::STextRange(pText, static_cast<unsigned>(uLength)), root);
    const json::SParseError& error = *parser.getError();
    if (bOk) {
        require(error.iCode == 0 && error.pszPos == nullptr, "success with an error recorded");
        require(root.uKind == json::JT_Object || root.uKind == json::JT_Array, "root is no container");
        const Value copy(root);
        walk(copy, 1, isValidUtf8(pText, uLength));
        (void)root.getMember("main", "75").asString();
        return;
    }
    require(error.iCode >= 1 && error.iCode <= 10, "error code outside 1..10");
    require(!error.strMessage.empty(), "error without a message");
    require(error.iRemaining >= 0, "negative error length");
    if (error.pszPos == nullptr) {
        require(error.iCode == 8 && error.iRemaining == 0, "null position other than for an empty subject");
        return;
    }
    require(error.pszPos >= pText && error.pszPos <= pText + uLength, "error position outside the text");
    require(static_cast<size_t>(error.iRemaining) <= static_cast<size_t>(pText + uLength - error.pszPos),
            "error piece runs past the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    const char* pText = reinterpret_cast<const char*>(pData);
    check(pText, uSize, 0xFFFFFFFFu);
    if (uSize >= 2)
        check(pText + 2, uSize - 2, static_cast<unsigned>(pData[0]) | (static_cast<unsigned>(pData[1]) << 8));
    return 0;
}
