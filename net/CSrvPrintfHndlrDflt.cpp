/*
 * Sends every server text to standard output unchanged, ignoring the level; instance() hands out
 * one function-local static printer built on first call.
 */
#include "net/CSrvPrintfHndlrDflt.h"

#include <cstdio>

namespace nproc {

void CSrvPrintfHndlrDflt::printSrv(const char* szText, unsigned) { std::printf("%s", szText); }

CSrvPrintfHndlrDflt* CSrvPrintfHndlrDflt::instance() {
    static CSrvPrintfHndlrDflt s_printer;
    return &s_printer;
}

}  // namespace nproc
