#pragma once
// The outbound connection's log output. Texts are complete lines ending in "\n"; the level says how
// important a line is (1 errors, 2 traffic, 3 details, 4 per-receive counts).

namespace nproc {

class INProcConnPrintfHandler {
public:
    virtual void printConn(const char* szText, unsigned uLevel) = 0;

protected:
    ~INProcConnPrintfHandler() = default;
};

// Writes every text to standard output, whatever its level. One static instance serves every
// connection built without a printer.
class CPrntHndlrDflt : public INProcConnPrintfHandler {
public:
    void printConn(const char* szText, unsigned uLevel) override;
    static CPrntHndlrDflt* instance();
};

}  // namespace nproc
