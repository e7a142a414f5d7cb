// Evaluate: the order of the evaluation terms, the lazy exit and the final
// scaling. Everything is summed from White's side; the side to move's view is
// taken at the very end.
#include "core/core.h"

namespace {

// Outside passer and outside candidate by the opponent's piece units; the
// index is capped since promotions can take the units past the table.
constexpr std::array<int, 64> UnitsTable(const int (&listed)[21]) {
  std::array<int, 64> t{};
  for (int i = 0; i < 64; i++) t[i] = listed[i < 20 ? i : 20];
  return t;
}
constexpr int kOutsidePasserListed[21] = {96, 48, 48, 48, 45, 42, 40, 40, 36, 36, 32,
                                          32, 28, 28, 24, 24, 20, 20, 16, 16, 12};
constexpr int kOutsideCandidateListed[21] = {72, 36, 36, 36, 34, 31, 30, 30, 27, 27, 24,
                                             24, 21, 21, 18, 18, 15, 15, 12, 12, 10};
constexpr std::array<int, 64> kOutsidePasser = UnitsTable(kOutsidePasserListed);
constexpr std::array<int, 64> kOutsideCandidate = UnitsTable(kOutsideCandidateListed);

int ByUnits(const std::array<int, 64>& table, int units) { return table[units < 63 ? units : 63]; }

constexpr int kTrappedBishop = 175;
constexpr int kBackRankKing = 12;
constexpr int kTrappedRook = 40;
constexpr int kOutsidePasserStep = 48;
constexpr int kKingPawnEnding = 150;
constexpr int kOppositeBishopThreshold = 200;

// The king boxing in its own rook on the first rank (White's view).
bool TrapsRook(int king, Bitboard rooks, int rank_offset) {
  // rank_offset is 0 for White, 56 for Black; squares are White's, mirrored.
  auto at = [&](int s) { return Has(rooks, s ^ rank_offset); };
  switch (king ^ rank_offset) {
    case A1: return at(A2);
    case B1: return at(A1) || at(A2);
    case C1: return at(A1) || at(B1) || at(A2);
    case F1: return at(G1) || at(H1) || at(H2);
    case G1: return at(H1) || at(H2);
    case H1: return at(H2);
    default: return false;
  }
}

}  // namespace

