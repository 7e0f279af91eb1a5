#pragma once
// A piece of text that does not own its characters, and the text operations built on it.
//
// A piece is a pointer and a length; the characters need not be NUL-terminated at the end of the
// piece, and they must outlive the piece and every piece cut from it (explode, split and the scanners
// return pieces that point into the same characters). A piece whose pointer is null, whose length is
// 0 or whose first character is NUL counts as empty. Compares go through the character predicates of
// foundation/HfStr.h: signed character order, only 'A' to 'Z' fold for case-insensitivity.
//
// The layer holds no mutable shared state; pieces may be used on any thread as long as the characters
// they point to are not changed meanwhile.

#include "foundation/HfStr.h"

#include <string>
#include <vector>

namespace hef {

// Options of replace: at most nLimit replacements (negative: no limit).
struct SReplaceOpts {
    SReplaceOpts() = default;
    SReplaceOpts(int nLimitIn, bool bCaseInsensitiveIn)
        : nLimit(nLimitIn), bCaseInsensitive(bCaseInsensitiveIn) {}

    int nLimit = -1;
    bool bCaseInsensitive = false;
};

// Options of explode and explodeMulti.
struct SExplodeOpts {
    SExplodeOpts() = default;
    SExplodeOpts(bool bKeepEmptyIn, unsigned uMaxCountIn, bool bCaseInsensitiveIn, bool bIncludeSeparatorIn)
        : bKeepEmpty(bKeepEmptyIn),
          uMaxCount(uMaxCountIn),
          bCaseInsensitive(bCaseInsensitiveIn),
          bIncludeSeparator(bIncludeSeparatorIn) {}
    // Lets callers write {false, -1, false, false}: a negative count means no limit.
    SExplodeOpts(bool bKeepEmptyIn, int nMaxCountIn, bool bCaseInsensitiveIn, bool bIncludeSeparatorIn)
        : SExplodeOpts(bKeepEmptyIn,
                       nMaxCountIn < 0 ? static_cast<unsigned>(-1) : static_cast<unsigned>(nMaxCountIn),
                       bCaseInsensitiveIn, bIncludeSeparatorIn) {}

    bool bKeepEmpty = false;                         // store empty pieces too
    unsigned uMaxCount = static_cast<unsigned>(-1);  // most pieces (explode) or cuts (explodeMulti); -1: all
    bool bCaseInsensitive = false;
    bool bIncludeSeparator = false;  // a piece cut off at a separator keeps it at its end
};

// The default explode options {false, -1, false, false}; every file that includes this header holds
// its own copy.
static const SExplodeOpts s_explodeOptsDflt;

// Receives the output of the replace engine: the unchanged runs of the input and the replacement
// texts, in order. The base ignores everything.
template <class T>
class HfIStrReplCalb {
  public:
    virtual void output(const T* p, int nLen) {
        (void)p;
        (void)nLen;
    }

  protected:
    ~HfIStrReplCalb() = default;
};

// Appends the output to *pOut, which must stay valid while the engine runs.
template <class T>
class HfIStrReplCalbOutString : public HfIStrReplCalb<T> {
  public:
    explicit HfIStrReplCalbOutString(std::basic_string<T>* pOutIn) : pOut(pOutIn) {}
    void output(const T* p, int nLen) override {
        if (nLen > 0) {
            pOut->append(p, static_cast<std::size_t>(nLen));
        }
    }

    std::basic_string<T>* pOut;
};

// The record handed to the replace engine: a working copy of the options and the output.
struct SReplaceCalbArgs {
    SReplaceOpts opts;
    HfIStrReplCalb<char>* pOut = nullptr;
};

class HfCStrPiece {
  public:
    HfCStrPiece() = default;
    // p null: an empty piece; nLen negative: the length up to the first NUL at p.
    HfCStrPiece(const char* p, int nLenIn = -1) { set(p, nLenIn); }  // implicit: texts convert to pieces
    // Takes the pointer and length of other (a length other than -1 replaces it); strBuf starts empty.
    HfCStrPiece(const HfCStrPiece& other, int nLenIn = -1) { set(other, nLenIn); }
    HfCStrPiece& operator=(const HfCStrPiece& other) { return set(other); }

    // As the constructors; strBuf is left as it is.
    HfCStrPiece& set(const char* p, int nLenIn = -1);
    HfCStrPiece& set(const HfCStrPiece& other, int nLenIn = -1);

    bool isEmpty() const { return pStr == nullptr || nLen <= 0 || pStr[0] == '\0'; }
    // pStr[i] when i < nLen, else a shared NUL that is never read from the piece. i must not be negative.
    const char& at(int i) const;
    // Exactly nLen characters, NULs included.
    std::string toString() const;

