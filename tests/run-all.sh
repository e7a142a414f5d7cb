#!/bin/sh
# Installs what a fresh Debian machine lacks, builds (Release, warnings as
# errors), runs every test, then runs the quick tests again under
# AddressSanitizer and UBSan.
set -eu
cd "$(dirname "$0")/.."

need=""
for p in cmake g++ clang make libgtest-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -q
  $sudo apt-get install -y -q $need
fi

jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTUVRAK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTUVRAK_SANITIZE=ON \
  -DTUVRAK_WERROR=ON -DTUVRAK_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow
