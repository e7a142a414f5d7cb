#!/bin/sh
# Book building beside Debian's polyglot ("make-book") on one generated PGN
# collection, in the same run: time, moves per second and peak memory. The
# collection (100,000 seeded games by default, over 4,000,000 moves within
# 60 plies) makes the builder write two sort runs and merge them.
# usage: bench/book_bench.sh [build dir] [games]   (needs the polyglot package)
set -eu
build=$(cd "${1:-build}" && pwd)
games=${2:-100000}
poly=$(command -v polyglot || echo /usr/games/polyglot)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_games" "$games" games.pgn 2>made.txt
echo "generated: $(cat made.txt)"
# seconds and peak resident kilobytes of a command, from GNU time
measure() {
  /usr/bin/time -f "%e %M" -o time.txt "$@" >out.txt 2>&1 || { cat out.txt; exit 1; }
  cat time.txt
}
set -- $(printf 'book create games.pgn 60\nquit\n' >in.txt; measure sh -c "'$build/frontend/wtuvrakx' <in.txt")
ours_s=$1 ours_kb=$2
moves=$(sed -n 's/^.*parsed \([0-9]*\) moves.*$/\1/p' out.txt)
runs=$(sed -n 's/^merging sorted files (\([0-9]*\)).*$/\1/p' out.txt)
grep -q "book contains" out.txt || { cat out.txt; exit 1; }
ls sort.* >/dev/null 2>&1 && { echo "sort files left behind"; exit 1; }
set -- $(measure "$poly" make-book -pgn games.pgn -bin poly.bin -max-ply 60)
poly_s=$1 poly_kb=$2
grep -q "all done" out.txt || { cat out.txt; exit 1; }
awk -v m="$moves" -v r="$runs" -v os="$ours_s" -v ok="$ours_kb" -v ps="$poly_s" -v pk="$poly_kb" 'BEGIN {
  printf "collection: %d moves within 60 plies, merged from %d sort runs\n", m, r
  printf "tuvrak   book create: %6.2f s  %9.0f moves/s  peak %6.1f MB\n", os, m / (os > 0 ? os : 0.01), ok / 1024
  printf "polyglot make-book:   %6.2f s  %9.0f moves/s  peak %6.1f MB\n", ps, m / (ps > 0 ? ps : 0.01), pk / 1024
  printf "time ratio polyglot/tuvrak: %.2f\n", ps / (os > 0 ? os : 0.01)
}'
