#!/bin/sh
# A match under Debian's xboard, headless (xvfb-run): wtuvrakx as the first
# engine against fairymax (or the engine named by OPPONENT), first at a fast
# control with an increment, then at the classical "level 40 5 0". xboard
# checks every move and every claim (-testClaims) and calls the flag; the
# games go to a PGN file that pgn-extract must read without complaint, and
# the debug log must show no illegal move, no time forfeit of the program,
# no false claim and no crash. Not run by CI: a classical game takes minutes.
#
#   scripts/xboard-match.sh [fast games] [classical games]
#
# Needs: xboard xvfb fairymax pgn-extract (apt-get install them).
set -eu
cd "$(dirname "$0")/.."
fast=${1:-4}
classical=${2:-2}
opponent=${OPPONENT:-/usr/games/fairymax}
PATH=$PATH:/usr/games
export PATH

for tool in xboard xvfb-run pgn-extract; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install xboard xvfb pgn-extract fairymax)"; exit 2; }
done
# ENGINE names another build to test, such as the sanitizer build.
if [ -n "${ENGINE:-}" ]; then
  engine=$ENGINE
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" --target wtuvrakx >/dev/null
  engine=$(pwd)/build/frontend/wtuvrakx
fi

. scripts/kit-setup.sh
kit_work xboard
mkdir "$work/engine"
status=0

# run NAME GAMES XBOARD-OPTIONS...
run() {
  name=$1
  games=$2
  shift 2
  [ "$games" -gt 0 ] || return 0
  pgn="$work/$name.pgn"
  debug="$work/$name.debug"
  timeout $((games * 1500 + 120)) xvfb-run -a xboard -fcp "$engine" -fd "$work/engine" \
    -scp "$opponent" -matchGames "$games" -sgf "$pgn" \
    -testClaims true -autoCallFlag true -ponderNextMove true -popupExitMessage false \
    -debug -nameOfDebugFile "$debug" "$@" >"$work/$name.out" 2>&1 || true
  played=$(grep -c '^\[Result "' "$pgn" 2>/dev/null || true)
  echo "$name: $played of $games games saved"
  [ "$played" -eq "$games" ] || { echo "$name: games missing"; status=1; }
  errors=$(pgn-extract -s -o /dev/null "$pgn" 2>&1 || true)
  ! grep -l "AddressSanitizer\|runtime error" "$work/$name.out" "$debug" "$work"/engine/log.* >/dev/null 2>&1 ||
    { echo "$name: sanitizer report"; status=1; }
  [ -z "$errors" ] || { echo "$name: pgn-extract: $errors"; status=1; }
  # Per game: who played, the result and the reason xboard gave for it.
  awk -v ours=wtuvrakx '
    function finish() {
      if (result == "") return
      reason = text
      while (match(reason, /\{[^}]*\}/)) { last = substr(reason, RSTART, RLENGTH); reason = substr(reason, RSTART + RLENGTH) }
      loser = result == "1-0" ? black : result == "0-1" ? white : ""
      bad = ""
      if (result == "*") bad = "unfinished"
      else if (last ~ /[Ii]llegal|[Ff]alse|crash|exit|disconnect|[Ee]rror/) bad = "bad end"
      else if (last ~ /on time/ && loser == ours) bad = "lost on time"
      printf "  %s - %s %s %s%s\n", white, black, result, last, bad == "" ? "" : "  <-- " bad
      if (bad != "") problems++
      result = ""; text = ""; last = ""
    }
    /^\[Event / { finish() }
    /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white); next }
    /^\[Black "/ { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black); next }
    /^\[Result "/ { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result); next }
    /^\[/ { next }
    { text = text " " $0 }
    END { finish(); exit problems > 0 }
  ' "$pgn" || status=1
}

run fast "$fast" -tc 0:30 -inc 1
# No -inc here: any increment (even 0) makes xboard send "level 0 ...".
run classical "$classical" -tc 5 -mps 40

[ "$status" -eq 0 ] && echo "xboard match: no illegal move, time loss, false claim or crash"
exit "$status"
