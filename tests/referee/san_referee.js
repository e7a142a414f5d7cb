// Checks the SAN that Tuvrak writes against chess.js: each input line is
// "FEN|move move ..." with every legal move of the position. Castling is
// compared without its mark (Tuvrak writes none there).
'use strict';
const fs = require('fs');
const { Chess } = require('chess.js');

const unmarkCastling = (san) => (san.startsWith('O-O') ? san.replace(/[+#]$/, '') : san);
let checked = 0;
let wrong = 0;
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (!line) continue;
  const [fen, list] = line.split('|');
  let board;
  try {
    board = new Chess(fen);
  } catch (e) {
    console.log(`skipped (chess.js refuses the position): ${fen}`);
    continue;
  }
  const want = board.moves().map(unmarkCastling).sort();
  const got = list.split(' ').filter((m) => m).map(unmarkCastling).sort();
  checked++;
  if (want.join(' ') !== got.join(' ')) {
    wrong++;
    console.log(`${fen}\n  chess.js: ${want.join(' ')}\n  Tuvrak:   ${got.join(' ')}`);
  }
}
console.log(`checked ${checked} positions, ${wrong} differ`);
process.exit(wrong || checked === 0 ? 1 : 0);
