#pragma once
// Building rewriting items from the values of a parsed "items" list.
//
// Every key of an item is read as text (the value's text form: a number gives its decimal text, a
// literal its word). A value that is literally "<NF>" counts as absent. An item that cannot be built
// is left out with a warning on standard output, together with its nested items; that never fails a
// load. An item whose regular expression does not compile is left out so, with the library's message
// and the offset of the fault in the expression.

#include "json/CValue.h"
#include "proxy/IItemPassthru.h"

#include <memory>
#include <string>
#include <vector>

// Appends the items built from the member values of list, in order, to *pvecItems; nested "items"
// lists go into each item's children by the same rules. Warnings number the values of each list from
// 1, skipped values included.
void parseItems(const json::CValue<char>& list, std::vector<std::unique_ptr<IItemPassthru>>* pvecItems);

// The ESF_ bits named anywhere in the text ("ESF_Headers", "ESF_Content", "ESF_OriginalURL", ASCII
// letters in any case); ESF_Content for an empty text; 0 for a text that names none.
unsigned parseSearchIn(const std::string& strSearchIn);

// The replacement limit of an item: -1 (no limit) for "<NF>" and "unlimited"; else the absolute value
// of the leading decimal number after leading blanks and an optional sign, saturated at INT_MAX; 0
// when there are no digits.
int parseReplaceLimit(const std::string& strLimit);
