#pragma once
// Condition item: applies to a text when its pattern is found there, and then lets its children run.
// It never changes a text itself.

#include "proxy/IItemPassthru.h"

#include <string>
#include <vector>

class CConditionPsthr : public IItemPassthru {
  public:
    explicit CConditionPsthr(const std::string& strSearchIn);

    bool isValid() const override;
    // True when a search for one match of the pattern finds one; false when it does not or when the
    // pattern does not compile. Empty matches do not count, so an empty search text never applies,
    // while "/a*/" applies to "baa". nLimit plays no part.
    bool matches(const std::vector<char>* pText) override;
};
