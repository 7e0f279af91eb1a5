#pragma once
// Character predicates and the free helpers on NUL-terminated texts.
//
// Every compare and search of the text layer goes through a predicate object built on the caller's
// stack. Characters compare as signed 8-bit values (so the bytes 0x80 to 0xFF order before NUL and
// before every ASCII character), and case-insensitivity folds exactly 'A' to 'Z'; no locale is read.

#include <string>

namespace hef {

// Compares single characters: *a against *b. No data, no shared state.
template <class T>
class HfICharPredicate {
  public:
    virtual bool isLess(const T* a, const T* b) const = 0;
    virtual bool isEqual(const T* a, const T* b) const = 0;

  protected:
    ~HfICharPredicate() = default;
};

// Exact compare of the characters as signed 8-bit values.
template <class T>
class HfCCharDfltPred : public HfICharPredicate<T> {
  public:
    bool isLess(const T* a, const T* b) const override { return value(*a) < value(*b); }
    bool isEqual(const T* a, const T* b) const override { return value(*a) == value(*b); }

  protected:
    static signed char value(T ch) { return static_cast<signed char>(ch); }
};

// As the default predicate after folding 'A' to 'Z' onto 'a' to 'z'; every other character,
// NUL and the bytes 0x80 to 0xFF included, stays as it is.
template <class T>
class HfCCharCaseInsensitivePred : public HfCCharDfltPred<T> {
  public:
    bool isLess(const T* a, const T* b) const override { return fold(*a) < fold(*b); }
    bool isEqual(const T* a, const T* b) const override { return fold(*a) == fold(*b); }

  private:
    static signed char fold(T ch) {
        const signed char c = static_cast<signed char>(ch);
        return (c >= 'A' && c <= 'Z') ? static_cast<signed char>(c - 'A' + 'a') : c;
    }
};

}  // namespace hef

// Compares at most n characters of a and b: -1, 0 or 1. Only a's NUL ends the walk early; a NUL in b
// ends it as an unequal character. n = 0 gives 0; n = -1 (all bits set) compares whole texts. Reads
// no more than n characters of either text, so both may be pieces of that length without a NUL.
int hf_StrNCompare(const char* a, const char* b, unsigned n, bool bCaseInsensitive);
int hf_StrNComparePred(const char* a, const char* b, unsigned n, const hef::HfICharPredicate<char>* pPred);

// First occurrence of the uNeedleLen characters at pNeedle within the uLen characters at pText, or
// null. Neither text needs a NUL; the search goes over embedded NULs. An empty needle matches at the
// first position of a non-empty text; in an empty text nothing is found.
const char* hf_StrFindN(const char* pText, unsigned uLen, const char* pNeedle, unsigned uNeedleLen,
                        bool bCaseInsensitive);
// As hf_StrFindN with both texts measured up to their NUL and the caller's predicate.
const char* hf_StrFindPred(const char* szText, const char* szNeedle,
                           const hef::HfICharPredicate<char>* pPred);

// Last position of the character *pCh in szText, or null (also for an empty text or a NUL *pCh).
const char* hf_StrRChr(const char* szText, const char* pCh);

// szText without the trailing characters that occur in szChars (NUL never does). A null szText
// gives the empty string; a null szChars removes nothing.
std::string hf_StrTrimRight(const char* szText, const char* szChars);
// szText without the leading and trailing characters that occur in szChars.
std::string hf_StrTrimSet(const char* szText, const char* szChars);

// The nLen characters at p, embedded NULs included; a negative nLen takes the text up to its NUL.
// A null p gives the empty string.
std::string hf_StrFromPtrLen(const char* p, int nLen);

// Copy and append with the terminating NUL; the caller guarantees that szDst is large enough.
char* hf_StrCpy(char* szDst, const char* szSrc);
char* hf_StrCat(char* szDst, const char* szSrc);
