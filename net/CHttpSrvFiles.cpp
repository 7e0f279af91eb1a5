// The file-server module of CHttpSrv: the decision made once per client when a request that is not
// proxied is dispatched, and the reply producer that the writable notifications call until the file
// has gone out. Declared in CHttpSrv.h.
//
// Only single regular files directly inside strRootDir are served: the file name comes from the target
// without its leading "/", and names holding a slash or a backslash are refused, so no other directory
// can be named. The names "." and "..", symbolic links (which could point anywhere), directories, FIFOs
// and devices are treated as files that cannot be opened.
#include "net/CHttpSrv.h"

#include "foundation/HfDataText.h"
#include "foundation/HfNumConv.h"
#include "foundation/HfStr.h"
#include "foundation/HfTArgs.h"
#include "net/HttpMessageTexts.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr unsigned kFlagFileServerDisabled = 1;

void printTo(IHttpSrvPrntfh* pPrinter, unsigned uLevel, const std::string& strText) {
    if (pPrinter) pPrinter->printHttpSrv(strText.c_str(), uLevel);
}

// The name part of a file path made by the decision (the root, "/", the name; or the name alone).
std::string nameOfPath(const std::string& strPath) {
    const size_t uSlash = strPath.rfind('/');
    return uSlash == std::string::npos ? strPath : strPath.substr(uSlash + 1);
}

// Whether the path may be opened at all; the open itself then refuses everything but regular files.
bool isServablePath(const std::string& strPath) {
    const std::string strName = nameOfPath(strPath);
    if (strName.empty() || strName == "." || strName == "..") return false;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(strPath, ec);
    return ec || status.type() != std::filesystem::file_type::symlink;  // a missing file fails to open
}

bool readDecimal(const std::string& strDigits, std::uint64_t* puuValue) {
    bool bOverflow = false;
    *puuValue = hf_AsciiToU64(strDigits.c_str(), 10, &bOverflow, hf_szDigits36);
    return !bOverflow;
}

}  // namespace

bool CHttpSrv::answerFileRequest(SClient* pClient, std::vector<char>* pOut) {
    const CHttpProtoParser* pRequest = pClient->pRequest;
    const std::string strTarget = pRequest->getRequestUri();
    const std::int64_t nIncident = static_cast<std::int64_t>(std::time(nullptr));

    // An error response goes out right after the notification; the close timer ends the connection
    // about one second later.
    const auto refuse = [&](const char* szCode, const char* szReason, const std::string& strBody,
                            const std::string& strLogLine) {
        std::string strResponse;
        http_MakeResponse(&strResponse, szCode, szReason, 0, strBody.c_str());
        pOut->assign(strResponse.begin(), strResponse.end());
        print(1, strLogLine);
        armCloseTimer(pClient->uId);
        return true;
    };
    const auto bodyAndText = [](const std::string& strBody, const std::string& strText) {
        hef::HfTArgs line("%1 [%2]\n");
        line.arg(strBody.c_str());
        line.arg(strText.c_str());
        return line.strText;
    };

    if (pParams->uFlags & kFlagFileServerDisabled) {
        hef::HfTArgs body("ERROR: 403 Forbidden. File Server module is disabled (SRV0004, %1).");
        body.arg(nIncident);
        return refuse("403", "Forbidden", body.strText, bodyAndText(body.strText, strTarget));
    }
    const std::string strMethod =
        pRequest->vecRequestLine.empty() ? std::string() : pRequest->vecRequestLine[0];
    if (strMethod != "GET") {
        hef::HfTArgs body("ERROR: Reequest method [%1] not supported (SRV0001, %2).");
        body.arg(hf_DataToPrintable(strMethod.data(), static_cast<unsigned>(strMethod.size()),
                                    HF_PRINTABLE_ESCAPE_EOL)
                     .c_str());
        body.arg(nIncident);
        return refuse("400", "Bad Request4", body.strText, body.strText + "\n");
    }
    if (strTarget.empty() || strTarget[0] != '/') {
        hef::HfTArgs body("ERROR: 400 Bad Request (SRV0002, %1)");
        body.arg(nIncident);
        return refuse("400", "Bad Request", body.strText, bodyAndText(body.strText, strTarget));
    }
    const std::string strName = strTarget == "/" ? std::string("index.html") : strTarget.substr(1);
    if (strName.find_first_of("/\\") != std::string::npos) {
        hef::HfTArgs body("ERROR: 403 Forbidden. Subdirs not supported (SRV0003, %1)");
        body.arg(nIncident);
        return refuse("403", "Forbidden", body.strText, bodyAndText(body.strText, strName));
    }
    pClient->strFilePath = pParams->strRootDir.empty()
                               ? strName
                               : hf_StrTrimRight(pParams->strRootDir.c_str(), "\\/") + "/" + strName;
    return true;
}

