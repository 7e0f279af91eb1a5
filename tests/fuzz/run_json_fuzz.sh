#!/usr/bin/env bash
# Builds the JSON parser's libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs it for a bounded time from the seed corpus in tests/fuzz/corpus/json.
#
#   tests/fuzz/run_json_fuzz.sh [seconds]     (default 60)
#
# Exits non-zero when the target finds a crash, a leak, undefined behaviour or a broken contract; the
# input that caused it is written to build-fuzz/fuzz-artifacts/ (add it to the unit tests as a
# regression case, and to the seed corpus when it is small). New inputs found during the run go to a
# temporary folder and are discarded, so the corpus in the repository stays small.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DVORN_FUZZ=ON -DVORN_SANITIZE=ON -DVORN_BUILD_BENCH=OFF >&2
cmake --build "$build" --target json_parser_fuzz -j 4 >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz-artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/tests/fuzz/json_parser_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -dict="$root/tests/fuzz/json.dict" -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1 \
  "$work" "$root/tests/fuzz/corpus/json"
