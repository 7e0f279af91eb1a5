#include "proxy/CConditionPsthr.h"

#include "foundation/CRednMatchHolder.h"

CConditionPsthr::CConditionPsthr(const std::string& strSearchIn) : IItemPassthru(strSearchIn) {}

bool CConditionPsthr::isValid() const { return true; }

bool CConditionPsthr::matches(const std::vector<char>* pText) {
    CRednMatchHolder holder;
    holder.pResult = matchAll(pText, 1);
    holder.bOwns = true;
    return holder.pResult && holder.pResult->numMatches > 0;
}
