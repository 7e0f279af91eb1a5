#pragma once
// Data utilities: numbers in any base from 2 to 36 with digit groups, hex text of byte blocks, hex dump
// lines, printable copies of text, small reads and writes of C streams at 32-bit offsets, writing a
// whole file, and the inclusive range test.
//
// Digit tables: digit d is the character at position d of szDigits (normally hf_szDigits36); the
// first character is the zero that fills inner groups. A base outside 2..36, or a table shorter than
// the base, gives an empty text. Printable means 0x20 to 0x7E, whatever locale is set.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// uValue in uBase, its digits cut into groups of uGroupDigits counted from the right (inner groups
// zero-filled) with szSeparator between them; uGroupDigits 0 gives plain digits and ignores the
// separator (null: none). When uMinWidth and chPad are both not 0, chPad characters are put in front
// up to uMinWidth characters (separators count). A negative value is "-" in front of its magnitude's
// text, and the minimum width applies to the text after the sign: -5, width 4, pad '0' gives "-0005".
std::string hf_StrPrintAny(int64_t nValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                           unsigned uMinWidth, char chPad, const char* szDigits);
std::string hf_StrPrintAny(uint64_t uValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                           unsigned uMinWidth, char chPad, const char* szDigits);
std::string hf_StrPrintAny(unsigned uValue, unsigned uBase, unsigned uGroupDigits, const char* szSeparator,
                           unsigned uMinWidth, char chPad, const char* szDigits);

// The same texts written to szOut with their NUL; the caller's buffer must hold them (with a
// one-character separator: 2 * max(64, uMinWidth) + 6 characters hold any value).
void hf_U32ToAsciiTbl(unsigned uValue, char* szOut, unsigned uBase, const char* szDigits);
char* hf_U64ToAsciiTbl(uint64_t uValue, char* szOut, const char* szSeparator, unsigned uBase, unsigned uGroupDigits,
                       unsigned uMinWidth, char chPad, const char* szDigits);
char* hf_S64ToAsciiTbl(int64_t nValue, char* szOut, const char* szSeparator, unsigned uBase, unsigned uGroupDigits,
                       unsigned uMinWidth, char chPad, const char* szDigits);
char* hf_U32ToAsciiGroupedTbl(unsigned uValue, char* szOut, const char* szSeparator, unsigned uBase,
                              unsigned uGroupDigits, unsigned uMinWidth, char chPad, const char* szDigits);

// Two upper-case hex digits per byte, nothing between them.
std::string hf_BytesToHex(const char* pData, unsigned uLen);
// One byte per whole pair of characters of szHex (nLen -1: up to the NUL; an odd last character is
// ignored). A pair reads as C's base-16 conversion of that two-character text: leading blanks and a
// sign are taken, reading stops at the first non-hex character (so "zz" gives 0, "-1" gives 0xFF), and
// the low 8 bits are kept. A null text or a length below -1 gives nothing.
std::vector<char> hf_HexToBytes(const char* szHex, int nLen);

// Lines of uBytesPerLine bytes (0 counts as 1): szLinePrefix, then per column "%02X " or, past the end,
// szHexPad and a blank, then per column the byte when printable, else ".", or past the end szAsciiPad,
// then szLineEnd. An empty block gives "". Null texts count as empty.
std::string hf_HexDump(const char* pData, unsigned uLen, unsigned uBytesPerLine, const char* szLineEnd,
                       const char* szLinePrefix, const char* szHexPad, const char* szAsciiPad);

// Printable bytes, CR, LF and TAB copied; every other byte becomes ".".
std::string hf_BytesToPrintable(const char* pData, unsigned uLen);
// LF becomes "\n" (a backslash and n, then a real LF when bAddNewline), CR becomes "\r"; the rest is
// copied. szText must not be null.
std::string hf_EscapeLineEnds(const char* szText, bool bAddNewline);

// The four bytes at p as a little-endian number.
unsigned hf_ReadU32LE(const unsigned char* p);
// The little-endian number of the up to 4 bytes at lOffset; bytes that cannot be read count as 0.
unsigned hf_FReadU32At(std::FILE* pFile, long lOffset);
// The up to uLen bytes that can be read at lOffset: fewer at the end of the file, none when the
// position cannot be reached. Nothing is ever padded.
std::vector<char> hf_FReadBytesAt(std::FILE* pFile, long lOffset, unsigned uLen);
// Writes nLen bytes at lOffset; true when all of them (and at least one) were written.
bool hf_FWriteBytesAt(std::FILE* pFile, long lOffset, const void* pData, int nLen);

// Flag of hf_WriteFileData: append instead of replacing the file's content.
enum : unsigned { HF_WRITEFILE_APPEND = 1u };
// Writes nLen bytes (-1: up to the NUL) to the regular file szPath, created when missing. True only
// when every byte reached the file: a failed open, write or close gives false.
bool hf_WriteFileData(const char* szPath, const char* pData, int nLen, unsigned uFlags);

// lo <= uValue <= hi, unsigned.
bool hf_isInRangeInclusive(unsigned uValue, unsigned lo, unsigned hi);
