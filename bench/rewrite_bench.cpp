// The rewriting stage on whole text responses of 300 KB and 3 MB with 1, 10 and 100 items. The items
// cycle through five kinds: a literal and a regular expression that match on every line (about one
// match per 45 bytes; later copies of the literal find nothing once the first has rewritten its word),
// a literal and a regular expression that never match, and a condition that never matches (its child
// never runs). Compare the "s/MB" column of the two sizes: it stays flat when the
// cost grows linearly with the body. "bigAllocs/run" counts allocations of at least half the body per
// stage run: the first item that changes the body allocates its output, later items write into the
// storage of the text they replaced, and items that change nothing allocate nothing.
//
// The "s/MB" column is CPU time per MB (10^6 bytes) of body, with the heap set up as the proxy sets it
// up. BM_LiteralFooBar and BM_BurstItems are the two loads the proxy's rewriting figures are quoted
// for: 1 MB of text with one literal item foo -> bar, on a page with "foo" on every line (about one
// match per 40 bytes) and on a page without it; and the 3 MB page of bench/rewrite_burst.py with the
// eight items of its ITEMS list (three literals and five regular expressions, each of which finds
// something in every section). "outBytes" is the size of the rewritten body: builds that rewrite
// alike show the same figure. The source uses only what the rewriting stage offers its callers, so it
// builds against earlier versions of the stage too, for figures before and after a change.

#include "bench/BenchBodies.h"
#include "json/CParser.h"
#include "platform/Kernel.h"
#include "proxy/CMsgBodyPassthru.h"
#include "proxy/ItemLoading.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<size_t> g_uBigAllocThreshold{~static_cast<size_t>(0)};
std::atomic<unsigned> g_uBigAllocs{0};

}  // namespace

void* operator new(size_t uSize) {
    if (uSize >= g_uBigAllocThreshold.load(std::memory_order_relaxed)) {
        g_uBigAllocs.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(uSize ? uSize : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

const char* const kItemKinds[] = {
    R"({szSearch: "example", szReplace: "exemple"})",
    R"({szSearch: "/h(\\d+)\\.ex(.)mple/", szReplace: "h\\1.ex\\2mple"})",
    R"({szSearch: "never-present-word", szReplace: "x"})",
    R"({szSearch: "/<blink[^>]*>/i", szReplace: ""})",
    R"({eType: "ET_Condition", szSearch: "no-such-marker", items: [{szSearch: "a", szReplace: "b"}]})",
};

constexpr unsigned kKindCount = sizeof(kItemKinds) / sizeof(kItemKinds[0]);

CMsgBodyPassthru::ItemList itemsFromJson(const std::string& strJson) {
    json::CValue<char> root;
    json::CParser<char> parser(0xFFFFFFFFu);
    parser.parse(json::STextRange(strJson.data(), static_cast<unsigned>(strJson.size())), root);
    CMsgBodyPassthru::ItemList items;
    parseItems(root, &items);
    return items;
}

// uCount items cycling through the kinds from uFirstKind on.
CMsgBodyPassthru::ItemList makeItems(unsigned uCount, unsigned uFirstKind) {
    std::string strJson = "[";
    for (unsigned i = 0; i < uCount; ++i) {
        strJson += kItemKinds[(uFirstKind + i) % kKindCount];
        strJson += ",";
    }
    strJson += "]";
    return itemsFromJson(strJson);
}

CHttpProtoParser makeHead() {
    const std::string strHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\nServer: "
        "bench\r\n\r\n";
    CHttpProtoParser head(0);
    unsigned uConsumed = 0;
    std::string strError;
    head.parse(strHead.data(), static_cast<unsigned>(strHead.size()), &uConsumed, &strError);
    return head;
}

void runStage(benchmark::State& state, const std::string& strBody, CMsgBodyPassthru::ItemList items) {
    // Freed buffers are kept in the heap for the next response, as in the proxy.
    ProcessStartup();
    CMsgBodyPassthru stage;
    stage.vecItems = std::move(items);
    const CHttpProtoParser headIn = makeHead();
    unsigned uBigAllocs = 0;
    size_t uOutBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<char> body(strBody.begin(), strBody.end());
        CHttpProtoParser head = headIn;
        bool bReady = false;
        g_uBigAllocs = 0;
        g_uBigAllocThreshold = strBody.size() / 2;
        state.ResumeTiming();
        stage.onSrvDataReady(SPxTaskSrvDataReady{1, &body, &bReady, &head, "http://h1.example/"});
        state.PauseTiming();
        g_uBigAllocThreshold = ~static_cast<size_t>(0);
        uBigAllocs = g_uBigAllocs;
        uOutBytes = body.size();
        benchmark::DoNotOptimize(body.data());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * strBody.size()));
    state.counters["bigAllocs/run"] = uBigAllocs;
    state.counters["outBytes"] = static_cast<double>(uOutBytes);
    state.counters["s/MB"] =
        benchmark::Counter(static_cast<double>(strBody.size()) / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RewriteStage(benchmark::State& state) {
    runStage(state, makeLinkBody(static_cast<size_t>(state.range(0)) * 1024),
             makeItems(static_cast<unsigned>(state.range(1)), 0));
}
BENCHMARK(BM_RewriteStage)
    ->ArgsProduct({{300, 3000}, {1, 10, 100}})
    ->ArgNames({"KB", "items"})
    ->Unit(benchmark::kMillisecond);

// Ten items of one kind each: which kind the time goes to.
void BM_RewriteOneKind(benchmark::State& state) {
    CMsgBodyPassthru::ItemList items;
    for (unsigned i = 0; i < 10; ++i) {
        CMsgBodyPassthru::ItemList one = makeItems(1, static_cast<unsigned>(state.range(1)));
        items.push_back(std::move(one.front()));
    }
    runStage(state, makeLinkBody(static_cast<size_t>(state.range(0)) * 1024), std::move(items));
}
BENCHMARK(BM_RewriteOneKind)
    ->ArgsProduct({{300, 3000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"KB", "kind"})
    ->Unit(benchmark::kMillisecond);

void BM_LiteralFooBar(benchmark::State& state) {
    constexpr size_t kSize = 1000 * 1000;
    runStage(state, state.range(0) ? makeFooBody(kSize) : makeLinkBody(kSize),
             itemsFromJson(R"([{szSearch: "foo", szReplace: "bar"}])"));
}
BENCHMARK(BM_LiteralFooBar)->ArgName("fooOnEveryLine")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// bench/rewrite_burst.py's ITEMS, as cfg.json writes them.
constexpr const char* kBurstItems = R"([
    {szSearch: "colour", szReplace: "color"},
    {szSearch: "centre", szReplace: "center"},
    {szSearch: "<div class=\"ad\">", szReplace: "<div class=\"ad\" hidden>"},
    {szSearch: "/<title>(.*?)</title>/is", szReplace: "<title>[proxied] \\1</title>"},
    {szSearch: "/<script[^>]*>.*?</script>/s", szReplace: ""},
    {szSearch: "/(\\d+) comments/", szReplace: "\\1 replies"},
    {szSearch: "/\\bjavascript\\b/i", szReplace: "JS"},
    {szSearch: "/ style=\"[^\"]*\"/", szReplace: ""},
])";

void BM_BurstItems(benchmark::State& state) {
    runStage(state, makeBurstPage(3 * 1000 * 1000), itemsFromJson(kBurstItems));
}
BENCHMARK(BM_BurstItems)->Unit(benchmark::kMillisecond);
}  // namespace
