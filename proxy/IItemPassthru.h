#pragma once
// A rewriting item: one configured rule of the rewriting stage, with the items nested under it.
//
// An item says through uFlags which texts of a response it applies to, whether it applies to a given
// text (matches) and how it rewrites one (process). Items keep no state between texts, so one tree
// serves every response. A pattern that is a plain literal is searched for as a byte string; any
// other is compiled again for each call and released after it (foundation/CRednSearcher.h). A search
// that a matching limit of the regular-expression layer cuts short (a hostile pattern) works with the
// matches found before the cut and prints one warning naming the item's search text.
//
// Texts are byte vectors taken whole, NUL bytes included. Patterns run in UTF-8 mode with any line end:
// a text that is not valid UTF-8, or longer than INT_MAX bytes, is never matched.

#include "foundation/CRednSearcher.h"
#include "foundation/Redn.h"

#include <memory>
#include <string>
#include <vector>

// Where an item applies (IItemPassthru::uFlags).
enum : unsigned {
    ESF_Headers = 1,      // the serialised response head
    ESF_Content = 2,      // the response body
    ESF_OriginalURL = 4,  // the request target of the client's request; tested only, never rewritten
};

// Argument of IItemPassthru::process. pIn is read only; pOut is empty on entry and receives the
// rewritten text. An empty pOut afterwards means "no change", so a text can never be made empty.
struct SItemData {
    const std::vector<char>* pIn = nullptr;
    std::vector<char>* pOut = nullptr;
};

class IItemPassthru {
  public:
    IItemPassthru(const IItemPassthru&) = delete;
    IItemPassthru& operator=(const IItemPassthru&) = delete;
    // Deletes the children, each with its own children.
    virtual ~IItemPassthru();

    // Writes the rewritten text into pData->pOut, or leaves it empty for no change. This base changes
    // nothing.
    virtual void process(SItemData* pData);
    // Whether the item was built usable.
    virtual bool isValid() const = 0;
    // Whether the item applies to the text.
    virtual bool matches(const std::vector<char>* pText) = 0;

    unsigned uFlags = ESF_Content;
    int nLimit = -1;  // most replacements per text; below 0: no limit
    std::vector<std::unique_ptr<IItemPassthru>> vecChildren;
    std::string strSearch;   // the search text as configured; names the item in warnings
    std::string strPattern;  // the regular expression made from strSearch
    const CRednSearcher searcher;  // searches for strPattern as it was made at construction

  protected:
    // Makes the pattern of the search text: a slash pattern "/expr/opts" becomes "(?opts)expr" (or
    // expr alone without option letters); any other text is a literal with the pattern characters
    // escaped.
    explicit IItemPassthru(const std::string& strSearchIn);
    // Passes up to nMaxMatches successive matches (below 0: all) of strPattern over the whole text to
    // pSink (null: only counts them) as they are found, with offsets into *pText; returns how many.
    // None when the pattern does not compile or the text is too long for the regular-expression
    // layer. A search cut short by a matching limit prints its warning here, after the matches found
    // before the cut.
    unsigned visitMatches(const std::vector<char>* pText, int nMaxMatches, IRednMatchSink* pSink) const;
};
