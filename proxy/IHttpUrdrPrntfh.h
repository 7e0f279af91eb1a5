#pragma once
// The URL reader's log output. Texts carry their own line ends; the level says how important a text is
// (1 errors, 2 traffic: connect result, request sent, response headers; 3 progress details).

class IHttpUrdrPrntfh {
  public:
    virtual void printUrdr(const char* szText, unsigned uLevel) = 0;

  protected:
    ~IHttpUrdrPrntfh() = default;
};
