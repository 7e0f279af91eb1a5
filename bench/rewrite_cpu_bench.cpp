// CPU time of the rewriting stage per MB (10^6 bytes) of body, the "s/MB" column, for the two loads
// that the proxy's figures are quoted for:
// - BM_LiteralFooBar: 1 MB of text with one literal item foo -> bar, on a page with "foo" on every
//   line (about one match per 40 bytes) and on a page without it.
// - BM_BurstItems: the 3 MB page of bench/rewrite_burst.py with the eight items of its ITEMS list
//   (three literals and five regular expressions, each of which finds something in every section).
// "outBytes" is the size of the rewritten body: builds that rewrite alike show the same figure. The
// source uses only what the rewriting stage offers its callers, so it builds against earlier
// versions of the stage too, for figures before and after a change.

#include "bench/BenchBodies.h"
#include "json/CParser.h"
#include "platform/Kernel.h"
#include "proxy/CMsgBodyPassthru.h"
#include "proxy/ItemLoading.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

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

constexpr const char* kFooBarItem = R"([{szSearch: "foo", szReplace: "bar"}])";

CMsgBodyPassthru::ItemList parseItemList(const std::string& strJson) {
    json::CValue<char> root;
    json::CParser<char> parser(0xFFFFFFFFu);
    parser.parse(json::STextRange(strJson.data(), static_cast<unsigned>(strJson.size())), root);
    CMsgBodyPassthru::ItemList items;
    parseItems(root, &items);
    return items;
}

CHttpProtoParser makeHead() {
    const std::string strHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    CHttpProtoParser head(0);
    unsigned uConsumed = 0;
    std::string strError;
    head.parse(strHead.data(), static_cast<unsigned>(strHead.size()), &uConsumed, &strError);
    return head;
}

// At least uSize bytes of UTF-8 lines of text, each with "foo" in it.
std::string makeFooPage(size_t uSize) {
    std::string strBody;
    strBody.reserve(uSize + 64);
    for (unsigned i = 0; strBody.size() < uSize; ++i) {
        strBody += "<li>line " + std::to_string(i) + ": the foo of K\xc3\xb6ln</li>\n";
    }
    strBody.resize(uSize);
    return strBody;
}

// Runs the stage with the items over a fresh copy of the body per iteration (copied outside the
// timing), with the heap set up as the proxy sets it up, so that freed buffers serve the next run.
void runStage(benchmark::State& state, const std::string& strBody, const char* szItems) {
    ProcessStartup();
    CMsgBodyPassthru stage;
    stage.vecItems = parseItemList(szItems);
    const CHttpProtoParser headIn = makeHead();
    size_t uOutBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<char> body(strBody.begin(), strBody.end());
        CHttpProtoParser head = headIn;
        bool bReady = false;
        state.ResumeTiming();
        stage.onSrvDataReady(SPxTaskSrvDataReady{1, &body, &bReady, &head, "http://h1.example/"});
        state.PauseTiming();
        uOutBytes = body.size();
        benchmark::DoNotOptimize(body.data());
        state.ResumeTiming();
    }
    state.counters["outBytes"] = static_cast<double>(uOutBytes);
    state.counters["s/MB"] =
        benchmark::Counter(static_cast<double>(strBody.size()) / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LiteralFooBar(benchmark::State& state) {
    constexpr size_t kSize = 1000 * 1000;
    runStage(state, state.range(0) ? makeFooPage(kSize) : makeLinkBody(kSize), kFooBarItem);
}
BENCHMARK(BM_LiteralFooBar)->ArgName("fooOnEveryLine")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BurstItems(benchmark::State& state) { runStage(state, makeBurstPage(3 * 1000 * 1000), kBurstItems); }
BENCHMARK(BM_BurstItems)->Unit(benchmark::kMillisecond);

}  // namespace
