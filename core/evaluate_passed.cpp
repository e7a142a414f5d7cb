// Passed pawns where the kings and pieces stand: king support, blockades,
// connected passers far advanced, the rook-and-pawn ending with one pawn, and
// races of unstoppable pawns when one side has no pieces left.
#include "core/core.h"

namespace {

constexpr int kKingSupport[8] = {0, 0, 0, 0, 12, 60, 100, 0};
constexpr int kBlockedPasser[8] = {0, 8, 16, 24, 32, 40, 48, 0};
constexpr int kConnectedPassers[8] = {0, 0, 0, 6, 12, 18, 24, 0};

// A line between two squares with no man strictly between them.
bool OpenLine(int a, int b, Bitboard occupied) { return !(obstructed[a][b] & occupied); }

}  // namespace

int EvaluatePassedPawns(SearchTree* tree) {
  const Position& pos = tree->pos;
  const PawnHashEntry& e = tree->pawn_entry;
  const Bitboard occupied = pos.w_occupied | pos.b_occupied;
  int p = 0;

  // Black's passers first, each term subtracted.
  for (int files = e.black_passed; files; files &= ~FileBit(first_one_8bit[files])) {
    const int f = first_one_8bit[files];
    const int q = FirstOne(pos.b_pawn & file_mask[f]);
    const int r = 7 - Rank(q);
    if (FileDistance(pos.black_king, q) == 1 && Rank(pos.black_king) <= Rank(q))
      p -= kKingSupport[r];
    if (occupied & SquareBit(q - 8)) p += kBlockedPasser[r];
  }
  for (int files = e.black_passed; connected_pair_8bit[files];) {
    const int c = connected_pair_8bit[files];
    files &= ~FileBit(c);
    const int q1 = FirstOne(pos.b_pawn & file_mask[c - 1]);
    const int q2 = FirstOne(pos.b_pawn & file_mask[c]);
    const int r1 = 7 - Rank(q1), r2 = 7 - Rank(q2);
    p -= kConnectedPassers[r1 < r2 ? r1 : r2];
    if (r1 < 5 || r2 < 5) continue;
    p -= 25;
    if (pos.white_pieces < 9 && !(pos.w_occupied & (SquareBit(q1 - 8) | SquareBit(q2 - 8)))) {
      p -= 100;
      if (pos.white_pieces <= 5) {
        // The 300 go when the white king stands in neither wide square (White
        // to move) or not in both narrow ones (Black to move): the reverse of
        // the either/both rule for White's pair, on the game's side to move.
        // It stays: the engine's play and its bench count rest on it.
        const Bitboard k = SquareBit(pos.white_king);
        if (wtm) {
          if (!((black_pawn_square_wide[q1] | black_pawn_square_wide[q2]) & k)) p -= 300;
        } else {
          if (!(black_pawn_square[q1] & black_pawn_square[q2] & k)) p -= 300;
        }
      }
    }
  }

  for (int files = e.white_passed; files; files &= ~FileBit(first_one_8bit[files])) {
    const int f = first_one_8bit[files];
    const int q = LastOne(pos.w_pawn & file_mask[f]);
    const int r = Rank(q);
    if (FileDistance(pos.white_king, q) == 1 && Rank(pos.white_king) >= Rank(q))
      p += kKingSupport[r];
    if (occupied & SquareBit(q + 8)) p -= kBlockedPasser[r];
  }
  for (int files = e.white_passed; connected_pair_8bit[files];) {
    const int c = connected_pair_8bit[files];
    files &= ~FileBit(c);
    const int q1 = LastOne(pos.w_pawn & file_mask[c - 1]);
    const int q2 = LastOne(pos.w_pawn & file_mask[c]);
    const int r1 = Rank(q1), r2 = Rank(q2);
    p += kConnectedPassers[r1 < r2 ? r1 : r2];
    if (r1 < 5 || r2 < 5) continue;
    p += 25;
    if (pos.black_pieces < 9 && !(pos.b_occupied & (SquareBit(q1 + 8) | SquareBit(q2 + 8)))) {
      p += 100;
      if (pos.black_pieces <= 5) {
        // The game's side to move, not the node's.
        const Bitboard k = SquareBit(pos.black_king);
        if (wtm) {
          if (!((white_pawn_square[q1] | white_pawn_square[q2]) & k)) p += 300;
        } else {
          if (!(white_pawn_square_wide[q1] & white_pawn_square_wide[q2] & k)) p += 300;
        }
      }
    }
  }

  // Rook and pawn against rook: the defending king in front of the pawn, or
  // the attacking king cut off behind it, holds.
  if (pos.white_pieces == 5 && pos.black_pieces == 5) {
    if (pos.black_pawns == 1 && pos.white_pawns == 0) {
      const int q = FirstOne(pos.b_pawn);
      if (FileDistance(pos.white_king, q) <= 1 && Rank(pos.white_king) < Rank(q)) return 0;
      if (Rank(pos.black_king) > Rank(q) || FileDistance(pos.black_king, q) > 1) return 0;
    }
    if (pos.white_pawns == 1 && pos.black_pawns == 0) {
      const int q = FirstOne(pos.w_pawn);
      if (FileDistance(pos.black_king, q) <= 1 && Rank(pos.black_king) > Rank(q)) return 0;
      if (Rank(pos.white_king) < Rank(q) || FileDistance(pos.white_king, q) > 1) return 0;
    }
  }
  return p;
}