bool CHttpSrv::SClient::produceFileReply(bool* pbFinished, std::vector<char>* pOut, unsigned uMaxBytes) {
    *pbFinished = false;
    if (strFilePath.empty()) return false;

    if (file.getFILE() == nullptr) {
        file.strPath = strFilePath;
        if (!isServablePath(strFilePath) || !file.open("rb")) {
            hef::HfTArgs line("ERROR: failed opening file [%1].\n");
            line.arg(strFilePath.c_str());
            printTo(pPrinter, 1, line.strText);
            return false;
        }
        iiFileSize = file.getSize64();
        bLimited = true;
        iiRemaining = iiFileSize;
    }

    if (!bRangeDone) {
        bRangeDone = true;
        const std::string strRange = pRequest->getHeaderValue("Range", true);
        if (!strRange.empty()) {
            std::string strFirst;
            SHttpRangeEnd last;
            std::uint64_t iiFirst = 0;
            if (!http_ParseRangeValue(strRange.c_str(), &strFirst, &last) ||
                !readDecimal(strFirst, &iiFirst) || !readDecimal(last.strLast, &iiLast)) {
                hef::HfTArgs line("ERROR: failed decoding requested range (%1).\n");
                line.arg(uId);
                printTo(pPrinter, 1, line.strText);
                return false;
            }
            iiOffset = iiFirst;
            bHasLast = last.bHasLast;
            hef::HfTArgs line("Requested range: %1 - %2[%3]\n");
            line.arg(iiOffset).arg(bHasLast ? 1u : 0u).arg(iiLast);
            printTo(pPrinter, 2, line.strText);
            if (bHasLast && iiLast < iiOffset) {
                // Not a valid range: the header is ignored and the whole file is sent.
                iiOffset = 0;
                bHasLast = false;
                iiLast = 0;
            } else if (iiOffset >= iiFileSize) {
                bUnsatisfiable = true;
                iiRemaining = 0;
            } else {
                const std::uint64_t iiLastByte = bHasLast && iiLast < iiFileSize ? iiLast : iiFileSize - 1;
                iiRemaining = iiLastByte - iiOffset + 1;
            }
        }
    }

    if (!bHeadSent) {
        std::string strHead;
        if (bUnsatisfiable) {
            http_MakeResponse(&strHead, "416", "Range Not Satisfiable", 0);
            hef::HfTArgs range("Content-Range: bytes */%1\r\n");
            range.arg(iiFileSize);
            strHead.insert(strHead.find("\r\n") + 2, range.strText);
        } else if (iiOffset == 0 && iiRemaining == iiFileSize) {
            hef::HfTArgs length("HTTP/1.1 200 OK\r\nContent-Length: %1\r\n");
            length.arg(iiFileSize);
            strHead = length.strText + "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
        } else {
            hef::HfTArgs part("HTTP/1.1 206 OK\r\nContent-Range: bytes %1-%2/%3\r\nContent-Length: %4\r\n");
            part.arg(iiOffset).arg(iiOffset + iiRemaining - 1).arg(iiFileSize).arg(iiRemaining);
            strHead = part.strText + "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
        }
        printTo(pPrinter, 3,
                http_DumpDataBlock(strHead.data(), static_cast<unsigned>(strHead.size()), "-->") + ".\n");
        pOut->assign(strHead.begin(), strHead.end());
        bHeadSent = true;
        return true;
    }

    if (iiOffset >= iiFileSize || (bLimited && iiRemaining == 0)) {
        *pbFinished = true;
        return true;
    }
    std::uint64_t iiPiece =
        std::min<std::uint64_t>(iiFileSize - iiOffset, uMaxBytes ? uMaxBytes : kFallbackPieceBytes);
    if (bLimited) iiPiece = std::min(iiPiece, iiRemaining);
    const unsigned uPiece = static_cast<unsigned>(iiPiece);
    if (!file.read(&iiOffset, uPiece, pOut, false, nullptr)) {
        hef::HfTArgs line("ERROR: failed reading file bytes, offset:%1, size:%2, (id:%3).\n");
        line.arg(iiOffset).arg(uPiece).arg(uId);
        printTo(pPrinter, 1, line.strText);
        return false;
    }
    iiSent += uPiece;
    iiOffset += uPiece;
    if (bLimited) iiRemaining -= uPiece;
    *pbFinished = (bLimited && iiRemaining == 0) || iiOffset >= iiFileSize;
    return true;
}
