#pragma once
// The TCP server's log output. Texts are complete lines ending in "\n"; the level says how important
// a line is (1 errors, 2 traffic, 3 details, 4 per-receive counts).

namespace nproc {

class INProcSrvPrintfHandler {
public:
    virtual void printSrv(const char* szText, unsigned uLevel) = 0;

protected:
    ~INProcSrvPrintfHandler() = default;
};

// Writes every text to standard output, whatever its level. One static instance serves every server
// built without a printer.
class CSrvPrintfHndlrDflt : public INProcSrvPrintfHandler {
public:
    void printSrv(const char* szText, unsigned uLevel) override;
    static CSrvPrintfHndlrDflt* instance();
};

}  // namespace nproc