int HasOpposition(int king, int enemy_king, int flag) {
  int fd = FileDistance(king, enemy_king);
  int rd = Rank(king) > Rank(enemy_king) ? Rank(king) - Rank(enemy_king) : Rank(enemy_king) - Rank(king);
  if (rd < 2) return 1;
  if (flag) {
    if (rd & 1) rd--;
    if (fd & 1) fd--;
  }
  return !(fd & 1) && !(rd & 1);
}

int EvaluatePassedPawnRaces(SearchTree* tree, int side) {
  const Position& pos = tree->pos;
  const PawnHashEntry& e = tree->pawn_entry;
  const int wk = pos.white_king, bk = pos.black_king;

  // King and pawns against a bare king, the strong king in front.
  if (!pos.white_pieces && !pos.black_pieces) {
    if (pos.w_pawn && !pos.b_pawn) {
      const int q = LastOne(pos.w_pawn);
      if (Rank(wk) > Rank(q)) {
        if (File(q) == 0) {
          if (File(wk) == 1 && Distance(wk, A8) < Distance(bk, A8)) return 600;
        } else if (File(q) == 7) {
          if (File(wk) == 6 && Distance(wk, H8) < Distance(bk, H8)) return 600;
        } else {
          if (Distance(wk, q) < Distance(bk, q) && (Rank(wk) - Rank(q) >= 2 || Rank(wk) == 5))
            return 600;
          if (Rank(wk) == Rank(q) + 1 && HasOpposition(bk, wk, side)) return 600;
        }
      }
    }
    if (pos.b_pawn && !pos.w_pawn) {
      const int q = FirstOne(pos.b_pawn);
      if (Rank(bk) < Rank(q)) {
        if (File(q) == 0) {
          if (File(bk) == 1 && Distance(bk, A1) < Distance(wk, A1)) return -600;
        } else if (File(q) == 7) {
          if (File(bk) == 6 && Distance(bk, H1) < Distance(wk, H1)) return -600;
        } else {
          if (Distance(bk, q) < Distance(wk, q) && (Rank(q) - Rank(bk) >= 2 || Rank(bk) == 2))
            return -600;
          if (Rank(bk) == Rank(q) - 1 && HasOpposition(wk, bk, 1 - side)) return -600;
        }
      }
    }
  }

  // Runners: passers the enemy king cannot catch, by moves to promotion.
  int b_moves = 8, b_pawn = -1, b_queen = -1;
  if (!pos.white_pieces) {
    for (int files = e.black_passed; files; files &= ~FileBit(first_one_8bit[files])) {
      const int f = first_one_8bit[files];
      const int q = FirstOne(pos.b_pawn & file_mask[f]);
      const Bitboard square = side ? black_pawn_square_wide[q] : black_pawn_square[q];
      if (square & SquareBit(wk)) continue;
      int m = Rank(q);
      if (ray_minus8[q] & SquareBit(bk)) m = f == 0 || f == 7 ? 100 : m + 1;
      if (Rank(q) == 6) m--;
      if (m < 8 && m < b_moves) {
        b_moves = m;
        b_pawn = q;
        b_queen = f;
      }
    }
  }
  int w_moves = 8, w_pawn = -1, w_queen = -1;
  if (!pos.black_pieces) {
    for (int files = e.white_passed; files; files &= ~FileBit(first_one_8bit[files])) {
      const int f = first_one_8bit[files];
      const int q = LastOne(pos.w_pawn & file_mask[f]);
      const Bitboard square = side ? white_pawn_square[q] : white_pawn_square_wide[q];
      if (square & SquareBit(bk)) continue;
      int m = 7 - Rank(q);
      if (ray_plus8[q] & SquareBit(wk)) m = f == 0 || f == 7 ? 100 : m + 1;
      if (Rank(q) == 1) m--;
      if (m < 8 && m < w_moves) {
        w_moves = m;
        w_pawn = q;
        w_queen = Square(f, 7);
      }
    }
  }
  if (b_pawn >= 0) b_queen = Square(b_queen, 0);

  const int white_wins = 600 + 10 * (5 - w_moves);
  const int black_wins = -600 - 10 * (5 - b_moves);
  if (w_pawn < 0 && b_pawn < 0) return 0;
  if (b_pawn < 0) return white_wins;
  if (w_pawn < 0) return black_wins;
  if (!side) b_moves--;
  if (w_moves < b_moves) return 600 + 10 * (5 - w_moves);
  if (b_moves < w_moves - 1) return -600 - 10 * (5 - b_moves);
  // Both queen: the racing pawns have become queens on their squares.
  const Bitboard occupied = ((pos.w_occupied | pos.b_occupied) & ~SquareBit(w_pawn) &
                             ~SquareBit(b_pawn)) | SquareBit(w_queen) | SquareBit(b_queen);
  if (w_moves == b_moves) {
    // White queens first: check to the king, or the new Black queen lost.
    if (OpenLine(bk, w_queen, occupied) ||
        (OpenLine(w_queen, b_queen, occupied) && !(king_attacks[bk] & SquareBit(b_queen))))
      return 600 + 10 * (5 - w_moves);
    return 0;
  }
  if (OpenLine(wk, b_queen, occupied) ||
      (OpenLine(b_queen, w_queen, occupied) && !(king_attacks[wk] & SquareBit(w_queen))))
    return -600 - 10 * (5 - b_moves);
  return 0;
}
