// Search and replace over text bodies the size the proxy buffers (300 KB) and ten times that, with
// one match every 43 bytes or so (about 7000 in 300 KB). The time per MB shows whether the cost
// grows linearly with the body: compare the "s/MB" column of the two sizes.

#include "bench/BenchBodies.h"
#include "foundation/CRednMatchHolder.h"
#include "foundation/Redn.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr const char* kPattern = "href=\"http://([^\"/]+)";

// The body with every link sent through a local host, as a rewriting item does it, into strOut.
void replaceAll(const std::string& strBody, std::string& strOut, unsigned* puMatches) {
    CRednMatchHolder holder;
    holder.pResult = Redn_CompileAndMatchAll(kPattern, strBody.c_str(), static_cast<int>(strBody.size()), 0, -1);
    holder.bOwns = true;
    strOut.clear();
    strOut.reserve(strBody.size() + strBody.size() / 4);
    unsigned uMatch = 0;
    int nLength = 0;
    bool bMatch = false;
    for (int i = 0; const char* p = holder.getPiece(i, &nLength, &bMatch); ++i) {
        if (!bMatch) {
            strOut.append(p, static_cast<size_t>(nLength));
            continue;
        }
        strOut += "href=\"http://127.0.0.1/";
        strOut += holder.groupText(uMatch++, 1);
    }
    *puMatches = uMatch;
}

void setCounters(benchmark::State& state, size_t uSize, unsigned uMatches) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uSize));
    state.counters["matches"] = uMatches;
    state.counters["s/MB"] = benchmark::Counter(static_cast<double>(uSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// A new output buffer for every body, as the proxy has it. Much of the time can go to the first
// touch of the buffer's fresh pages, which costs far more in a virtual machine than on bare metal.
void BM_SearchAndReplace(benchmark::State& state) {
    const size_t uSize = static_cast<size_t>(state.range(0)) * 1024;
    const std::string strBody = makeLinkBody(uSize);
    unsigned uMatches = 0;
    for (auto _ : state) {
        std::string strOut;
        replaceAll(strBody, strOut, &uMatches);
        benchmark::DoNotOptimize(strOut.data());
    }
    setCounters(state, uSize, uMatches);
}
BENCHMARK(BM_SearchAndReplace)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// The same into one buffer kept across bodies: the cost of the search and the walk alone.
void BM_SearchAndReplaceWarmBuffer(benchmark::State& state) {
    const size_t uSize = static_cast<size_t>(state.range(0)) * 1024;
    const std::string strBody = makeLinkBody(uSize);
    unsigned uMatches = 0;
    std::string strOut;
    for (auto _ : state) {
        replaceAll(strBody, strOut, &uMatches);
        benchmark::DoNotOptimize(strOut.data());
    }
    setCounters(state, uSize, uMatches);
}
BENCHMARK(BM_SearchAndReplaceWarmBuffer)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_MatchAll(benchmark::State& state) {
    const size_t uSize = static_cast<size_t>(state.range(0)) * 1024;
    const std::string strBody = makeLinkBody(uSize);
    unsigned uMatches = 0;
    for (auto _ : state) {
        SRednMatchAllResult* pResult =
            Redn_CompileAndMatchAll(kPattern, strBody.c_str(), static_cast<int>(strBody.size()), 0, -1);
        uMatches = pResult->numMatches;
        Redn_FreeMatchAllResult(pResult);
    }
    setCounters(state, uSize, uMatches);
}
BENCHMARK(BM_MatchAll)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
