/*
 * Condition item that applies when the inherited match visitor, limited to one match, finds any.
 */
#include "proxy/CConditionPsthr.h"

CConditionPsthr::CConditionPsthr(const std::string& strSearchIn) : IItemPassthru(strSearchIn) {}

bool CConditionPsthr::isValid() const { return true; }

bool CConditionPsthr::matches(const std::vector<char>* pText) { return visitMatches(pText, 1, nullptr) > 0; }
