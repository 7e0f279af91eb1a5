/*
 * Implements HfCStrPiece, a view of char text as a pointer and a length that it does not own, with
 * search, replace, split, trim, escape-aware scanning and command-line tokenizing. The splitting
 * and tokenizing methods return pieces that point into the viewed text, so that text must outlive
 * them. replace builds a std::string by sending each unchanged run and each replacement to an
 * HfIStrReplCalbOutString. Most methods treat a null pointer as empty text, and comparisons go
 * through hf_StrNCompare and hf_StrFindN with an optional case-insensitive flag.
 */
#include "foundation/HfCStrPiece.h"

#include <cstring>

namespace hef {

namespace {

// at() hands out a reference to this for any index at or past nLen, so reads beyond the piece give
// NUL.
const char s_chNul = '\0';

// A NUL is never in a set, and strlen ends the set at its first NUL, so characters after an
// embedded NUL in set are ignored.
bool inSet(char ch, const std::string& set) {
    if (ch == '\0') {
        return false;
    }
    const std::size_t uSetLen = std::strlen(set.c_str());
    return std::memchr(set.data(), ch, uSetLen) != nullptr;
}

// Membership of one character in a scanner's character piece; the position inside it, or null.
const char* findChar(const HfCStrPiece& chars, const char* pCh, bool bCaseInsensitive) {
    // An empty piece stands for no characters, so that class matches nothing.
    if (chars.isEmpty()) {
        return nullptr;
    }
    return chars.find(pCh, 1, bCaseInsensitive);
}

}  // namespace

// A null pointer gives length 0 whatever nLenIn says; a negative nLenIn measures p with strlen.
HfCStrPiece& HfCStrPiece::set(const char* p, int nLenIn) {
    pStr = p;
    if (p == nullptr) {
        nLen = 0;
    } else if (nLenIn < 0) {
        nLen = static_cast<int>(std::strlen(p));
    } else {
        nLen = nLenIn;
    }
    return *this;
}

// Only -1 means taking other's length; any other value is stored as given.
HfCStrPiece& HfCStrPiece::set(const HfCStrPiece& other, int nLenIn) {
    pStr = other.pStr;
    nLen = nLenIn == -1 ? other.nLen : nLenIn;
    return *this;
}

const char& HfCStrPiece::at(int i) const { return i < nLen ? pStr[i] : s_chNul; }

std::string HfCStrPiece::toString() const {
    if (pStr == nullptr || nLen <= 0) {
        return std::string();
    }
    return std::string(pStr, static_cast<std::size_t>(nLen));
}

// A null needle becomes an empty one, and a length of (unsigned)-1 measures the needle with strlen
// before hf_StrFindN searches the piece's nLen bytes.
const char* HfCStrPiece::find(const char* needle, unsigned uNeedleLen, bool bCaseInsensitive) const {
    if (needle == nullptr) {
        needle = "";
        uNeedleLen = 0;
    } else if (uNeedleLen == static_cast<unsigned>(-1)) {
        uNeedleLen = static_cast<unsigned>(std::strlen(needle));
    }
    return hf_StrFindN(pStr, static_cast<unsigned>(nLen), needle, uNeedleLen, bCaseInsensitive);
}

std::string HfCStrPiece::replace(const HfCStrPiece& search, const HfCStrPiece& with,
                                 const SReplaceOpts& opts) const {
    std::string strOut;
    HfIStrReplCalbOutString<char> out(&strOut);
    SReplaceCalbArgs args;
    args.opts = opts;
    args.pOut = &out;
    replaceCalb(&search, 1, &with, 1, &args);
    return strOut;
}

// Each array is a list ended by a null entry, and a null array counts as empty; with fewer
// replacements than searches, replaceCalb reuses the last replacement.
std::string HfCStrPiece::replace(const char** searches, const char** replacements,
                                 const SReplaceOpts& opts) const {
    std::vector<HfCStrPiece> searchPieces;
    for (const char** pp = searches; pp != nullptr && *pp != nullptr; ++pp) {
        searchPieces.emplace_back(*pp);
    }
    std::vector<HfCStrPiece> replacementPieces;
    for (const char** pp = replacements; pp != nullptr && *pp != nullptr; ++pp) {
        replacementPieces.emplace_back(*pp);
    }
    std::string strOut;
    HfIStrReplCalbOutString<char> out(&strOut);
    SReplaceCalbArgs args;
    args.opts = opts;
    args.pOut = &out;
    replaceCalb(searchPieces.data(), static_cast<int>(searchPieces.size()), replacementPieces.data(),
                static_cast<int>(replacementPieces.size()), &args);
    return strOut;
}

// Walks the text left to right; at each position the searches are tried in list order and the
// first that matches wins, even if a later one is longer. Bytes that match nothing collect in a
// run that is output before each replacement and once at the end. nLimit counts down: at 0 no more
// replacements are made, and a negative value never stops them. Example: text "aXbX", search "X",
// with "-", nLimit 1 outputs "a", then "-", the limit reaches 0, and the tail "bX" follows, giving
// "a-bX".
void HfCStrPiece::replaceCalb(const HfCStrPiece* searches, int nSearches, const HfCStrPiece* replacements,
                              int nReplacements, SReplaceCalbArgs* args) const {
    if (pStr == nullptr) {
        return;
    }
    HfCStrPiece rest(*this);
    const char* pRunStart = rest.pStr;
    // A reference, so the count left in args->opts.nLimit is visible to the caller afterwards.
    int& nRemaining = args->opts.nLimit;
    while (!rest.isEmpty() && nRemaining != 0) {
        bool bFitted = false;
        bool bMatched = false;
        for (int j = 0; j < nSearches; ++j) {
            const HfCStrPiece& search = searches[j];
            // A search text of no characters would match everywhere without moving on.
            if (search.nLen <= 0 || rest.nLen < search.nLen) {
                continue;
            }
            bFitted = true;
            if (hf_StrNCompare(rest.pStr, search.pStr, static_cast<unsigned>(search.nLen),
                               args->opts.bCaseInsensitive) != 0) {
                continue;
            }
            args->pOut->output(pRunStart, static_cast<int>(rest.pStr - pRunStart));
            if (nReplacements > 0) {
                // Search j uses replacement j; searches past the end of that list use the last
                // replacement, and with no replacements a match is just dropped.
                const HfCStrPiece& with = replacements[j < nReplacements ? j : nReplacements - 1];
                args->pOut->output(with.pStr, with.nLen);
            }
            rest.pStr += search.nLen;
            rest.nLen -= search.nLen;
            pRunStart = rest.pStr;
            if (nRemaining > 0) {
                --nRemaining;
            }
            bMatched = true;
            break;
        }
        // When no search fits into the bytes left, none can match any more, so the scan ends and
        // the rest goes out as one run.
        if (!bFitted) {
            break;
        }
        if (!bMatched) {
            ++rest.pStr;
            --rest.nLen;
        }
    }
    args->pOut->output(pRunStart, static_cast<int>(pStr + nLen - pRunStart));
}

// Cuts text at each occurrence of sep, scanning byte by byte. uMaxCount caps how many pieces are
// stored, and skipped empty pieces do not count. Once the cap is used up, the remaining text is
// dropped rather than stored as a tail: "a,b,c" cut at "," with uMaxCount 2 gives only "a" and
// "b", and uMaxCount 0 stores nothing. A null text gives one empty tail, stored only with
// bKeepEmpty.
void HfCStrPiece::explode(const HfCStrPiece& text, const HfCStrPiece& sep, std::vector<HfCStrPiece>* pOut,
                          const SExplodeOpts& opts) {
    unsigned uRemaining = opts.uMaxCount;
    int nLeft = text.pStr == nullptr ? 0 : text.nLen;
    const char* pCursor = text.pStr;
    const char* pRunStart = text.pStr;
    auto store = [&](const HfCStrPiece& piece) {
        if (!piece.isEmpty() || opts.bKeepEmpty) {
            pOut->push_back(piece);
            --uRemaining;
        }
    };
    // An empty separator never matches, so the text stays whole.
    while (nLeft != 0 && sep.nLen > 0) {
        if (sep.nLen > nLeft) {
            break;
        }
        if (hf_StrNCompare(pCursor, sep.pStr, static_cast<unsigned>(sep.nLen), opts.bCaseInsensitive) != 0) {
            ++pCursor;
            --nLeft;
            continue;
        }
        if (uRemaining == 0) {
            break;
        }
        // With bIncludeSeparator the separator stays at the end of its piece, so "a,b" gives "a,"
        // and "b".
        const int nPieceLen = static_cast<int>(pCursor - pRunStart) + (opts.bIncludeSeparator ? sep.nLen : 0);
        store(HfCStrPiece(pRunStart, nPieceLen));
        pCursor += sep.nLen;
        nLeft -= sep.nLen;
        pRunStart = pCursor;
    }
    if (uRemaining != 0) {
        // The tail runs from the last cut to the end of the text.
        const int nTail = text.pStr == nullptr ? 0 : static_cast<int>(text.pStr + text.nLen - pRunStart);
        HfCStrPiece tail;
        tail.pStr = pRunStart;
        tail.nLen = nTail;
        store(tail);
    }
}

std::vector<HfCStrPiece> HfCStrPiece::explode2(const HfCStrPiece& sep, const SExplodeOpts& opts) const {
    std::vector<HfCStrPiece> pieces;
    explode(*this, sep, &pieces, opts);
    return pieces;
}

// nSize 0 returns the whole piece as one element, even a null one. A positive nSize cuts blocks
// from the start, so only the last may be shorter; a negative one cuts from the end, so only the
// first may be shorter. Example: "abcdefg" with -3 gives "a", "bcd", "efg".
std::vector<HfCStrPiece> HfCStrPiece::split(int nSize) const {
    std::vector<HfCStrPiece> pieces;
    if (nSize == 0) {
        pieces.push_back(*this);
        return pieces;
    }
    if (pStr == nullptr || nLen <= 0) {
        return pieces;
    }
    if (nSize > 0) {
        for (int nPos = 0; nPos < nLen; nPos += nSize) {
            pieces.emplace_back(pStr + nPos, nLen - nPos < nSize ? nLen - nPos : nSize);
        }
        return pieces;
    }
    // Blocks counted from the end; filled back to front so the vector ends in text order.
    const int nBlock = nSize < -nLen ? nLen : -nSize;
    std::vector<HfCStrPiece> reversed;
    for (int nEnd = nLen; nEnd > 0; nEnd -= nBlock) {
        const int nStart = nEnd > nBlock ? nEnd - nBlock : 0;
        reversed.emplace_back(pStr + nStart, nEnd - nStart);
    }
    pieces.assign(reversed.rbegin(), reversed.rend());
    return pieces;
}

// Separators go between all neighbouring pieces, also around empty or null ones, so "a", "", "b"
// joined with "," give "a,,b"; a null szSep joins them directly.
std::string HfCStrPiece::implode(const std::vector<HfCStrPiece>& pieces, const char* szSep) {
    std::string str;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0 && szSep != nullptr) {
            str += szSep;
        }
        if (pieces[i].pStr != nullptr && pieces[i].nLen > 0) {
            str.append(pieces[i].pStr, static_cast<std::size_t>(pieces[i].nLen));
        }
    }
    return str;
}

