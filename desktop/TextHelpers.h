#pragma once
// Text helpers on Qt strings: counting pattern matches with their captured texts, filling
// file-name templates, percent-encoding and decoding URL text, conversion to wide standard strings,
// and trimming a set of characters from either end. They keep no state and lock nothing.

#include <QString>

#include <string>
#include <vector>

class QRegExp;

// Counts the non-overlapping matches of the pattern in the text, searching on from the end of each
// match ("^" still means the start of the whole text); after an empty match the search resumes one
// character further, so every position yields at most one empty match. When pCaptures is given,
// one vector per match is appended to it: the whole match, then one text per capturing group. The
// pattern itself is not changed (a copy keeps the match state).
int qthlpr_CountRegExpMatches(const QRegExp& pattern, const QString& text,
                              std::vector<std::vector<QString>>* pCaptures);

// Fills the tags of a file-name template, written with the decimal index where the spelled forms
// below have "1", matched without regard to case, every occurrence, in this order:
//   <FN1>  base name (up to the first ".") of the alternative path when that is not empty, else of
//          the path when that is not empty, else "unknown"
//   <FNE1> file name, chosen the same way, else "unknown"
//   <EXT1> suffix (after the last "."), chosen the same way, else "unk"
//   <TS1>  the timestamp in decimal
//   <C1>   the counter in decimal, at least two digits ("07")
// A non-empty alternative path decides all three name tags, even where its part is empty. The path
// may be a URL: its decoded path is what is examined (so "#" and "?" in a plain path start a
// fragment or query). Paths follow this platform's rules: only "/" separates.
QString qthlpr_FillFileNameTemplate(const QString& strTemplate, unsigned uIndex, const QString& path,
                                    const QString& altPath, unsigned uTimestamp, unsigned uCounter);

// The UTF-8 bytes of the text with every byte but letters, digits, "-", ".", "_" and "~" written as
// "%" and two upper-case hex digits.
QString qthlpr_UrlEncode(const QString& text);

// Percent escapes become bytes, and the bytes are read as UTF-8; the inverse of qthlpr_UrlEncode
// (NUL characters included). Malformed escapes stay as written.
QString qthlpr_UrlDecode(const QString& text);

// Replaces out with the text's characters, one wchar_t per code point (wchar_t is 32 bits on this
// platform): a surrogate pair becomes one character, a lone surrogate stays as its own value, and
// NUL characters are left out.
void qthlpr_QStringToWString(const QString& text, std::wstring& out);
std::wstring qthlpr_QStringToWString(const QString& text);

// The text without the characters at its end (start, both ends) that occur in the set; the
// comparison is case-sensitive and a surrogate pair counts as one character. An empty set trims
// nothing.
QString qthlpr_TrimRight(const QString& text, const QString& characters);
QString qthlpr_TrimLeft(const QString& text, const QString& characters);
QString qthlpr_Trim(const QString& text, const QString& characters);
