/*
 * Prints every connection text to standard output, ignoring its level, through one static printer
 * built on first use.
 */
#include "net/CPrntHndlrDflt.h"

#include <cstdio>

namespace nproc {

void CPrntHndlrDflt::printConn(const char* szText, unsigned) { std::printf("%s", szText); }

CPrntHndlrDflt* CPrntHndlrDflt::instance() {
    static CPrntHndlrDflt s_printer;
    return &s_printer;
}

}  // namespace nproc
