#include "proxy/CConditionPsthr.h"

#include "foundation/CRednMatchHolder.h"

CConditionPsthr::CConditionPsthr(const std::string& strSearch) : strPattern(patternFromSearch(strSearch)) {}

bool CConditionPsthr::isValid() const { return true; }

bool CConditionPsthr::matches(const std::vector<char>* pText) {
    CRednMatchHolder holder;
    holder.pResult = matchAll(strPattern.c_str(), pText, 1);
    holder.bOwns = true;
    return holder.pResult && holder.pResult->numMatches > 0;
}
