#!/bin/sh
# The annotated HTML page as a reader sees it: wtuvrakx annotates a game
# with "annotateh", tuvrak-bitmaps installs the board images beside the page
# (its bitmaps/ directory), tidy checks the page, and headless Chromium
# takes a screenshot to look at. A check of the kit, not run by CI.
#
#   scripts/annotate-page.sh [PGN file]     (default: the Opera game, 1858)
#
# Needs: tidy chromium (apt-get install them).
set -eu
cd "$(dirname "$0")/.."
. scripts/kit-setup.sh
kit_need "tidy chromium" tidy chromium
kit_build wtuvrakx tuvrak-bitmaps
root=$(pwd)
# The page and its screenshot are what the check makes for a look: they stay
# in the build tree, replaced by the next run.
work=$root/build/annotate-page
rm -rf "$work"
mkdir -p "$work"
if [ $# -gt 0 ]; then
  cp "$1" "$work/game.pgn"
else
  cat >"$work/game.pgn" <<'EOF'
[Event "Opera game"]
[Site "Paris"]
[Date "1858.??.??"]
[Round "?"]
[White "Morphy"]
[Black "Duke Karl and Count Isouard"]
[Result "1-0"]

1. e4 e5 2. Nf3 d6 3. d4 Bg4 4. dxe5 Bxf3 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3 Qe7
8. Nc3 c6 9. Bg5 b5 10. Nxb5 cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7
14. Rd1 Qe6 15. Bxd7+ Nxd7 16. Qb8+ Nxb8 17. Rd8# 1-0
EOF
fi

(cd "$work" && printf 'sd 6\nannotateh game.pgn wb 1-999 0.3 1\nquit\n' |
  env -u TUVRAK_BOOK_PATH -u TUVRAK_LOG_PATH -u TUVRAK_RC_PATH "$root/build/frontend/wtuvrakx" >annotate.out 2>&1)
"$root/build/frontend/tuvrak-bitmaps" "$work"

status=0
# tidy: exit status 2 means errors; warnings (1) are accepted.
tidy -q -e "$work/game.pgn.html" >"$work/tidy.txt" 2>&1 || [ $? -eq 1 ] || { echo "tidy found errors:"; cat "$work/tidy.txt"; status=1; }
missing=0
for image in $(grep -o 'bitmaps/[a-z]*\.gif' "$work/game.pgn.html" | sort -u); do
  [ -f "$work/$image" ] || { echo "missing image $image"; missing=1; }
done
[ "$missing" -eq 0 ] || status=1
boards=$(grep -c '<TABLE' "$work/game.pgn.html" || true)
echo "boards on the page: $boards"

mkdir "$work/chromium-profile"
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium-profile" $sandbox \
  --window-size=900,1600 --screenshot="$work/page.png" "file://$work/game.pgn.html" \
  >"$work/chromium.out" 2>&1 || true
if [ -s "$work/page.png" ]; then echo "screenshot: $work/page.png"; else echo "no screenshot (see $work/chromium.out)"; status=1; fi
exit "$status"
