// Knights, bishops, rooks and queens: square values, outposts, bishop
// mobility and pairs, open files, the seventh rank, and each piece's nearness
// to the enemy king (tropism), summed per side for the king-safety scaling.
#include "core/core.h"

namespace {

// By Chebyshev distance to the enemy king area, or by file distance (7 when
// an own pawn stands in front of the piece on its file).
constexpr int kKnightTropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};
constexpr int kBishopTropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};
constexpr int kRookTropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};
// Index 7 must stay 0 here: ScorePieces passes 7 for a blocked file, which leaves the plain
// distance table as the only source of tropism.
constexpr int kRookFileTropism[8] = {4, 3, 1, 0, 0, 0, 0, 0};
constexpr int kQueenTropism[8] = {4, 4, 4, 2, 1, 0, 0, 0};
constexpr int kQueenFileTropism[8] = {5, 5, 3, 0, 0, 0, 0, 0};

int Max(int a, int b) { return a > b ? a : b; }

// The score of one side's pieces from that side's view; C = 1 for White.
template <int C>
int ScorePieces(const SearchTree* tree, int& trop) {
  const Position& pos = tree->pos;
  const Bitboard own_pawns = C ? pos.w_pawn : pos.b_pawn;
  const Bitboard enemy_pawns = C ? pos.b_pawn : pos.w_pawn;
  const Bitboard enemy_men = C ? pos.b_occupied : pos.w_occupied;
  const Bitboard own_rooks = C ? pos.w_rook : pos.b_rook;
  const Bitboard own_queens = C ? pos.w_queen : pos.b_queen;
  const Bitboard own_bishops = C ? pos.w_bishop : pos.b_bishop;
  const Bitboard enemy_bishops = C ? pos.b_bishop : pos.w_bishop;
  const Bitboard enemy_knights = C ? pos.b_knight : pos.w_knight;
  // These passed-pawn values are masks with one bit per file, tested with FileBit. They, the king
  // areas and the safety values are only read here, so the caller must have filled them in the
  // tree first.
  const int own_passed = C ? tree->pawn_entry.white_passed : tree->pawn_entry.black_passed;
  const int enemy_passed = C ? tree->pawn_entry.black_passed : tree->pawn_entry.white_passed;
  const int target = C ? tree->black_king_area : tree->white_king_area;
  const int own_area = C ? tree->white_king_area : tree->black_king_area;
  const int enemy_king = C ? pos.black_king : pos.white_king;
  const int seventh = C ? 6 : 1, eighth = C ? 7 : 0;
  const int forward = C ? 8 : -8;
  const Bitboard* ahead_on_file = C ? ray_plus8 : ray_minus8;
  // With no enemy pawn on the adjacent files ahead of a square, no pawn advance can ever attack a
  // piece there; only a capture could bring a pawn across.
  const Bitboard* ahead_beside = C ? mask_adjacent_files_above : mask_adjacent_files_below;
  const int strong_square_1 = C ? D6 : D3, strong_square_2 = C ? E6 : E3;
  auto colour_of = [](int s) { return SquareBit(s) & dark_squares ? dark_squares : light_squares; };
  auto has = [](Bitboard b, int s) { return (b & SquareBit(s)) != 0; };
  int s = 0;

  for (Bitboard b = C ? pos.w_knight : pos.b_knight; b; b ^= SquareBit(FirstOne(b))) {
    const int q = FirstOne(b);
    const int o = knight_outpost[C][q];
    if (o && !(ahead_beside[q] & enemy_pawns)) {
      s += o;
      // The squares an enemy pawn on q would attack are those from which an own pawn defends q,
      // hence the reversed colour index.
      const int defenders = PopCount(pawn_attacks[1 - C][q] & own_pawns);
      // With no enemy knight and no enemy bishop on this square colour, no minor piece can
      // challenge the outpost, so one defender earns as much as two. For o = 10 the total is 10
      // undefended, 15 with one defender, and 20 with two or when unchallenged.
      if (defenders > 0 && !enemy_knights && !(enemy_bishops & colour_of(q))) s += o;
      else if (defenders == 2) s += o;
      else if (defenders == 1) s += o / 2;
      // The piece stands directly in front of an enemy pawn on its home square, d7 or e7 for
      // White's view, and holds it there.
      if ((q == strong_square_1 || q == strong_square_2) && has(enemy_pawns, q + forward)) s += 12;
    }
    s += knight_pst[C][q];
    trop += kKnightTropism[Distance(q, target)];
  }

  for (Bitboard b = own_bishops; b; b ^= SquareBit(FirstOne(b))) {
    const int q = FirstOne(b);
    s += bishop_pst[C][q] + DiagonalMobilityRL45(&pos, q) + DiagonalMobilityRR45(&pos, q);
    // The outpost table is only a gate for bishops: its value is not added, and the reward is for
    // blocking the centre pawn.
    if (knight_outpost[C][q] && !(ahead_beside[q] & enemy_pawns) &&
        (q == strong_square_1 || q == strong_square_2) && has(enemy_pawns, q + forward))
      s += 12;
    trop += kBishopTropism[Distance(q, target)];
  }
  const int bishops = PopCount(own_bishops);
  if (bishops >= 2) {
    s += 30;
  } else if (bishops == 1) {
    const int q = FirstOne(own_bishops);
    if (tree->eval_endgame) {
      // Own pawns on the bishop's colour restrict it: four of them cost 8.
      s -= 2 * PopCount(own_pawns & colour_of(q));
    } else {
      // A fianchettoed bishop in front of its castled king.
      const int g2 = C ? G2 : G7, g3 = C ? G3 : G6, b2 = C ? B2 : B7, b3 = C ? B3 : B6;
      const Bitboard king_corner = C ? mask_f1_h1_g2 : mask_g7_f8_h8;
      const Bitboard queen_corner = C ? mask_a1_c1_b2 : mask_b7_a8_c8;
      if (File(own_area) >= 5 && !has(own_pawns, g2) && has(own_pawns, g3) &&
          Distance(own_area, g2) == 1 && (own_bishops & king_corner))
        s += 20;
      if (File(own_area) <= 2 && !has(own_pawns, b2) && has(own_pawns, b3) &&
          Distance(own_area, b2) == 1 && (own_bishops & queen_corner))
        s += 20;
    }
  }

  for (Bitboard b = own_rooks; b; b ^= SquareBit(FirstOne(b))) {
    const int q = FirstOne(b), f = File(q);
    s += rook_pst[C][q];
    int a = FileDistance(q, target);
    // An own pawn behind the rook reaches the last test but does not block it, so the true file
    // distance is kept.
    if (!(tree->all_pawns & file_mask[f])) s += 24;
    else if (!(own_pawns & file_mask[f])) s += 5;
    else if (ahead_on_file[q] & own_pawns) a = 7;
    if (own_passed & FileBit(f)) {
      const Bitboard on_file = own_pawns & file_mask[f];
      // With doubled pawns this picks the most advanced one. A pawn never stands on its last rank,
      // so p + forward stays on the board.
      const int p = C ? LastOne(on_file) : FirstOne(on_file);
      if ((C ? q < p : q > p) && (FileAttacks(&pos, q) & SquareBit(p)) &&
          !has(enemy_men, p + forward))
        s += 16;
    }
    if (enemy_passed & FileBit(f)) {
      const Bitboard on_file = enemy_pawns & file_mask[f];
      // Enemy pawns advance the other way, so the scan ends are swapped to find their front pawn;
      // the rook must again be behind it.
      const int p = C ? FirstOne(on_file) : LastOne(on_file);
      if ((C ? q > p : q < p) && (FileAttacks(&pos, q) & SquareBit(p))) s += 16;
    }
    if (Rank(q) == seventh && (Rank(enemy_king) == eighth || (enemy_pawns & rank_mask[seventh]))) {
      const Bitboard rest_of_seventh = C ? mask_b7_to_g7 : mask_b2_to_g2;
      if (own_passed && Rank(enemy_king) == eighth && !(enemy_men & rest_of_seventh)) s += 50;
      else s += 30;
      // The attack set excludes q itself, so this needs a second piece. Two rooks seeing each
      // other on the seventh each collect the 16.
      if (RankAttacks(&pos, q) & (own_rooks | own_queens)) s += 16;
    }
    // The larger value counts, not the sum: on the target's file at distance 5 the tables give 4
    // and 0, so 4 is added.
    trop += Max(kRookFileTropism[a], kRookTropism[Distance(q, target)]);
  }

  const int own_safety = C ? tree->white_safety : tree->black_safety;
  const int enemy_safety = C ? tree->black_safety : tree->white_safety;
  const int own_pawn_count = C ? pos.white_pawns : pos.black_pawns;
  for (Bitboard b = own_queens; b; b ^= SquareBit(FirstOne(b))) {
    const int q = FirstOne(b);
    s += queen_pst[C][q];
    // The supporting rook has already received 16 for seeing the queen, so the pair gains 26 in
    // all.
    if (Rank(q) == seventh && ((enemy_pawns & rank_mask[seventh]) || Rank(enemy_king) == eighth) &&
        (RankAttacks(&pos, q) & own_rooks))
      s += 10;
    const int a = ahead_on_file[q] & own_pawns ? 7 : FileDistance(q, target);
    // Queens come last because the wing test below takes 8 off the running total of all pieces,
    // not just this queen's share: 5 becomes -3. The floor stops a second such queen from taking
    // it below -8.
    trop += Max(kQueenFileTropism[a], kQueenTropism[Distance(q, target)]);
    // A queen on the far wing from the enemy king, with pawns to win.
    if (own_pawn_count > 4 &&
        ((File(q) <= 1 && File(target) >= 5) || (File(q) >= 6 && File(target) <= 2)))
      trop = Max(trop - 8, -8);
    // The margin is strict, so 10 against 6 earns nothing and 11 against 6 earns 30, once per
    // queen.
    if (enemy_safety > own_safety + 4) s += 30;
  }
  return s;
}

}  // namespace

// ScorePieces only adds to its tropism argument, so both outputs must be zeroed first, and they
// must be two distinct ints.
int EvaluatePieces(SearchTree* tree, int* white_tropism, int* black_tropism) {
  *white_tropism = *black_tropism = 0;
  // Each side is scored from its own view; the difference is positive when White's pieces stand
  // better.
  return ScorePieces<1>(tree, *white_tropism) - ScorePieces<0>(tree, *black_tropism);
}
