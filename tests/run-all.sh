#!/bin/sh
# Installs what a fresh Debian machine lacks, builds (Release, warnings as
# errors), runs every test (among them a match against fairymax over the
# xboard protocol, read back with pgn-extract, and both plug-ins driven by the
# test host), then runs the quick tests again under AddressSanitizer and
# UBSan, the plug-in tests (the parallel search among them) under
# ThreadSanitizer, and fuzzes the command interpreter, the FEN and PGN
# readers, the game-file replay, the test-file readers, the book and learning
# files, the EPD record reader and the compressed table reader for a short
# while (TUVRAK_FUZZ_SECONDS each, 30 by default). Debian's Gaviota tables and
# library are the outside oracle of the tablebase tests; chess.js from the
# npm registry checks the SAN the engine writes.
set -eu
cd "$(dirname "$0")/.."

need=""
for p in cmake g++ clang libclang-rt-dev make libgtest-dev fairymax pgn-extract tidy \
         gaviotatb libgaviotatb-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
# Node.js may come from another repository that bundles npm and conflicts
# with Debian's npm package: ask for the commands, not the packages.
command -v node >/dev/null 2>&1 || need="$need nodejs"
command -v npm >/dev/null 2>&1 || need="$need npm"
if [ -n "$need" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -q
  $sudo apt-get install -y -q $need
fi

jobs=$(nproc 2>/dev/null || echo 4)
# chess.js from the npm registry checks the SAN the engine writes.
mkdir -p build/referee
npm install --prefix build/referee --no-audit --no-fund --silent chess.js@1 >/dev/null
TUVRAK_CHESS_JS="$(pwd)/build/referee/node_modules"
export TUVRAK_CHESS_JS
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTUVRAK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTUVRAK_SANITIZE=ON \
  -DTUVRAK_WERROR=ON -DTUVRAK_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUVRAK_TSAN=ON \
  -DTUVRAK_WERROR=ON -DTUVRAK_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target plugin_tests plugin_p4 plugin_one tbgen \
  plugin_smp_unit_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" build-tsan/tests/plugin_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" build-tsan/tests/plugin_smp_unit_tests

fuzz_seconds=${TUVRAK_FUZZ_SECONDS:-30}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DTUVRAK_FUZZ=ON -DTUVRAK_TESTS=OFF -DTUVRAK_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
root=$(pwd)
work=$(mktemp -d)
# Each console target gets a scratch base of its own (its inputs run in
# directories under it) and absolute corpus paths, since the harness changes
# directory.
for target in execute_command parse_fen read_pgn continue_game test_files book_files; do
  mkdir "$work/scratch_$target" "$work/corpus_$target"
  dict=""
  [ "$target" = execute_command ] && dict="-dict=$root/tests/fuzz/commands.dict"
  TUVRAK_FUZZ_SCRATCH="$work/scratch_$target" build-fuzz/tests/fuzz/fuzz_$target \
    -max_total_time="$fuzz_seconds" -timeout=10 $dict \
    "$work/corpus_$target" "$root/tests/fuzz/seeds_$target" >"$work/$target.log" 2>&1 ||
    { tail -n 60 "$work/$target.log"; exit 1; }
done
mkdir "$work/epd" "$work/tablebase"
build-fuzz/tests/fuzz/fuzz_epd_record -max_total_time="$fuzz_seconds" -timeout=10 \
  "$work/epd" "$root/tests/fuzz/seeds_epd_record" >"$work/epd.log" 2>&1 ||
  { tail -n 60 "$work/epd.log"; exit 1; }
build-fuzz/tests/fuzz/fuzz_tablebase_file -max_total_time="$fuzz_seconds" -timeout=10 \
  -max_len=20000 "$work/tablebase" "$root/tests/fuzz/seeds_tablebase_file" >"$work/tablebase.log" 2>&1 ||
  { tail -n 60 "$work/tablebase.log"; exit 1; }
rm -rf "$work"
echo "fuzzing: no failures in ${fuzz_seconds}s per target"
