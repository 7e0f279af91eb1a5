#pragma once
// The UTF-8 validity check of the regular-expression layer (foundation/Redn.h).
//
// A text is valid when it is a sequence of well-formed UTF-8 characters, exactly as PCRE2 checks a
// subject in UTF mode: every character is encoded in its shortest form, no code point lies in the
// surrogate range U+D800 to U+DFFF or above U+10FFFF, and no character is cut short or starts with a
// continuation byte. NUL bytes are characters like any other.

#include <cstddef>

// Whether the uLength bytes at pText are valid UTF-8. The empty text is valid; pText may be null only
// when uLength is 0. Reads nothing past the given length.
bool Redn_IsValidUtf8(const char* pText, size_t uLength);
