// The core's door to the tablebases: a node of the tree handed over as the
// probe's own description of a position.
#include <cstring>

#include "core/core.h"
#include "tablebase/tablebase.h"

int ProbeTablebase(SearchTree* tree, int ply, int side, int* score) {
  const Position* pos = &tree->pos;
  // The men come from the bitboards and the kings' squares, what the search
  // keeps exact.
  const Bitboard men[2][5] = {{pos->w_pawn, pos->w_knight, pos->w_bishop, pos->w_rook, pos->w_queen},
                              {pos->b_pawn, pos->b_knight, pos->b_bishop, pos->b_rook, pos->b_queen}};
  static const int8_t kCodes[5] = {pawn, knight, bishop, rook, queen};
  TablebasePosition position;
  std::memset(position.board, 0, sizeof position.board);
  for (int s = 0; s < 2; s++)
    for (int t = 0; t < 5; t++)
      for (Bitboard b = men[s][t]; b; b &= b - 1) {
        const int sq = LastOne(b);
        position.board[sq] = static_cast<int8_t>(s ? -kCodes[t] : kCodes[t]);
      }
  position.board[pos->white_king] = king;
  position.board[pos->black_king] = -king;
  position.enpassant = tree->ply_state[ply].enpassant;
  return ProbeTablebasePosition(position, side, draw_score[side], score);
}