// nMax caps how many characters are removed; it only counts down towards 0, so a negative nMax
// puts no cap on the trim.
HfCStrPiece& HfCStrPiece::trimLeft(const std::string& set, int nMax) {
    while (nLen != 0 && nMax != 0 && inSet(pStr[0], set)) {
        ++pStr;
        --nLen;
        --nMax;
    }
    return *this;
}

HfCStrPiece& HfCStrPiece::trimRight(const std::string& set, int nMax) {
    while (nLen != 0 && nMax != 0 && inSet(pStr[nLen - 1], set)) {
        --nLen;
        --nMax;
    }
    return *this;
}

// Each side may drop up to nMax characters, so up to twice nMax in all.
HfCStrPiece& HfCStrPiece::trim(const std::string& set, int nMax) {
    trimLeft(set, nMax);
    return trimRight(set, nMax);
}

int HfCStrPiece::getEscapedSubString(const HfCStrPiece& escapes, const HfCStrPiece& terminators,
                                     const HfCStrPiece& stops, bool bCaseInsensitive, bool bTakeTerminator,
                                     bool bTakeStop, std::string* pUnescaped, const char** ppWhich) const {
    HfCStrPiece rest(*this);
    bool bEscaped = false;
    int nConsumed = 0;
    auto take = [&](bool bAppend) {
        if (bAppend && pUnescaped != nullptr) {
            pUnescaped->push_back(*rest.pStr);
        }
        ++rest.pStr;
        --rest.nLen;
        ++nConsumed;
    };
    while (!rest.isEmpty()) {
        const char* pCh = rest.pStr;
        if (!bEscaped && findChar(escapes, pCh, bCaseInsensitive) != nullptr) {
            take(false);
            bEscaped = true;
            continue;
        }
        if (!bEscaped) {
            if (const char* pWhich = findChar(terminators, pCh, bCaseInsensitive)) {
                if (bTakeTerminator) {
                    take(true);
                }
                if (ppWhich != nullptr) {
                    *ppWhich = pWhich;
                }
                break;
            }
        }
        // Stops are tested even right after an escape, so an escape cannot hide a stop.
        if (const char* pWhich = findChar(stops, pCh, bCaseInsensitive)) {
            if (bTakeStop) {
                take(true);
            }
            if (ppWhich != nullptr) {
                *ppWhich = pWhich;
            }
            break;
        }
        take(true);
        bEscaped = false;
    }
    return nConsumed;
}

