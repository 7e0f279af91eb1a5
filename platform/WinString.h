#pragma once
// Bounded copy and append of 8-bit texts, in the shape of the original platform's string services.

using LPSTR = char*;
using LPCSTR = const char*;

// Copies at most iMaxLength - 1 characters of pszSrc and a NUL into pszDst (which must hold
// iMaxLength characters); a length below 1 copies nothing. Returns pszDst, or null for a null
// argument.
LPSTR lstrcpynA(LPSTR pszDst, LPCSTR pszSrc, int iMaxLength);

// Appends pszSrc to the NUL-terminated pszDst, which the caller sizes; returns pszDst, or null for a
// null argument.
LPSTR lstrcatA(LPSTR pszDst, LPCSTR pszSrc);
