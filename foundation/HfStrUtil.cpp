/*
 * Command-line option lookup, path parts, ASCII case and classes, and vector helpers. Option names
 * compare through hf_StrNCompare over the whole text, folding case unless HF_CMDOPT_CASE_SENSITIVE
 * is set. The path functions share lastSeparator, built on hf_StrRChr for both separators.
 * hf_basename2 and hf_SplitNameExt work only on the hf_basename part, so a dot inside a directory
 * name is never taken as an extension.
 */
#include "foundation/HfStrUtil.h"

#include "foundation/HfStr.h"

#include <cstring>

namespace {

bool isLower(char ch) { return ch >= 'a' && ch <= 'z'; }

bool isUpper(char ch) { return ch >= 'A' && ch <= 'Z'; }

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool equalTexts(const char* a, const char* b, bool bCaseSensitive) {
    // A length with all bits set makes the compare run to the NUL of the texts.
    return hf_StrNCompare(a, b, static_cast<unsigned>(-1), !bCaseSensitive) == 0;
}

// The last "/" or "\" of szPath, or null.
const char* lastSeparator(const char* szPath) {
    const char* pSlash = hf_StrRChr(szPath, "/");
    const char* pBackslash = hf_StrRChr(szPath, "\\");
    if (pSlash == nullptr) {
        return pBackslash;
    }
    // The later of the two separators wins. In "a/b\c/d" the slash at 5 beats the backslash at 3.
    return (pBackslash != nullptr && pBackslash > pSlash) ? pBackslash : pSlash;
}

}  // namespace

std::string hf_GetCmdLineOption(const char* szName, int argc, char** argv, unsigned flags) {
    if (szName == nullptr || argv == nullptr) {
        return std::string();
    }
    const bool bCaseSensitive = (flags & HF_CMDOPT_CASE_SENSITIVE) != 0;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr) {
            continue;
        }
        bool bMatch = false;
        if ((flags & HF_CMDOPT_WITH_PREFIX) != 0) {
            bMatch = equalTexts(szName, a, bCaseSensitive);
        } else {
            // Only one leading "-" or "/" is dropped, so "--speed" is compared as "-speed" and
            // does not match "speed".
            bMatch = (a[0] == '-' || a[0] == '/') && equalTexts(szName, a + 1, bCaseSensitive);
        }
        if (!bMatch) {
            continue;
        }
        // A switch gives "1" without looking at the next argument.
        if ((flags & HF_CMDOPT_SWITCH) != 0) {
            return "1";
        }
        // The following argument is the value even when it looks like another option. A null there
        // gives the empty string.
        if (i + 1 < argc && argv[i + 1] != nullptr) {
            return argv[i + 1];
        }
        // The first match ends the search even without a value, so later occurrences of the name
        // are never read.
        return std::string();
    }
    return std::string();
}

std::string hf_GetCmdLineOptionAny(const std::vector<std::string>& names, int argc, char** argv,
                                   unsigned flags) {
    for (const std::string& name : names) {
        std::string value = hf_GetCmdLineOption(name.c_str(), argc, argv, flags);
        // An empty value is the same as no match here, so "relevant" as the last argument falls
        // through to the next name.
        if (!value.empty()) {
            return value;
        }
    }
    return std::string();
}

std::string hf_dirname(const char* szPath) {
    if (szPath == nullptr || *szPath == '\0') {
        return ".";
    }
    const char* pSep = lastSeparator(szPath);
    if (pSep == nullptr) {
        // A path without separator comes back whole, not as ".".
        return szPath;
    }
    // The separator itself is excluded. "/file" gives the empty string.
    return std::string(szPath, pSep);
}

const char* hf_basename(const char* szPath) {
    if (szPath == nullptr) {
        return "";
    }
    const char* pSep = lastSeparator(szPath);
    // The result points into szPath and is valid only as long as that text.
    return pSep == nullptr ? szPath : pSep + 1;
}

