#include "proxy/CMsgBodyPassthru.h"

#include "foundation/HfDataText.h"
#include "foundation/HfStr.h"
#include "foundation/HfTArgs.h"
#include "json/ParseFile.h"
#include "proxy/HttpContentLength.h"
#include "proxy/ItemLoading.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kConfigPath = "./cfg.json";
// Bytes of the text at a parse error's position that the error text shows.
constexpr size_t kErrorContextBytes = 10;

// At most kErrorContextBytes of the parsed text from the error position, never past the text's end.
std::string errorContext(const json::SParseError& error) {
    if (!error.pszPos || !error.spText) return "";
    const char* pBegin = error.spText->data();
    const char* pEnd = pBegin + error.spText->size();
    if (error.pszPos < pBegin || error.pszPos > pEnd) return "";
    const size_t uAvail = static_cast<size_t>(pEnd - error.pszPos);
    const size_t uLen = strnlen(error.pszPos, uAvail < kErrorContextBytes ? uAvail : kErrorContextBytes);
    return hf_DataToPrintable(error.pszPos, static_cast<unsigned>(uLen), HF_PRINTABLE_ESCAPE_EOL);
}

void printText(const std::string& strText) { std::fwrite(strText.data(), 1, strText.size(), stdout); }

// Runs one item over one of its texts: tests the text the list was given and, when the item applies,
// rewrites the current text into *pOut (empty, but it may hold the storage of an earlier text), which
// then becomes the current text. *pOut is left empty with the replaced text's storage, so the next
// item writes into memory already in use instead of fresh pages. Returns whether the item applied.
bool applyToText(IItemPassthru* pItem, const std::vector<char>* pGiven, std::vector<char>* pCurrent,
                 std::vector<char>* pOut) {
    if (!pItem->matches(pGiven)) return false;
    SItemData data;
    data.pIn = pCurrent->empty() ? pGiven : pCurrent;
    data.pOut = pOut;
    pItem->process(&data);
    if (!pOut->empty()) {
        pCurrent->swap(*pOut);
        pOut->clear();
    }
    return true;
}

}  // namespace

CMsgBodyPassthru::CMsgBodyPassthru() = default;

CMsgBodyPassthru::~CMsgBodyPassthru() { clearItems(); }

void CMsgBodyPassthru::onSrvDataReady(SPxTaskSrvDataReady data) {
    const std::string strType = data.pRespHead->getHeaderValue("Content-Type", true);
    if (!hf_StrFindN(strType.data(), static_cast<unsigned>(strType.size()), "text/", 5, true)) {
        hef::HfTArgs line(
            "INFO: content cannot be processed, not text, type: [%1], orig-rq: [%2], num-bytes:%3.\n");
        line.arg(strType.c_str());
        line.arg(data.strOrigUrl.c_str());
        line.arg(static_cast<uint64_t>(data.pBody->size()));
        printText(line.strText);
        *data.pbProcessed = true;
        return;
    }

    const std::string strHead = data.pRespHead->buildHeaderText(false);
    const std::vector<char> vecHeadText(strHead.begin(), strHead.end());
    const std::vector<char> vecUrl(data.strOrigUrl.begin(), data.strOrigUrl.end());
    std::vector<char> vecOutBody;
    std::vector<char> vecOutHead;
    SItemsCtx ctx;
    ctx.pHead = data.pRespHead;
    ctx.pBody = data.pBody;
    ctx.pHeadText = &vecHeadText;
    ctx.pOutBody = &vecOutBody;
    ctx.pOutHead = &vecOutHead;
    ctx.pUrl = &vecUrl;
    // Rewritten, a part would no longer be the bytes of the resource that its Content-Range names; and
    // a body under a transfer coding is not the text itself but its coded form, which a rewrite breaks.
    ctx.bBodyFixed = data.pRespHead->getStatusCode() == 206 || http_HasTransferCoding(data.pRespHead);
    runItems(&ctx, &vecItems);

    if (!vecOutBody.empty()) *data.pBody = std::move(vecOutBody);
    if (!vecOutHead.empty()) {
        CHttpProtoParser head(0);
        unsigned uConsumed = 0;
        std::string strError;
        bool bDone = false;
        const bool bParsed = vecOutHead.size() <= CHttpProtoParser::kMaxHeadBytes &&
                             head.parse(vecOutHead.data(), static_cast<unsigned>(vecOutHead.size()),
                                        &uConsumed, &strError, &bDone);
        if (bParsed && bDone) {
            *data.pRespHead = std::move(head);
        } else {
            hef::HfTArgs line("ERROR: Headers were badly formated, not replacing, orig-rq: [%1].\n");
            line.arg(data.strOrigUrl.c_str());
            printText(line.strText);
        }
    }
    *data.pbProcessed = true;
}

