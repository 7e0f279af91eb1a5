/*
 * Prints every text given to printUrdr to standard output whatever its level; instance returns one
 * shared static object.
 */
#include "proxy/CHttpUrdrPrntfhDflt.h"

#include <cstdio>

void CHttpUrdrPrntfhDflt::printUrdr(const char* szText, unsigned /*uLevel*/) { std::printf("%s", szText); }

CHttpUrdrPrntfhDflt* CHttpUrdrPrntfhDflt::instance() {
    static CHttpUrdrPrntfhDflt s_instance;
    return &s_instance;
}
