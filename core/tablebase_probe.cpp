// The core's door to the tablebases: a node of the tree handed over as the
// probe's own description of a position.
#include "core/core.h"
#include "tablebase/tablebase.h"

int ProbeTablebase(SearchTree* tree, int ply, int side, int* score) {
  const Position* pos = &tree->pos;
  const Bitboard men[2][5] = {{pos->w_pawn, pos->w_knight, pos->w_bishop, pos->w_rook, pos->w_queen},
                              {pos->b_pawn, pos->b_knight, pos->b_bishop, pos->b_rook, pos->b_queen}};
  TablebasePosition position;
  for (int s = 0; s < 2; s++) {
    for (int t = 0; t < 5; t++) {
      Bitboard b = men[s][t];
      position.count[s][t] = PopCount(b);
      for (int slot = t * kTypeSlots; b && slot < (t + 1) * kTypeSlots; slot++) {
        position.men[s].squares[slot] = FirstOne(b);
        b &= ~SquareBit(FirstOne(b));
      }
    }
  }
  position.men[0].squares[15] = pos->white_king;
  position.men[1].squares[15] = pos->black_king;
  position.enpassant = tree->ply_state[ply].enpassant;
  return ProbeTablebasePosition(position, side, draw_score[side], score);
}
