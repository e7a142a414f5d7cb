#!/bin/sh
# Book learning across runs, under Debian's xboard, headless (xvfb-run).
# Fairy-Max and Phalanx play a few games; pgn-extract tidies them and
# "book create" makes book.bin from them in the program's directory. Then
# wtuvrakx plays RUNS matches against fairymax from that one directory, each
# a new start of the program, and after each run book.lrn, position.lrn and
# position.bin must have kept what they held and book.bin must still be a
# book. Finally a renamed copy of book.lrn is imported into a fresh copy of
# the book, and every line of it must be taken. Not run by CI.
#
#   scripts/learn-match.sh [runs] [games per run]
#
# ENGINE names the program to test (default: the Release build; the
# sanitizer build works too). Needs: xboard xvfb fairymax phalanx pgn-extract.
set -eu
cd "$(dirname "$0")/.."
runs=${1:-2}
games=${2:-2}
PATH=$PATH:/usr/games
export PATH
for tool in xboard xvfb-run pgn-extract fairymax phalanx; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 2; }
done
if [ -z "${ENGINE:-}" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" --target wtuvrakx >/dev/null
  ENGINE=$(pwd)/build/frontend/wtuvrakx
fi
. scripts/kit-setup.sh
kit_work learn
dir=$work/engine
mkdir "$dir"
status=0

# xboard_games FIRST SECOND GAMES PGN DEBUG [DIR]
xboard_games() {
  timeout $(($3 * 600 + 120)) xvfb-run -a xboard -fcp "$1" ${6:+-fd "$6"} -scp "$2" \
    -matchGames "$3" -sgf "$4" -tc 0:20 -inc 0.5 -testClaims true -autoCallFlag true \
    -popupExitMessage false -debug -nameOfDebugFile "$5" >"$5.out" 2>&1 || true
}

# size FILE: its size in bytes, 0 when missing.
size() { [ -f "$1" ] && wc -c <"$1" | tr -d ' ' || echo 0; }

xboard_games fairymax "phalanx -l- -r0" 4 "$work/source.pgn" "$work/source.debug"
pgn-extract -C -N -V -s -o "$work/tidy.pgn" "$work/source.pgn" 2>"$work/tidy.err" || true
built=$(cd "$dir" && printf 'book create %s/tidy.pgn 60\nquit\n' "$work" | "$ENGINE" 2>&1)
echo "$built" | grep -q "book contains [1-9][0-9]* unique positions" ||
  { echo "book create failed:"; echo "$built"; exit 1; }
cp "$dir/book.bin" "$work/book.fresh"

book_lrn=0 position_lrn=0 position_bin=0
run=1
while [ "$run" -le "$runs" ]; do
  xboard_games "$ENGINE" fairymax "$games" "$work/run$run.pgn" "$work/run$run.debug" "$dir"
  played=$(grep -c '^\[Result "' "$work/run$run.pgn" 2>/dev/null || true)
  now_book=$(size "$dir/book.lrn") now_lrn=$(size "$dir/position.lrn") now_bin=$(size "$dir/position.bin")
  echo "run $run: $played games; book.lrn $now_book, position.lrn $now_lrn, position.bin $now_bin bytes"
  [ "$played" -eq "$games" ] || { echo "run $run: games missing"; status=1; }
  ! grep -q '{[^}]*\([Ii]llegal\|[Ff]alse\|[Ee]rror\|crash\|disconnect\)' "$work/run$run.pgn" ||
    { echo "run $run: a game ended badly"; grep '{[^}]*\([Ee]rror\|[Ii]llegal\)' "$work/run$run.pgn"; status=1; }
  [ "$now_book" -ge "$book_lrn" ] && [ "$now_lrn" -ge "$position_lrn" ] &&
    [ "$now_bin" -ge "$position_bin" ] || { echo "run $run: a learning file shrank"; status=1; }
  [ "$(size "$dir/book.bin")" -eq "$(size "$work/book.fresh")" ] ||
    { echo "run $run: book.bin changed its size"; status=1; }
  if grep -l "AddressSanitizer\|runtime error" "$work/run$run.debug" "$work/run$run.debug.out" "$dir"/log.* >/dev/null 2>&1; then
    echo "run $run: sanitizer report"; status=1
  fi
  book_lrn=$now_book position_lrn=$now_lrn position_bin=$now_bin
  run=$((run + 1))
done
[ "$book_lrn" -gt 0 ] || { echo "nothing was learned"; status=1; }

# The learned lines move to a fresh copy of the book.
mkdir "$work/import"
cp "$work/book.fresh" "$work/import/book.bin"
cp "$dir/book.lrn" "$work/import/learned.lrn"
lines=$(grep -c '^\[White' "$work/import/learned.lrn" || true)
imported=$(cd "$work/import" && printf 'import learned.lrn\nquit\n' | "$ENGINE" 2>&1)
echo "$imported" | grep -q "added $lines learned book lines to book.bin" ||
  { echo "import of $lines lines:"; echo "$imported" | tail -5; status=1; }

[ "$status" -eq 0 ] && echo "learning across $runs runs: files kept and grew, $lines lines imported"
exit "$status"
