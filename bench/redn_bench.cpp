// Search and replace over text bodies the size the proxy buffers (300 KB) and ten times that, with
// one match every 43 bytes or so (about 7000 in 300 KB). The time per MB shows whether the cost
// grows linearly with the body: compare the "s/MB" column of the two sizes. The searches run
// JIT-compiled where the library has a JIT compiler; the "Interpreter" benchmarks run the same
// searches with the interpreter that matches where it has none. BM_DoubledWord looks for a doubled
// word in 10 MB of ordinary words that ends in one ("matches" is 1 when the whole body was searched).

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

// Compiles szPattern with uFlags and finds all its matches in the body, as a rewriting item does.
void matchAllIn(benchmark::State& state, const char* szPattern, const std::string& strBody, unsigned uFlags) {
    unsigned uMatches = 0;
    for (auto _ : state) {
        SRednMatchAllResult* pResult =
            Redn_CompileAndMatchAll(szPattern, strBody.c_str(), static_cast<int>(strBody.size()), uFlags, -1);
        uMatches = pResult->numMatches;
        Redn_FreeMatchAllResult(pResult);
    }
    setCounters(state, strBody.size(), uMatches);
}

void BM_MatchAll(benchmark::State& state) {
    matchAllIn(state, kPattern, makeLinkBody(static_cast<size_t>(state.range(0)) * 1024), 0);
}
BENCHMARK(BM_MatchAll)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_MatchAllInterpreter(benchmark::State& state) {
    matchAllIn(state, kPattern, makeLinkBody(static_cast<size_t>(state.range(0)) * 1024), RDF_NoJit);
}
BENCHMARK(BM_MatchAllInterpreter)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

constexpr const char* kDoubledWord = "\\b(\\w+)\\s+\\1\\b";

void BM_DoubledWord(benchmark::State& state) {
    matchAllIn(state, kDoubledWord, makeWordBody(static_cast<size_t>(state.range(0)) * 1024) + "END END", 0);
}
BENCHMARK(BM_DoubledWord)->Arg(10240)->Unit(benchmark::kMillisecond);

void BM_DoubledWordInterpreter(benchmark::State& state) {
    matchAllIn(state, kDoubledWord, makeWordBody(static_cast<size_t>(state.range(0)) * 1024) + "END END",
               RDF_NoJit);
}
BENCHMARK(BM_DoubledWordInterpreter)->Arg(10240)->Unit(benchmark::kMillisecond);

}  // namespace