    // First occurrence of the needle inside the piece, or null; uNeedleLen -1 measures the needle up
    // to its NUL (a null needle is the empty text, which matches at the first character).
    const char* find(const char* needle, unsigned uNeedleLen = static_cast<unsigned>(-1),
                     bool bCaseInsensitive = false) const;

    // The piece with the search text replaced, left to right and without overlap, at most
    // opts.nLimit times. The text a replacement put in is never searched again. Matching stops at an
    // embedded NUL; the characters behind it are copied unchanged. An empty search text never
    // matches, so it leaves the text unchanged.
    std::string replace(const HfCStrPiece& search, const HfCStrPiece& with, const SReplaceOpts& opts) const;
    // Several search texts (a list ending with null); at each position the first one in list order
    // that matches wins. Search j is replaced by replacement j, or by the last replacement when the
    // list is shorter; a null or empty replacement list deletes every match.
    std::string replace(const char** searches, const char** replacements, const SReplaceOpts& opts) const;
    // The engine behind both replace forms; the result goes to args->pOut, run by run. args->opts.nLimit
    // counts down (a negative limit stays as it is).
    void replaceCalb(const HfCStrPiece* searches, int nSearches, const HfCStrPiece* replacements,
                     int nReplacements, SReplaceCalbArgs* args) const;

    // Appends to *pOut (not cleared first) the pieces of text between the separators, at most
    // opts.uMaxCount of them; what lies behind the last stored piece is dropped. Empty pieces are
    // skipped and not counted unless opts.bKeepEmpty. An empty separator leaves the text whole.
    static void explode(const HfCStrPiece& text, const HfCStrPiece& sep, std::vector<HfCStrPiece>* pOut,
                        const SExplodeOpts& opts);
    std::vector<HfCStrPiece> explode2(const HfCStrPiece& sep, const SExplodeOpts& opts) const;
    // nSize 0: one copy of the piece; nSize > 0: pieces of nSize characters from the start; nSize < 0:
    // pieces of -nSize characters counted from the end (the first piece is the shorter one).
    std::vector<HfCStrPiece> split(int nSize) const;
    // The pieces joined with szSep between neighbours (nothing when null).
    static std::string implode(const std::vector<HfCStrPiece>& pieces, const char* szSep);

    // Removes from the start (trimLeft) or the end (trimRight) at most nMax characters (-1: no limit)
    // that occur in set before its first NUL. The characters themselves are not touched.
    HfCStrPiece& trimLeft(const std::string& set, int nMax = -1);
    HfCStrPiece& trimRight(const std::string& set, int nMax = -1);
    // trimLeft and then trimRight, each with its own count.
    HfCStrPiece& trim(const std::string& set, int nMax = -1);

    // Scans from the start of the piece up to the first terminator that no escape character protects,
    // or the first stop character (an escape does not protect from a stop), or the end of the piece or
    // an embedded NUL. Returns the number of characters consumed (escapes included, the terminator or
    // stop character only when taken). The characters without their escapes are appended to
    // *pUnescaped when it is given; *ppWhich, when given, receives the position of the character that
    // ended the scan inside the terminators or stops piece (left untouched when the end did).
    int getEscapedSubString(const HfCStrPiece& escapes, const HfCStrPiece& terminators,
                            const HfCStrPiece& stops, bool bCaseInsensitive, bool bTakeTerminator,
                            bool bTakeStop, std::string* pUnescaped, const char** ppWhich) const;
    // The same scan taking neither terminator nor stop: flags bit 0 ignores ASCII case; bit 1 returns
    // the unescaped characters instead of the raw text consumed. *pnLength, when given, receives the
    // consumed count.
    std::string getEscapedSubString2(const HfCStrPiece& escapes, const HfCStrPiece& terminators,
                                     const HfCStrPiece& stops, unsigned flags, int* pnLength) const;

    // Arguments of a command line: blanks separate (a tab does not), double or single quotes enclose
    // an argument (an unterminated quote runs to the end; "" gives an empty argument); no escapes.
    std::vector<HfCStrPiece> toCommandLineArgv() const;
    // Cuts at whichever of the separators comes first, at most opts.uMaxCount cuts; the text after the
    // last cut is always kept. Empty separators are skipped; each separator's strBuf serves as scratch.
    std::vector<HfCStrPiece> explodeMulti(std::vector<HfCStrPiece>& seps, const SExplodeOpts& opts) const;
    // The components between "/" and "\"; with flags bit 0 an empty result holds one empty piece.
    std::vector<HfCStrPiece> explodePath(unsigned flags) const;

    const char* pStr = nullptr;
    int nLen = 0;
    std::string strBuf;  // scratch for a NUL-terminated copy; not copied with the piece
};

}  // namespace hef

// Appends the text of every piece, in order, to *pOut.
void hf_PiecesToStrings(const std::vector<hef::HfCStrPiece>& pieces, std::vector<std::string>* pOut);