int Evaluate(SearchTree* tree, int ply, int side, int alpha, int beta) {
  Position& pos = tree->pos;
  const int wp = pos.white_pieces, bp = pos.black_pieces;

  // Step 1. Material that cannot win.
  int r = 0;
  if ((wp <= 4 && bp <= 4) || (wp == 6 && bp == 6 && !pos.w_bishop && !pos.b_bishop)) {
    r = EvaluateWinningChances(tree);
    if (r > 0) return draw_score[side];
  }

  // Step 2-3. Material; without pawns only the mating drive is added.
  int s = EvaluateMaterialImbalance(tree);
  tree->all_pawns = pos.w_pawn | pos.b_pawn;
  if (!tree->all_pawns) {
    s += EvaluateMateDrive(tree);
    return side ? s : -s;
  }

  // Step 4. Pawn structure, from the tree's copy or the pawn hash table.
  CountUp(tree->pawn_probes);
  if (tree->pawn_entry.key == pos.pawn_hash_key && HavePawnHashTable()) {
    KeepPassedFilesWithPawns(&tree->pawn_entry, pos);
    CountUp(tree->pawn_hits);
    s += tree->pawn_entry.score;
  } else {
    s += EvaluatePawns(tree);
  }
  const PawnHashEntry& e = tree->pawn_entry;
  const int flags = e.passer_flags;

  // Step 5. Passed pawns, outside passers and races.
  if (e.white_passed | e.black_passed) {
    int p = EvaluatePassedPawns(tree);
    if (flags & 8) p += 2 * ByUnits(kOutsidePasser, bp);
    else if (flags & 4) p += ByUnits(kOutsidePasser, bp);
    if (flags & 0x80) p -= 2 * ByUnits(kOutsidePasser, wp);
    else if (flags & 0x40) p -= ByUnits(kOutsidePasser, wp);
    if ((wp == 0 && e.black_passed) || (bp == 0 && e.white_passed))
      p += EvaluatePassedPawnRaces(tree, side);
    s += p * ppscale / 100;
  }

  // Step 6. Outside candidates.
  if (!(flags & (8 | 4))) {
    if (flags & 2) s += 2 * ByUnits(kOutsideCandidate, bp);
    else if (flags & 1) s += ByUnits(kOutsideCandidate, bp);
  }
  if (!(flags & (0x80 | 0x40))) {
    if (flags & 0x20) s -= 2 * ByUnits(kOutsideCandidate, wp);
    else if (flags & 0x10) s -= ByUnits(kOutsideCandidate, wp);
  }

  // Step 7. Pieces on one side only: passers and candidates far apart.
  if (wp && !bp) {
    const int g = file_gap_8bit[e.white_candidates | e.white_passed];
    if (g > 1) s += kOutsidePasserStep * (g - 1);
  } else if (bp && !wp) {
    const int g = file_gap_8bit[e.black_candidates | e.black_passed];
    if (g > 1) s -= kOutsidePasserStep * (g - 1);
  }

  // Step 8. King and pawns only: a king that stands outside the enemy pawns.
  // side (1 with White to move) is a tempo for White in both tests: it
  // widens White's reach and narrows Black's, so the halves are no mirrors.
  // It stays: the engine's play and its bench count rest on these scores.
  if (!wp && !bp) {
    const int wf = File(pos.white_king), bf = File(pos.black_king);
    int value = 0;
    if ((bf + 1 < wf + side && wf < first_one_8bit[e.black_pawn_files]) ||
        (bf + 1 >= wf + side && wf - side < bf - 1 && last_one_8bit[e.black_pawn_files] < wf))
      value = kKingPawnEnding;
    if ((wf - side + 1 < bf && bf < first_one_8bit[e.white_pawn_files]) ||
        (wf - side + 1 >= bf && bf < wf + side - 1 && last_one_8bit[e.white_pawn_files] < bf))
      value = -kKingPawnEnding;
    s += value * ppscale / 100;
  }

  // Step 9. Bishops shut in behind an enemy pawn.
  if ((Has(pos.w_bishop, A7) && Has(pos.b_pawn, B6)) || (Has(pos.w_bishop, H7) && Has(pos.b_pawn, G6)))
    s -= kTrappedBishop;
  if ((Has(pos.b_bishop, A2) && Has(pos.w_pawn, B3)) || (Has(pos.b_bishop, H2) && Has(pos.w_pawn, G3)))
    s += kTrappedBishop;

  // Step 10. Development, while the root still has castling status.
  if (tree->ply_state[1].w_castle != 0) s += EvaluateDevelopmentWhite(tree, ply);
  if (tree->ply_state[1].b_castle != 0) s += EvaluateDevelopmentBlack(tree, ply);

  // Step 11. King safety, unless either side is down to an ending.
  tree->eval_endgame = wp < 15 || bp < 15;
  tree->white_king_area = pos.white_king;
  tree->black_king_area = pos.black_king;
  tree->white_safety = tree->black_safety = 0;
  if (!tree->eval_endgame) s += EvaluateKingSafety(tree, ply);

  // Step 12. Lazy exit: what follows cannot bring the score into the window.
  if (r == 0) {
    const int v = side ? s : -s;
    if (v - lazy_eval_margin >= beta) return beta;
    if (v + lazy_eval_margin <= alpha) return alpha;
  }

  // Step 13.
  CountUp(tree->evaluations);
  const int lazy = s;

  // Step 14. The king's square in an ending, by where the pawns are.
  if (tree->eval_endgame) {
    const bool queenside = tree->all_pawns & mask_files_abcd;
    const bool kingside = tree->all_pawns & mask_files_efgh;
    const SquareValues& t = queenside && kingside ? king_pst_both
                            : kingside            ? king_pst_kingside
                                                  : king_pst_queenside;
    s += t[1][pos.white_king] - t[0][pos.black_king];
  }

  // Step 15. A king on its first rank with no air, or boxing in its rook.
  if (Rank(pos.white_king) == 0) {
    if (!(king_attacks[pos.white_king] & rank_mask[1] & ~pos.w_pawn)) s -= kBackRankKing;
    if (TrapsRook(pos.white_king, pos.w_rook, 0)) s -= kTrappedRook;
  }
  if (Rank(pos.black_king) == 7) {
    if (!(king_attacks[pos.black_king] & rank_mask[6] & ~pos.b_pawn)) s += kBackRankKing;
    if (TrapsRook(pos.black_king, pos.b_rook, 56)) s += kTrappedRook;
  }

  // Step 16-17. Pieces, then their tropism scaled by the enemy king's safety.
  int tw, tb;
  s += EvaluatePieces(tree, &tw, &tb);
  s += (tropism_scale[tree->black_safety] * tropism_scores[tw + 8] >> 4) -
       (tropism_scale[tree->white_safety] * tropism_scores[tb + 8] >> 4);

  // Step 18. The lazy margin learns the largest swing seen.
  const int swing = s > lazy ? s - lazy : lazy - s;
  if (swing > lazy_eval_margin) lazy_eval_margin = swing;

  // Step 19. Bishops of opposite colours draw the positional part down.
  if (wp <= 11 && bp <= 11 && PopCount(pos.w_bishop) == 1 && PopCount(pos.b_bishop) == 1 &&
      !(pos.w_bishop & dark_squares) != !(pos.b_bishop & dark_squares)) {
    const int m = pos.material_evaluation;
    if (m > kOppositeBishopThreshold || m < -kOppositeBishopThreshold) {
      if (wp == 3 && bp == 3) s = m + ((s - m) >> 2);
      else if (wp == bp) s = m + ((s - m) >> 1);
    } else if (wp == 3 && bp == 3) {
      s >>= 1;
    }
  }

  // Step 20. A side that cannot win gets no more than a draw.
  if ((r == -1 && s > 0) || (r == -2 && s < 0)) s = draw_score[1];

  // Step 21.
  return side ? s : -s;
}
