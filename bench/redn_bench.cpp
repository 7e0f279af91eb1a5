// Search and replace over text bodies the size the proxy buffers (300 KB) and ten times that, with
// one match every 43 bytes or so (about 7000 in 300 KB). The time per MB shows whether the cost
// grows linearly with the body: compare the "s/MB" column of the two sizes. The searches run
// JIT-compiled where the library has a JIT compiler; the "Interpreter" benchmarks run the same
// searches with the interpreter that matches where it has none. BM_DoubledWord looks for a doubled
// word in 10 MB of ordinary words that ends in one ("matches" is 1 when the whole body was searched).
//
// The rows with a work count ("work/B" units of the search's work per byte, "budget/B" what the
// search may do per byte, "cut" 1 when a matching limit ended it) show the work budget at its
// edges. BM_WordAlternation looks for an alternation of 200 or 1000 words, case-insensitive, in a
// page of 3 or 5 MB made of those words: "complete" is 1 when every word of the page was found.
// BM_Hostile runs the patterns that the budget and the per-attempt limits must stop over 300 KB of
// "a": each must end quickly with "cut" 1. BM_LiteralManyMatches finds a word that comes every 64
// bytes of 3 MB of ordinary words (46,932 matches): a linear search, with "work/B" below 2 and
// "complete" 1. Were the subject checked for valid UTF-8 at every call of the match-all, the check
// alone would read it some 23,000 times over; the work count cuts such a search after some 100
// matches instead ("cut" 1, "complete" 0).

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

// Compiles szPattern and finds all its matches in the body, as a rewriting item does, with the work
// count of the search.
void countedMatchAllIn(benchmark::State& state, const std::string& strPattern, const std::string& strBody,
                       unsigned uFlags, unsigned uExpected) {
    unsigned uMatches = 0;
    int bCut = 0;
    unsigned long long uuWork = 0;
    unsigned long long uuBudget = 0;
    for (auto _ : state) {
        SRednCompileArgs compile{strPattern.c_str(), uFlags, 0, 0, 0};
        SRednRegex* pRegex = Redn_Compile(&compile);
        if (!pRegex) {
            state.SkipWithError("the pattern does not compile");
            return;
        }
        SRednMatchAllArgs args;
        args.szSubject = strBody.c_str();
        args.nLength = static_cast<int>(strBody.size());
        args.bCheckMore = 0;
        SRednMatchAllResult* pResult = Redn_MatchAllAdv(pRegex, &args);
        uMatches = pResult->numMatches;
        bCut = pResult->bLimitHit;
        uuWork = pRegex->uuWork;
        uuBudget = pRegex->uuWorkLimit;
        Redn_FreeMatchAllResult(pResult);
        Redn_Free(pRegex);
    }
    setCounters(state, strBody.size(), uMatches);
    const double dSize = static_cast<double>(strBody.size());
    state.counters["cut"] = bCut;
    state.counters["work/B"] = static_cast<double>(uuWork) / dSize;
    state.counters["budget/B"] = static_cast<double>(uuBudget) / dSize;
    state.counters["complete"] = (!bCut && uMatches == uExpected) ? 1 : 0;
}

// Arguments: the number of words, the page's size in KB.
void BM_WordAlternation(benchmark::State& state) {
    const unsigned uCount = static_cast<unsigned>(state.range(0));
    unsigned uWords = 0;
    const std::string strBody = makeListPage(uCount, static_cast<size_t>(state.range(1)) * 1000, &uWords);
    countedMatchAllIn(state, testsupport::wordAlternation(uCount), strBody, 0, uWords);
}
BENCHMARK(BM_WordAlternation)
    ->Args({200, 3000})
    ->Args({1000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const char* const kHostilePatterns[] = {"(a+)+$", "^(a|aa)+$", "(\\w)*\\s", "\\w*\\s"};

// Argument: the index of the pattern in kHostilePatterns; over 300 KB of "a" (and a "b" where the
// pattern needs the end of the text).
void BM_Hostile(benchmark::State& state) {
    const char* szPattern = kHostilePatterns[state.range(0)];
    const std::string strBody = std::string(300 * 1024, 'a') + (state.range(0) < 2 ? "b" : "");
    state.SetLabel(szPattern);
    countedMatchAllIn(state, szPattern, strBody, 0, 0);
}
BENCHMARK(BM_Hostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_LiteralManyMatches(benchmark::State& state) {
    const std::string strBody = makeWordBody(3 * 1000 * 1000);
    unsigned uExpected = 0;
    for (size_t u = strBody.find("rewrites"); u != std::string::npos; u = strBody.find("rewrites", u + 1))
        ++uExpected;
    countedMatchAllIn(state, "rewrites", strBody, 0, uExpected);
}
BENCHMARK(BM_LiteralManyMatches)->Unit(benchmark::kMillisecond);

}  // namespace
