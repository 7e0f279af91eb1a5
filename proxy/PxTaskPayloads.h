#pragma once
// Payloads of the signals between the proxy server and the rewriting stage. Each is passed by value;
// the pointers in them lead into the proxy's task record and stay valid only while the emission runs.
// A slot writes the task through these pointers and must not add or remove proxy tasks meanwhile.

#include "net/CHttpProtoParser.h"

#include <string>
#include <vector>

// A finished response handed to the rewriting stage. The receiver may change the body and the head in
// place and must set *pbProcessed before it returns, or later through the processing-done signal.
struct SPxTaskSrvDataReady {
    unsigned uTaskId = 0;
    std::vector<char>* pBody = nullptr;     // the task's buffer: the response body
    bool* pbProcessed = nullptr;            // the task's ready flag
    CHttpProtoParser* pRespHead = nullptr;  // the task's response head
    std::string strOrigUrl;                 // the request target of the client's request
};

// Asks whether an idle task that was handed over is still being worked on.
struct SPxTaskActivityCheck {
    unsigned uTaskId = 0;
    bool* pbBusy = nullptr;  // false when emitted; a slot sets it to keep the task waiting
};

// Completion of a response whose processing did not finish inside SPxTaskSrvDataReady.
struct SPxTaskProcessingDone {
    unsigned uTaskId = 0;
    bool bSuccess = false;               // when set, *pBody replaces the task's body
    std::vector<char>* pBody = nullptr;  // the processed body; read during the emission only
};
