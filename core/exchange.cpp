// Static exchange evaluation: the material won or lost by a sequence of
// captures on one square, both sides taking with their least valuable man and
// either side free to stop. Called for many captures at every quiescence node,
// so the board is never touched: capturers leave a working attacker set, and a
// slider behind a capturer joins the set when the capturer leaves its square.
#include <algorithm>

#include "core/core.h"

namespace {

// One entry per capture. A legal position has at most 32 men, so at most 32
// captures land on one square; the loops also stop at the end of the list, so
// no board can index past it.
constexpr int kSwapListSize = 32;

// The square of side's least valuable man in attackers (pawn, knight, bishop,
// rook, queen, the lowest-numbered square of the first kind present, then the
// king), or -1 when side has none there.
inline int LeastValuableAttacker(const Position* pos, Bitboard attackers,
                                 int side) {
  Bitboard b;
  if (side) {
    if ((b = attackers & pos->w_pawn)) return FirstOne(b);
    if ((b = attackers & pos->w_knight)) return FirstOne(b);
    if ((b = attackers & pos->w_bishop)) return FirstOne(b);
    if ((b = attackers & pos->w_rook)) return FirstOne(b);
    if ((b = attackers & pos->w_queen)) return FirstOne(b);
    if (attackers & SquareBit(pos->white_king)) return pos->white_king;
  } else {
    if ((b = attackers & pos->b_pawn)) return FirstOne(b);
    if ((b = attackers & pos->b_knight)) return FirstOne(b);
    if ((b = attackers & pos->b_bishop)) return FirstOne(b);
    if ((b = attackers & pos->b_rook)) return FirstOne(b);
    if ((b = attackers & pos->b_queen)) return FirstOne(b);
    if (attackers & SquareBit(pos->black_king)) return pos->black_king;
  }
  return -1;
}

// Each side may decline the next capture: walk back from the last one.
inline int BackUpSwapList(int* swap, int n) {
  for (int i = n - 1; i > 0; i--) swap[i - 1] = std::min(swap[i - 1], -swap[i]);
  return swap[0];
}

}  // namespace

Bitboard AddXrayAttacker(const SearchTree* tree, int vacated, int step,
                         Bitboard attackers) {
  const Position* pos = &tree->pos;
  switch (step) {
    case 1:
      return attackers |
             (RankAttacks(pos, vacated) & ray_plus1[vacated] & pos->rooks_queens);
    case -1:
      return attackers | (RankAttacks(pos, vacated) & ray_minus1[vacated] &
                          pos->rooks_queens);
    case 8:
      return attackers |
             (FileAttacks(pos, vacated) & ray_plus8[vacated] & pos->rooks_queens);
    case -8:
      return attackers | (FileAttacks(pos, vacated) & ray_minus8[vacated] &
                          pos->rooks_queens);
    case 7:
      return attackers | (DiagonalAttacksRL45(pos, vacated) & ray_plus7[vacated] &
                          pos->bishops_queens);
    case -7:
      return attackers | (DiagonalAttacksRL45(pos, vacated) &
                          ray_minus7[vacated] & pos->bishops_queens);
    case 9:
      return attackers | (DiagonalAttacksRR45(pos, vacated) & ray_plus9[vacated] &
                          pos->bishops_queens);
    case -9:
      return attackers | (DiagonalAttacksRR45(pos, vacated) &
                          ray_minus9[vacated] & pos->bishops_queens);
    default:
      return attackers;
  }
}

int EvaluateExchange(const SearchTree* tree, int from, int to, int side) {
  const Position* pos = &tree->pos;
  int swap[kSwapListSize];
  Bitboard attackers = AttackersOfSquare(tree, to) & clear_mask[from];
  swap[0] = PieceValue(pos->board[to]);
  int next_value = PieceValue(pos->board[from]);
  if (directions[to][from])
    attackers = AddXrayAttacker(tree, from, directions[to][from], attackers);
  int n = 1;
  int to_move = !side;
  while (attackers && n < kSwapListSize) {
    const int square = LeastValuableAttacker(pos, attackers, to_move);
    if (square < 0) break;
    swap[n] = next_value - swap[n - 1];
    next_value = PieceValue(pos->board[square]);
    attackers &= clear_mask[square];
    if (directions[to][square])
      attackers = AddXrayAttacker(tree, square, directions[to][square], attackers);
    n++;
    to_move = !to_move;
  }
  return BackUpSwapList(swap, n);
}

int EvaluateSquareExchange(int square, int side) {
  const SearchTree* tree = root_tree;
  const Position* pos = &tree->pos;
  Bitboard attackers = AttackersOfSquare(tree, square);
  if (!(attackers & (side ? pos->w_occupied : pos->b_occupied))) return 0;
  int swap[kSwapListSize];
  swap[0] = 0;
  int next_value = PieceValue(pos->board[square]);
  int n = 0;
  while (attackers && n < kSwapListSize) {
    const int from = LeastValuableAttacker(pos, attackers, side);
    if (from < 0) break;
    swap[n] = n ? next_value - swap[n - 1] : next_value;
    next_value = PieceValue(pos->board[from]);
    attackers &= clear_mask[from];
    attackers = AddXrayAttacker(tree, from, directions[square][from], attackers);
    n++;
    side = !side;
  }
  return BackUpSwapList(swap, n);
}