// Flag bit 0 makes the scan case-insensitive and bit 1 returns the unescaped text; otherwise the
// raw consumed bytes, escapes included, come back. The ending terminator or stop is never
// included.
std::string HfCStrPiece::getEscapedSubString2(const HfCStrPiece& escapes, const HfCStrPiece& terminators,
                                              const HfCStrPiece& stops, unsigned flags, int* pnLength) const {
    const bool bUnescaped = (flags & 2u) != 0;
    std::string strUnescaped;
    const int nConsumed = getEscapedSubString(escapes, terminators, stops, (flags & 1u) != 0, false, false,
                                              bUnescaped ? &strUnescaped : nullptr, nullptr);
    if (pnLength != nullptr) {
        *pnLength = nConsumed;
    }
    if (bUnescaped || nConsumed == 0) {
        return strUnescaped;
    }
    return std::string(pStr, static_cast<std::size_t>(nConsumed));
}

// Splits at spaces only, no other blanks. A ' or " starts a quoted argument that ends at the same
// quote character, with no escapes. That argument is stored even when empty, and a quote inside a
// word ends that word first. Example: a "b c"d gives a, b c and d. An unclosed quote takes the
// rest of the text.
std::vector<HfCStrPiece> HfCStrPiece::toCommandLineArgv() const {
    std::vector<HfCStrPiece> args;
    HfCStrPiece current;
    auto flush = [&]() {
        if (!current.isEmpty()) {
            args.push_back(current);
            current = HfCStrPiece();
        }
    };
    int i = 0;
    while (i < nLen) {
        const char c = pStr[i];
        if (c == '"' || c == '\'') {
            flush();
            ++i;
            const HfCStrPiece quoted(pStr + i, nLen - i);
            // The opening quote itself is the terminator, so the other kind of quote inside is
            // ordinary text.
            const HfCStrPiece terminator(&pStr[i - 1], 1);
            const int nQuotedLen = quoted.getEscapedSubString(HfCStrPiece(), terminator, HfCStrPiece(), false,
                                                              false, false, nullptr, nullptr);
            args.emplace_back(pStr + i, nQuotedLen);
            // Skips the quoted text and its closing quote.
            i += nQuotedLen + 1;
            continue;
        }
        if (c == ' ') {
            flush();
        } else if (current.isEmpty()) {
            current.set(pStr + i, 1);
        } else {
            ++current.nLen;
        }
        ++i;
    }
    flush();
    return args;
}