std::string hf_basename2(const char* szPath, unsigned flags) {
    std::string name = hf_basename(szPath);
    if ((flags & 1u) == 0) {
        return name;
    }
    std::size_t uPos = name.size();
    // At most four trailing letters or digits are stepped over. "somefile.1234" stops at uPos 9
    // with a dot before it, giving "somefile". "name.abcde" stops at 6 with 'a' before it, so it
    // is kept.
    for (int n = 0; n < 4 && uPos != 0 && hf_IsLetterOrDigit(name[uPos - 1]); ++n) {
        --uPos;
    }
    if (uPos != 0 && name[uPos - 1] == '.') {
        name.erase(uPos - 1);
    }
    return name;
}

std::pair<std::string, std::string> hf_SplitNameExt(const char* szPath, unsigned flags, unsigned uMaxExtLen) {
    std::string name = hf_basename(szPath);
    // rfind takes only the last extension: "x.tar.gz" gives ("x.tar", "gz").
    const std::size_t uDot = name.rfind('.');
    if (uDot == std::string::npos) {
        return {name, std::string()};
    }
    std::string ext = name.substr(uDot + 1);
    // An empty extension ("file.") or one longer than uMaxExtLen leaves the name whole.
    bool bSplit = !ext.empty() && ext.size() <= uMaxExtLen;
    // Flags bit 0 skips the character check, so "file.a_b" splits only with it.
    if (bSplit && (flags & 1u) == 0) {
        for (char ch : ext) {
            bSplit = bSplit && hf_IsLetterOrDigit(ch);
        }
    }
    if (!bSplit) {
        return {name, std::string()};
    }
    name.erase(uDot);
    return {name, ext};
}

std::string hf_StrChangeCase(const char* p, int nLen, unsigned flags) {
    if (p == nullptr) {
        return std::string();
    }
    std::string str = hf_StrFromPtrLen(p, nLen);
    // Bit 1 clear means lower case, which is what hf_StrToLower gets from its flags 1.
    const bool bToUpper = (flags & 2u) != 0;
    for (char& ch : str) {
        if (bToUpper && isLower(ch)) {
            ch = static_cast<char>(ch - 'a' + 'A');
        } else if (!bToUpper && isUpper(ch)) {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return str;
}

std::string hf_StrToLower(const char* p, int nLen) { return hf_StrChangeCase(p, nLen, 1); }

bool hf_IsLetter(char ch) { return isLower(ch) || isUpper(ch); }

bool hf_IsLetterOrDigit(char ch) { return hf_IsLetter(ch) || isDigit(ch); }

std::string hf_WStrToAscii(const char16_t* p, int nLen) {
    std::string str;
    if (p == nullptr) {
        return str;
    }
    // -1 counts the units up to the first 0, excluding it.
    if (nLen < 0) {
        nLen = 0;
        while (p[nLen] != 0) {
            ++nLen;
        }
    }
    str.reserve(static_cast<std::size_t>(nLen));
    for (int i = 0; i < nLen; ++i) {
        str.push_back(static_cast<char>(p[i] & 0xFF));
    }
    return str;
}

char* hf_StrReverse(char* buf, unsigned uLen) {
    // Only uLen / 2 swaps are made; the middle byte of an odd length stays, and uLen 0 or 1
    // changes nothing.
    for (unsigned i = 0; i < uLen / 2; ++i) {
        const char ch = buf[i];
        buf[i] = buf[uLen - 1 - i];
        buf[uLen - 1 - i] = ch;
    }
    return buf;
}

std::vector<std::string> hf_StrVecFromPtrs(const std::vector<const char*>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const char* sz : items) {
        out.emplace_back(sz == nullptr ? "" : sz);
    }
    return out;
}

std::vector<std::string> hf_StrVecFromStrs(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const std::string& str : items) {
        // Building from c_str() stops at the first NUL, so "a\0b" becomes "a".
        out.emplace_back(str.c_str());
    }
    return out;
}
