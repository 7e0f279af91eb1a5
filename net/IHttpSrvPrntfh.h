#pragma once
// Print interface of the HTTP server and its file server. Every text is a complete line ending in
// "\n"; levels: 1 errors, 2 traffic, 3 details. The implementation decides what to show.

class IHttpSrvPrntfh {
  public:
    virtual void printHttpSrv(const char* szText, unsigned uLevel) = 0;

  protected:
    ~IHttpSrvPrntfh() = default;
};
