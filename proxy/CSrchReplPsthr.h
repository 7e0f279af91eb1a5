#pragma once
// Search-and-replace item: every match of its pattern (up to nLimit per text) is replaced by the
// replacement text, whose group references \0 to \9 take the text of that group of the match.
//
// Group numbers count the groups that matched a non-empty text, in order: 0 is the whole match, and
// when a group is unset or empty the next number refers to the next group that did match. A reference
// to a group the match lacks gives nothing.

#include "proxy/IItemPassthru.h"

#include <string>
#include <vector>

// One part of a replacement text.
struct SReplPart {
    int nGroup = -1;      // -1: a literal part; else the group whose text the part gives
    std::string strText;  // the literal text; for a group reference the two characters of the reference
};

// Cuts the replacement text into parts: each backslash followed by a decimal digit becomes a reference
// to that digit's group; a doubled backslash stays two literal backslashes and keeps a digit behind it
// from being read as a reference; everything else is literal text. A text that is not valid UTF-8 is
// one literal part; an empty text gives no parts.
void parseReplaceParts(const std::string& strReplace, std::vector<SReplPart>* pvecParts);

class CSrchReplPsthr : public IItemPassthru {
  public:
    CSrchReplPsthr(const std::string& strSearchIn, const std::string& strReplaceIn);

    // The input with the matches replaced. Leaves pOut empty (no change) when nothing matched or the
    // pattern does not compile.
    void process(SItemData* pData) override;
    bool isValid() const override;
    // Always true: a search-and-replace item applies to every text, so its children always run.
    bool matches(const std::vector<char>* pText) override;

    std::string strReplace;
    std::vector<SReplPart> vecParts;
};
