#pragma once
// Decimal (and any-base) text of 64-bit numbers, and text to number.
//
// Two families with the same rules:
// - the general one returns strings (hf_U64ToDecGrouped, hf_S64ToDecGrouped) and reads numbers with
//   a digit table given by the caller (hf_AsciiToU64, hf_AsciiToS64);
// - the built-in-table one writes into the caller's buffer and allocates nothing.
// The digit table is "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" (digit d is the character at position d);
// lower-case letters are read as the upper-case ones.

#include <cstdint>
#include <string>

// The digit table that every caller passes to hf_AsciiToU64 and hf_AsciiToS64.
extern const char* const hf_szDigits36;

// Decimal text of uValue. uBase is not read: the text is always decimal. When uGroupDigits is not 0
// the digits are cut into groups of that many counted from the right, joined with szSeparator (none
// when null). When uMinWidth is not 0 and chPad is not NUL, chPad characters are put in front up to
// uMinWidth characters (separators count). (v, 10, 0, ",", 0, '0') gives plain digits.
std::string hf_U64ToDecGrouped(uint64_t uValue, unsigned uBase, unsigned uGroupDigits,
                               const char* szSeparator, unsigned uMinWidth, char chPad);
// As hf_U64ToDecGrouped on the magnitude, with "-" in front of a negative value (before any pad
// characters; the sign counts towards uMinWidth). The most negative value is rendered exactly.
std::string hf_S64ToDecGrouped(int64_t nValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                               unsigned uMinWidth, char chPad);

// True when ch (ASCII letters upper-cased) occurs in szDigits at a position below uBase; the position
// goes to *puDigit, which is 0 otherwise. NUL is never a digit.
bool hf_CharToDigitTbl(char ch, unsigned uBase, unsigned* puDigit, const char* szDigits);

// Reads an unsigned number in uBase (2..36) from szText: skips leading " \r\n\t", then takes the
// longest run of digits of the base (no sign, no base prefix, no separators); the rest of the text
// is ignored and a text without digits (or a null text) gives 0. Digits are taken from the first one
// with a checked multiply-add: when the next digit would carry the value beyond 64 bits, reading
// stops, *pbOverflow is set to true (when pbOverflow is not null) and the value of the digits taken
// before it is returned. The flag is never cleared: a caller that wants it initialises it.
uint64_t hf_AsciiToU64(const char* szText, unsigned uBase, bool* pbOverflow, const char* szDigits);
// As hf_AsciiToU64 after an optional "-" (behind leading blanks; a "+" is not accepted). A magnitude
// beyond the signed range sets the overflow flag and gives the nearest signed value.
int64_t hf_AsciiToS64(const char* szText, unsigned uBase, bool* pbOverflow, const char* szDigits);

// Built-in-table family. The caller's buffer must hold the whole result and its NUL (at most 155
// characters for the arguments below). uBase must lie in 2..36 (any other base writes decimal).

// Digits of uValue in uBase; 0 gives "0".
void hf_U32ToAscii(unsigned uValue, char* szOut, unsigned uBase);
// Digits of uValue in uBase in groups of uGroupDigits counted from the right (every group but the
// leading one has exactly uGroupDigits digits), with szSeparator between groups (none when null or
// empty); uGroupDigits 0 gives ungrouped digits. Then pads in front with chPad up to uMinWidth
// characters when uMinWidth is not 0 and chPad is not NUL. Returns szOut.
char* hf_U64ToAscii(uint64_t uValue, char* szOut, const char* szSeparator, unsigned uBase,
                    unsigned uGroupDigits, unsigned uMinWidth, char chPad);
char* hf_U32ToAsciiGrouped(unsigned uValue, char* szOut, const char* szSeparator, unsigned uBase,
                           unsigned uGroupDigits, unsigned uMinWidth, char chPad);
// "-" and the grouped magnitude for a negative value, else the grouped value; no padding.
char* hf_S64ToAscii(int64_t nValue, char* szOut, const char* szSeparator, unsigned uBase,
                    unsigned uGroupDigits);
// hf_CharToDigitTbl and hf_AsciiToU64 with the built-in table.
bool hf_CharToDigit(char ch, unsigned uBase, unsigned* puDigit);
uint64_t hf_AsciiToU64Dflt(const char* szText, unsigned uBase, bool* pbOverflow);
