#pragma once
// The conversion every parser hands to its tokenizer: the four characters read as a base-16 number.
// It has no state, so the one shared object may serve any number of tokenizers.

#include "json/IUnicodeSequenceConversion.h"

namespace json {

class CDefaultUnicodeConversion : public IUnicodeSequenceConversion {
  public:
    int convert(const char* pHex) override;
    // The process-wide object; it lives until the process exits.
    static CDefaultUnicodeConversion* instance();
};

}  // namespace json
