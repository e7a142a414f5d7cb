#!/bin/sh
# xboard's "Edit Position" road with wtuvrakx as a protocol-1 engine (no
# setboard), under Debian's xboard, headless (xvfb-run): two games against
# fairymax (or OPPONENT) from set-up positions, one with White and one with
# Black to move. xboard sends each position with "edit", the men, "c", the
# other men and "." (a Black-to-move position after "new", "force" and a
# first move, as the protocol has it), and both engines play from there.
# xboard checks every move (-testClaims); pgn-extract must read the saved
# games with their FEN tags; the debug log must show the edit sequences and
# no illegal move. Not run by CI.
#
#   scripts/xboard-edit.sh
#
# Needs: xboard xvfb fairymax pgn-extract (apt-get install them).
set -eu
cd "$(dirname "$0")/.."
opponent=${OPPONENT:-/usr/games/fairymax}
. scripts/kit-setup.sh
kit_need "xboard xvfb pgn-extract fairymax" xboard xvfb-run pgn-extract
kit_build wtuvrakx
engine=$(pwd)/build/frontend/wtuvrakx
kit_work xboard-edit
mkdir "$work/engine"
# The Italian game (both sides may castle) and a rook ending with Black to
# move (castling long still allowed to Black).
cat >"$work/positions.fen" <<'EOF'
r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4
r3k3/1p3ppp/p7/8/8/1P4P1/P4P1P/3R2K1 b q - 0 1
EOF

pgn="$work/games.pgn"
debug="$work/debug.txt"
timeout 1200 xvfb-run -a xboard -fcp "$engine" -fd "$work/engine" -firstProtocolVersion 1 \
  -scp "$opponent" -matchGames 2 -lpf "$work/positions.fen" -lpi -1 -sgf "$pgn" \
  -tc 0:30 -inc 1 -testClaims true -autoCallFlag true -popupExitMessage false \
  -debug -nameOfDebugFile "$debug" >"$work/xboard.out" 2>&1 || true

status=0
games=$(grep -c '^\[Result "' "$pgn" 2>/dev/null || true)
echo "games saved: $games of 2"
[ "$games" -eq 2 ] || status=1
errors=$(pgn-extract -s -o /dev/null "$pgn" 2>&1 || true)
[ -z "$errors" ] || { echo "pgn-extract: $errors"; status=1; }
# xboard numbers the moves of a set-up game from 1: the first four fields
# must match.
while read -r board side castling enpassant rest; do
  fen="$board $side $castling $enpassant"
  if grep -q "^\[FEN \"$fen " "$pgn"; then echo "  ok: game from $fen"; else echo "  MISSING: game from $fen"; status=1; fi
done <"$work/positions.fen"
edits=$(grep -c '>first : edit$' "$debug" || true)
ends=$(grep -c '>first : \.$' "$debug" || true)
echo "edit sequences sent to wtuvrakx: $edits (closed by \".\": $ends)"
[ "$edits" -ge 2 ] && [ "$ends" -ge 2 ] || status=1
if grep -q -i 'illegal move' "$debug"; then echo "illegal move in the debug log:"; grep -i 'illegal move' "$debug"; status=1; fi
awk '/^\[White "/ || /^\[Black "/ { printf "%s ", $0 } /^\[Result "/ { print $0 }' "$pgn"
[ "$status" -eq 0 ] && echo "xboard edit: both set-up positions played out with legal moves"
exit "$status"
