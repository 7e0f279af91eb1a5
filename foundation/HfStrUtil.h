#pragma once
// Helpers for programs that take options on their command line and handle file names: option lookup
// in an argument vector, file-name parts of a path, ASCII case conversion and character classes,
// wide-to-narrow copying, in-place reversal and string vectors. Letters are exactly 'a' to 'z' and
// 'A' to 'Z', digits '0' to '9'; no locale is read. Paths may use "/" or "\" as separators.

#include <string>
#include <utility>
#include <vector>

// Option lookup flags.
constexpr unsigned HF_CMDOPT_SWITCH = 1;          // presence alone gives "1"
constexpr unsigned HF_CMDOPT_WITH_PREFIX = 2;     // szName holds its own prefix and is compared whole
constexpr unsigned HF_CMDOPT_CASE_SENSITIVE = 4;  // without it, ASCII letters compare without case

// Looks for the option szName in argv[0] to argv[argc - 1] (null entries are skipped). Without
// HF_CMDOPT_WITH_PREFIX an argument matches when it is "-" or "/" followed by exactly szName ("-speed"
// and "/speed" match "speed", "--speed" does not). The result of the first match is "1" for a switch,
// else the next argument whatever it looks like, or the empty string when the match is the last
// argument. No match gives the empty string.
std::string hf_GetCmdLineOption(const char* szName, int argc, char** argv, unsigned flags);
// The first non-empty result of hf_GetCmdLineOption over the names in order, or the empty string.
std::string hf_GetCmdLineOptionAny(const std::vector<std::string>& names, int argc, char** argv,
                                   unsigned flags);

// The text before the last separator; "." for the empty path; a path without separator whole.
std::string hf_dirname(const char* szPath);
// The position inside szPath after the last separator (szPath itself without one).
const char* hf_basename(const char* szPath);
// hf_basename as a string; with flags bit 0 an extension of at most 4 letters or digits after a "."
// is dropped with its dot (a bare "." at the end too).
std::string hf_basename2(const char* szPath, unsigned flags);
// (name without extension, extension without dot) of the file-name part of szPath. The extension is
// split off when it is not empty, at most uMaxExtLen characters long and, unless flags bit 0 is set,
// made only of letters and digits; otherwise the result is (name, "").
std::pair<std::string, std::string> hf_SplitNameExt(const char* szPath, unsigned flags, unsigned uMaxExtLen);

// Exactly nLen characters (-1: up to the NUL) with upper-case letters made lower-case, or with flags
// bit 1 set lower-case letters made upper-case; every other character is copied unchanged.
std::string hf_StrChangeCase(const char* p, int nLen, unsigned flags);
std::string hf_StrToLower(const char* p, int nLen);
bool hf_IsLetter(char ch);
bool hf_IsLetterOrDigit(char ch);

// The low byte of each 16-bit unit, without conversion; nLen -1 counts the units up to the first 0.
std::string hf_WStrToAscii(const char16_t* p, int nLen = -1);
// Reverses the first uLen bytes of buf in place; returns buf.
char* hf_StrReverse(char* buf, unsigned uLen);

// A string of each C text (a null entry gives the empty string).
std::vector<std::string> hf_StrVecFromPtrs(const std::vector<const char*>& items);
// Each string copied up to its first NUL.
std::vector<std::string> hf_StrVecFromStrs(const std::vector<std::string>& items);
