#pragma once
// Turns the four hex characters of a \u escape into their value. The tokenizer has tested that all
// four are hex digits before it calls convert; pHex points at the first of them and is not
// NUL-terminated after the fourth.

namespace json {

class IUnicodeSequenceConversion {
  public:
    virtual ~IUnicodeSequenceConversion() = default;
    virtual int convert(const char* pHex) = 0;
};

}  // namespace json