// Repeatedly cuts at the earliest occurrence of any non-empty separator; when two start at the
// same offset, the one earlier in seps wins. uMaxCount limits the number of cuts, and unlike
// explode the text after the last cut is kept as a final piece. Each separator is first copied
// into its own strBuf, which is why seps is not const.
std::vector<HfCStrPiece> HfCStrPiece::explodeMulti(std::vector<HfCStrPiece>& seps,
                                                   const SExplodeOpts& opts) const {
    std::vector<HfCStrPiece> pieces;
    HfCStrPiece rest(*this);
    if (rest.pStr == nullptr) {
        // A null text is treated as empty, whatever nLen says.
        rest.nLen = 0;
    }
    unsigned uCutsLeft = opts.uMaxCount;
    while (uCutsLeft != 0) {
        const HfCStrPiece* pBest = nullptr;
        int nBestOffset = 0;
        for (HfCStrPiece& sep : seps) {
            if (sep.isEmpty()) {
                continue;
            }
            sep.strBuf.assign(sep.pStr, static_cast<std::size_t>(sep.nLen));
            const char* pHit =
                rest.find(sep.strBuf.c_str(), static_cast<unsigned>(sep.nLen), opts.bCaseInsensitive);
            if (pHit != nullptr && (pBest == nullptr || pHit - rest.pStr < nBestOffset)) {
                pBest = &sep;
                nBestOffset = static_cast<int>(pHit - rest.pStr);
            }
        }
        if (pBest == nullptr) {
            break;
        }
        const HfCStrPiece piece(rest.pStr, nBestOffset + (opts.bIncludeSeparator ? pBest->nLen : 0));
        if (!piece.isEmpty() || opts.bKeepEmpty) {
            pieces.push_back(piece);
        }
        rest.pStr += nBestOffset + pBest->nLen;
        rest.nLen -= nBestOffset + pBest->nLen;
        --uCutsLeft;
    }
    if (!rest.isEmpty() || opts.bKeepEmpty) {
        pieces.push_back(rest);
    }
    return pieces;
}

std::vector<HfCStrPiece> HfCStrPiece::explodePath(unsigned flags) const {
    std::vector<HfCStrPiece> seps{HfCStrPiece("/"), HfCStrPiece("\\")};
    std::vector<HfCStrPiece> parts = explodeMulti(seps, SExplodeOpts());
    if (parts.empty() && (flags & 1u) != 0) {
        parts.emplace_back();
    }
    return parts;
}

}  // namespace hef

// Appends a copy of each piece as a std::string; pOut is not cleared first.
void hf_PiecesToStrings(const std::vector<hef::HfCStrPiece>& pieces, std::vector<std::string>* pOut) {
    for (const hef::HfCStrPiece& piece : pieces) {
        pOut->push_back(piece.toString());
    }
}
