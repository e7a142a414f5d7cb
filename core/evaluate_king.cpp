// Development in the opening and the safety of both kings. The castling
// status at the node's ply says what a king may still do; the status at the
// root says whether the searched line changed it.
#include "core/core.h"

namespace {

// No pawn of either colour on the file: +2 and +4 for the middle file.
int CentreFiles(Bitboard pawns, int first) {
  // The pawns of both colours are passed in, so a half-open file adds nothing. With first = 3 and
  // just a d-pawn on files d to f, the sum is 0 + 4 + 2 = 6.
  return (pawns & file_mask[first] ? 0 : 2) + (pawns & file_mask[first + 1] ? 0 : 4) +
         (pawns & file_mask[first + 2] ? 0 : 2);
}

// Castling to a wing whose shelter is worse than the other's.
int WeakerWing(int status, int king_file, int kingside, int queenside, const int* scores) {
  // A negative status means the king has castled, and its file tells to which wing. Status 1 or 2
  // leaves one wing open to it; 3 and 0 fall through to zero.
  if (status < 0) {
    const int own = king_file >= 4 ? kingside : queenside;
    const int other = king_file >= 4 ? queenside : kingside;
    // Shelter counts measure defects, so higher is worse. Counts of 12 and 5 read entry 14; with
    // 64 entries in the table, the gap must stay below 32.
    return own > other ? scores[2 * (own - other)] : 0;
  }
  if (status == 1 && kingside > queenside) return scores[2 * (kingside - queenside)];
  if (status == 2 && queenside > kingside) return scores[2 * (queenside - kingside)];
  return 0;
}

}  // namespace

// The shelter counts come from tree->pawn_entry, so EvaluatePawns must have filled it for this
// position first.
int EvaluateDevelopmentWhite(SearchTree* tree, int ply) {
  const Position& pos = tree->pos;
  const Bitboard occupied = pos.w_occupied | pos.b_occupied;
  const int c = tree->ply_state[ply].w_castle, r = tree->ply_state[1].w_castle;
  int d = 0;
  if (!Has(pos.w_pawn, E4) && Has(pos.w_pawn, D4) && Has(pos.w_pawn, C2) &&
      Has(pos.w_knight | pos.w_bishop, C3))
    d -= 6;
  // Any man of either colour on d3 or e3 blocks the pawn. Both blocked at once still cost 12, not
  // 24.
  if ((Has(pos.w_pawn, D2) && Has(occupied, D3)) || (Has(pos.w_pawn, E2) && Has(occupied, E3)))
    d -= 12;
  // This also applies once the queen has been exchanged, not just when it has moved.
  if (c > 0 && !Has(pos.w_queen, D1)) d -= 12;
  if (r == 3)
    d -= WeakerWing(c, File(pos.white_king), tree->pawn_entry.white_shelter_kingside,
                    tree->pawn_entry.white_shelter_queenside, white_king_safety_scores);
  // With Black's queen on the board and the program playing White, lost rights cost 5 * 2 * 8 =
  // 80; without that queen 40. Having castled costs nothing here.
  if (r > 0) {
    // Losing the rights without castling weighs double for the program.
    if (c == 0) d -= 5 * (pos.b_queen ? 2 : 1) * (root_wtm ? 8 : 4);
    else if (c > 0) d -= 24;
  }
  return d;
}

int EvaluateDevelopmentBlack(SearchTree* tree, int ply) {
  const Position& pos = tree->pos;
  const Bitboard occupied = pos.w_occupied | pos.b_occupied;
  const int c = tree->ply_state[ply].b_castle, r = tree->ply_state[1].b_castle;
  int d = 0;
  // Keyed on White's queen's-pawn opening for both colours, hence White's
  // pawns on e4 and d4 here too.
  if (!Has(pos.w_pawn, E4) && Has(pos.w_pawn, D4) && Has(pos.b_pawn, C7) &&
      Has(pos.b_knight | pos.b_bishop, C6))
    d += 6;
  if ((Has(pos.b_pawn, D7) && Has(occupied, D6)) || (Has(pos.b_pawn, E7) && Has(occupied, E6)))
    d += 12;
  if (c > 0 && !Has(pos.b_queen, D8)) d += 12;
  if (r == 3)
    d += WeakerWing(c, File(pos.black_king), tree->pawn_entry.black_shelter_kingside,
                    tree->pawn_entry.black_shelter_queenside, black_king_safety_scores);
  if (r > 0) {
    // The factors 4 and 8 are swapped against White's version, so that the program's own king
    // again gets the larger one.
    if (c == 0) d += 5 * (pos.w_queen ? 2 : 1) * (root_wtm ? 4 : 8);
    else if (c > 0) d += 24;
  }
  return d;
}