void CMsgBodyPassthru::onActivityCheck(SPxTaskActivityCheck) {}

void CMsgBodyPassthru::tick() {}

bool CMsgBodyPassthru::loadConfig(const char*, std::string* pstrError) {
    clearItems();
    json::CValue<char> root;
    std::string strMessage;
    json::SParseError error;
    if (!json::parseFile(kConfigPath, root, &strMessage, &error)) {
        hef::HfTArgs text("Error while parsing config: '%1' (%2).");
        text.arg(strMessage.c_str());
        text.arg(errorContext(error).c_str());
        *pstrError = text.strText;
        return false;
    }
    if (root.uKind != json::JT_Object && root.uKind != json::JT_Array) {
        *pstrError = "Root value is not an object/array.";
        return false;
    }
    // A member never has the kind of the shared absent value, so JT_Null means "no such member".
    const json::CValue<char>& items = root["items"];
    if (items.uKind == json::JT_Null) {
        *pstrError = "Items object ('items') not found.";
        return false;
    }
    parseItems(items, &vecItems);
    return true;
}

void CMsgBodyPassthru::clearItems() { vecItems.clear(); }

void CMsgBodyPassthru::runItems(const SItemsCtx* pCtx, const ItemList* pItems) {
    std::vector<char> vecBody;  // empty: the context's body
    std::vector<char> vecHead;  // empty: the context's head text
    // The items' output vectors, emptied before each item and kept across items for their storage.
    std::vector<char> vecItemBody;
    std::vector<char> vecItemHead;
    for (const std::unique_ptr<IItemPassthru>& pItem : *pItems) {
        vecItemBody.clear();
        vecItemHead.clear();
        bool bApplied = false;
        if (pItem->uFlags & ESF_Content) {
            const bool bBodyApplied = pCtx->bBodyFixed
                                          ? pItem->matches(pCtx->pBody)
                                          : applyToText(pItem.get(), pCtx->pBody, &vecBody, &vecItemBody);
            if (bBodyApplied) bApplied = true;
        }
        if ((pItem->uFlags & ESF_Headers) &&
            applyToText(pItem.get(), pCtx->pHeadText, &vecHead, &vecItemHead)) {
            bApplied = true;
        }
        if ((pItem->uFlags & ESF_OriginalURL) && pItem->matches(pCtx->pUrl)) bApplied = true;
        if (!bApplied || pItem->vecChildren.empty()) continue;

        SItemsCtx child;
        child.pHead = pCtx->pHead;
        child.pBody = vecBody.empty() ? pCtx->pBody : &vecBody;
        child.pHeadText = vecHead.empty() ? pCtx->pHeadText : &vecHead;
        child.pOutBody = &vecItemBody;
        child.pOutHead = &vecItemHead;
        child.pUrl = pCtx->pUrl;
        child.bBodyFixed = pCtx->bBodyFixed;
        runItems(&child, &pItem->vecChildren);
        if (!vecItemBody.empty()) vecBody.swap(vecItemBody);
        if (!vecItemHead.empty()) vecHead.swap(vecItemHead);
    }
    if (!vecBody.empty()) *pCtx->pOutBody = std::move(vecBody);
    if (!vecHead.empty()) *pCtx->pOutHead = std::move(vecHead);
}
