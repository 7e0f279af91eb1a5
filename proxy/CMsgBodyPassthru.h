#pragma once
// The content-rewriting stage. It owns the rewriting items loaded from "cfg.json" and receives every
// finished proxy response through the proxy's data-ready signal. A response whose "Content-Type" names
// a text type has its body and serialised head run through the items (the request URL is offered to
// them for testing); the results go back into the task. The body of a 206 is a part of the resource,
// the bytes its "Content-Range" names, and a body that still carries a transfer coding (one other than
// the chunks the proxy took off) is in its coded form: neither is rewritten (items may still test it,
// and items on the head still apply). Every response is marked ready before the
// slot returns, so the stage never holds one, and the processing-done signal is never emitted.
//
// The slots run on the main loop's thread inside the proxy's emission. They write the task only
// through the payload's pointers and must not add or remove proxy tasks. Log lines go to standard
// output without a verbosity filter.

#include "foundation/sigslot.h"
#include "net/CHttpProtoParser.h"
#include "proxy/IItemPassthru.h"
#include "proxy/PxTaskPayloads.h"

#include <memory>
#include <string>
#include <vector>

// The context of one run of an item list. The read-only texts are those the list was given; the output
// vectors receive the list's final texts only when the list changed them and are left untouched
// otherwise. The pointers must stay valid for the run.
struct SItemsCtx {
    CHttpProtoParser* pHead = nullptr;             // the task's response head; passed down only
    const std::vector<char>* pBody = nullptr;      // the body at the start of this list
    const std::vector<char>* pHeadText = nullptr;  // the head text at the start of this list
    std::vector<char>* pOutBody = nullptr;
    std::vector<char>* pOutHead = nullptr;
    const std::vector<char>* pUrl = nullptr;  // the request target of the client's request
    // The body must reach the client byte for byte: items test it, but none rewrites it.
    bool bBodyFixed = false;
};

class CMsgBodyPassthru : public sigslot::has_slots<> {
  public:
    using ItemList = std::vector<std::unique_ptr<IItemPassthru>>;

    CMsgBodyPassthru();
    ~CMsgBodyPassthru() override;
    CMsgBodyPassthru(const CMsgBodyPassthru&) = delete;
    CMsgBodyPassthru& operator=(const CMsgBodyPassthru&) = delete;

    // Slot of the proxy's data-ready signal: rewrites a text response in place and sets the ready flag
    // on every path. A rewritten head that does not parse as a complete response head is discarded
    // with an ERROR line; a rewritten body is installed all the same.
    void onSrvDataReady(SPxTaskSrvDataReady data);
    // Slot of the proxy's activity check: the stage is never busy, so it leaves the flag alone.
    void onActivityCheck(SPxTaskActivityCheck data);
    // Called once per main-loop pass; the stage has no work of its own.
    void tick();

    // Replaces the item tree from "./cfg.json" in the working directory; szFileName is not used. The
    // old items are dropped first, so a failed load leaves none. False with the reason in *pstrError
    // when the file cannot be read or parsed, its root is neither an object nor an array, or the root
    // has no "items" member. Items that cannot be built are left out with a warning (see ItemLoading.h)
    // without failing the load.
    bool loadConfig(const char* szFileName, std::string* pstrError);
    // Deletes every item with its children.
    void clearItems();

    // Runs one item list over the context's texts. Each item rewrites the texts as the items before it
    // left them, while its matches test sees the texts the list was given. The children of an item
    // that applied run as a nested list on the texts as they stand then.
    static void runItems(const SItemsCtx* pCtx, const ItemList* pItems);

    sigslot::signal1<SPxTaskProcessingDone> sigProcessingDone;
    ItemList vecItems;
};