// Adds up a danger index for each king, then maps it through that side's curve. It reads the
// shelter counts EvaluatePawns left in tree->pawn_entry.
int EvaluateKingSafety(SearchTree* tree, int ply) {
  const Position& pos = tree->pos;
  const PawnHashEntry& e = tree->pawn_entry;
  const Bitboard pawns = tree->all_pawns;
  int t = 0;
  if (trojan_check) {
    if (root_wtm && File(pos.white_king) >= 4 && !(pawns & file_mask[7]) && pos.b_rook &&
        pos.b_queen)
      t = -600;
    if (!root_wtm && File(pos.black_king) >= 4 && !(pawns & file_mask[7]) && pos.w_rook &&
        pos.w_queen)
      t = 600;
  }

  {
    const int k = pos.white_king, f = File(k), c = tree->ply_state[ply].w_castle;
    int safety = king_safety_base[1][k];
    // A king still able to castle is judged by half the shelter of its one remaining wing; with
    // both rights left, neither wing counts.
    if (c > 0) {
      if (c == 1) safety += e.white_shelter_kingside / 2;
      if (c == 2) safety += e.white_shelter_queenside / 2;
      safety += CentreFiles(pawns, 3);
    } else if (f >= 4) {
      // Moves the area's centre off the edge file. Kings on other files leave the field untouched.
      if (f == 7) tree->white_king_area = k - 1;
      safety += e.white_shelter_kingside;
      if (!Has(pos.w_pawn, G2) && Has(pos.b_pawn | pos.b_bishop, F3) && pos.b_queen) safety += 3;
      if (f == 4) safety += CentreFiles(pawns, 3);
    } else {
      if (f == 0) tree->white_king_area = k + 1;
      safety += e.white_shelter_queenside;
      if (!Has(pos.w_pawn, B2) && Has(pos.b_pawn | pos.b_bishop, C3) && pos.b_queen) safety += 3;
      // The window shifts to files c to e, so the king's own file keeps the weight of 4.
      if (f == 3) safety += CentreFiles(pawns, 2);
    }
    tree->white_safety = safety;
  }
  {
    const int k = pos.black_king, f = File(k), c = tree->ply_state[ply].b_castle;
    int safety = king_safety_base[0][k];
    if (c > 0) {
      if (c == 1) safety += e.black_shelter_kingside / 2;
      if (c == 2) safety += e.black_shelter_queenside / 2;
      safety += CentreFiles(pawns, 3);
    } else if (f >= 4) {
      if (f == 7) tree->black_king_area = k - 1;
      safety += e.black_shelter_kingside;
      if (!Has(pos.b_pawn, G7) && Has(pos.w_pawn | pos.w_bishop, F6) && pos.w_queen) safety += 3;
      if (f == 4) safety += CentreFiles(pawns, 3);
    } else {
      if (f == 0) tree->black_king_area = k + 1;
      safety += e.black_shelter_queenside;
      if (!Has(pos.b_pawn, B7) && Has(pos.w_pawn | pos.w_bishop, C6) && pos.w_queen) safety += 3;
      if (f == 3) safety += CentreFiles(pawns, 2);
    }
    tree->black_safety = safety;
  }
  // The halving must precede the curve lookup, and the halved index is what stays in the tree.
  if (!pos.w_queen) tree->black_safety >>= 1;
  if (!pos.b_queen) tree->white_safety >>= 1;
  // Both indexes must lie within 0 to 63. The h-file term is added after the curves, so they don't
  // scale it.
  return black_king_safety_scores[tree->black_safety] -
         white_king_safety_scores[tree->white_safety] + t;
}
