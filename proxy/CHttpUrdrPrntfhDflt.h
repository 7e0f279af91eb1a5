#pragma once
// Writes every text of a URL reader to standard output, whatever its level. One static instance serves
// every reader built without a printer.

#include "proxy/IHttpUrdrPrntfh.h"

class CHttpUrdrPrntfhDflt : public IHttpUrdrPrntfh {
  public:
    void printUrdr(const char* szText, unsigned uLevel) override;
    // The shared instance; it lives until the process ends.
    static CHttpUrdrPrntfhDflt* instance();
};
