#!/bin/sh
# Analysis Mode under Debian's xboard, headless (xvfb-run): xboard loads a
# position, sets it up in wtuvrakx (a protocol-1 engine: "edit", the men,
# "."), starts "analyze", shows the engine's lines for a while and is then
# told to end (SIGTERM, as a window manager's close does), upon which it
# sends "exit", pauses (-delayBeforeQuit) and sends "quit" and the protocol's
# termination signal. The debug log must show the set-up, thinking lines,
# "exit" and "quit"; the engine's log must show that analyze mode ended.
# Not run by CI.
#
#   scripts/xboard-analyze.sh [seconds of analysis]
#
# Needs: xboard xvfb (apt-get install them).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-8}
. scripts/kit-setup.sh
kit_need "xboard xvfb" xboard xvfb-run
kit_build wtuvrakx
engine=$(pwd)/build/frontend/wtuvrakx
kit_work xboard-analyze
mkdir "$work/engine"
# The Italian game after 3... Bc5: both sides may still castle.
echo "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4" >"$work/position.fen"

debug="$work/debug.txt"
timeout $((seconds + 60)) xvfb-run -a sh -c '
  xboard -fcp "$1" -fd "$2/engine" -firstProtocolVersion 1 -lpf "$2/position.fen" \
    -mode Analysis -delayBeforeQuit 500 -popupExitMessage false -debug -nameOfDebugFile "$3" &
  pid=$!
  sleep "$4"
  kill -TERM "$pid"
  wait "$pid" || true
' sh "$engine" "$work" "$debug" "$seconds" >"$work/xboard.out" 2>&1 || true
sleep 1

status=0
check() {
  if grep -q -e "$2" "$3"; then echo "  ok: $1"; else echo "  MISSING: $1"; status=1; fi
}
echo "xboard debug log:"
check "position set up by edit" '>first : edit' "$debug"
check "Black's men after the colour switch" '>first : c$' "$debug"
check "end of the set-up" '>first : \.$' "$debug"
check "analyze sent" '>first : analyze' "$debug"
check "analyze mode entered" '<first : Analyze Mode: type "exit" to terminate.' "$debug"
check "thinking lines" "$(printf '<first : \t *[0-9][0-9]* ')" "$debug"
check "analysis left" '>first : exit' "$debug"
check "engine told to quit" '>first : quit' "$debug"
echo "engine log:"
log=$(ls "$work"/engine/log.* | tail -n 1)
check "analyze mode ended" 'analyze complete.' "$log"
echo "last lines shown:"
grep "$(printf '<first : \t')" "$debug" | tail -n 3
[ "$status" -eq 0 ] && echo "xboard analysis: set up, analysed and left cleanly"
exit "$status"
