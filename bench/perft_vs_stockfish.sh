#!/bin/sh
# Perft speed beside Debian's stockfish ("go perft"), same depths, same run.
# usage: bench/perft_vs_stockfish.sh [build dir]   (needs the stockfish package)
set -eu
build=${1:-build}
sf=$(command -v stockfish || echo /usr/games/stockfish)
time_of() {  # seconds taken by a command, to the millisecond
  start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f", $2 - $1}'
}
sf_perft() {
  printf 'position %s\ngo perft %s\n' "$1" "$2" | "$sf"
}
"$build/bench/perft_bench"
t1=$(time_of sf_perft startpos 6)
t2=$(time_of sf_perft "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" 5)
echo "stockfish start depth 6: $t1 s   kiwipete depth 5: $t2 s"
