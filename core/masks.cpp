// Mask and byte tables of the evaluation: pawn-structure masks, the square of
// the pawn, the fixed square sets and the file-byte tables. Built once at
// start-up so that each evaluation question is one AND or one table read.
#include <initializer_list>

#include "core/core.h"

// Fills global lookup tables through four independent-looking builders, but the order matters:
// BuildEvaluationPawnMasks reads file_mask through FileOrEmpty, so BuildEvaluationBitMasks has to
// run before it. BuildPawnRaceMasks and BuildByteTables use nothing the others have written.
// Squares run from 0 to 63 along the ranks, so a step of 1 changes the file and a step of 8 the
// rank. Block clips its ranges to the board, which spares its callers the edge tests that the raw
// square arithmetic needs.
Bitboard file_mask[8], rank_mask[8];
Bitboard mask_files_abcd, mask_files_efgh, mask_files_abc, mask_files_fgh,
    mask_files_b_to_g;
Bitboard dark_squares, light_squares;
Bitboard mask_pawn_passed_w[64], mask_pawn_passed_b[64];
Bitboard mask_pawn_isolated[64];
// Zero for squares on ranks 1 and 8, unlike mask_pawn_isolated, which holds the full neighbour
// files for every square.
Bitboard mask_adjacent_files_below[64], mask_adjacent_files_above[64];
Bitboard mask_beside[64], mask_beside_or_below[64], mask_beside_or_above[64];
Bitboard white_pawn_square[64], white_pawn_square_wide[64];
Bitboard black_pawn_square[64], black_pawn_square_wide[64];
Bitboard mask_a7_h7, mask_a2_h2, mask_b7_to_g7, mask_b2_to_g2;
Bitboard mask_b7_a8_c8, mask_a1_c1_b2, mask_g7_f8_h8, mask_f1_h1_g2;
Bitboard mask_b6_c6, mask_a6_b6, mask_f6_g6, mask_g6_h6;
Bitboard mask_a3_b3, mask_b3_c3, mask_f3_g3, mask_g3_h3;
Bitboard mask_e3_d4_f4, mask_d5_f5_e6;

uint8_t pop_cnt_8bit[256], first_one_8bit[256], last_one_8bit[256];
uint8_t connected_pair_8bit[256], file_gap_8bit[256];
// The first index is the file byte whose outermost files are measured, the second the byte they
// are measured against. Entries run from 0 to 2, one point for each wing.
uint8_t passer_beyond_pawns[256][256], passer_near_pawns[256][256];

namespace {

// Squares of files lo..hi and ranks lo..hi (0-based), clipped to the board.
Bitboard Block(int file_lo, int file_hi, int rank_lo, int rank_hi) {
  // An upper end below the lower end gives the empty set: the passed mask of a white pawn on
  // 0-based rank 7 asks for ranks 8 to 7 and gets 0.
  Bitboard b = 0;
  for (int r = rank_lo < 0 ? 0 : rank_lo; r <= rank_hi && r < 8; r++)
    for (int f = file_lo < 0 ? 0 : file_lo; f <= file_hi && f < 8; f++)
      b |= SquareBit(Square(f, r));
  return b;
}

Bitboard Squares(std::initializer_list<int> list) {
  Bitboard b = 0;
  for (int s : list) b |= SquareBit(s);
  return b;
}

Bitboard FileOrEmpty(int f) { return f >= 0 && f < 8 ? file_mask[f] : 0; }

}  // namespace

void BuildEvaluationBitMasks() {
  for (int i = 0; i < 8; i++) {
    file_mask[i] = Block(i, i, 0, 7);
    rank_mask[i] = Block(0, 7, i, i);
  }
  mask_files_abcd = Block(0, 3, 0, 7);
  mask_files_efgh = Block(4, 7, 0, 7);
  mask_files_abc = Block(0, 2, 0, 7);
  mask_files_fgh = Block(5, 7, 0, 7);
  mask_a7_h7 = Squares({A7, H7});
  mask_a2_h2 = Squares({A2, H2});
  mask_b7_to_g7 = Block(1, 6, 6, 6);
  mask_b2_to_g2 = Block(1, 6, 1, 1);
  mask_b6_c6 = Squares({B6, C6});
  mask_a6_b6 = Squares({A6, B6});
  mask_f6_g6 = Squares({F6, G6});
  mask_g6_h6 = Squares({G6, H6});
  mask_a3_b3 = Squares({A3, B3});
  mask_b3_c3 = Squares({B3, C3});
  mask_f3_g3 = Squares({F3, G3});
  mask_g3_h3 = Squares({G3, H3});
  for (int s = 0; s < 64; s++) {
    const int f = File(s), r = Rank(s);
    Bitboard beside = 0, below = 0, above = 0;
    // The file tests stop a set from wrapping round the board edge: h4 is 31, and 31 + 1 would be
    // a5.
    if (r >= 1 && r <= 6) {
      if (f > 0) beside |= SquareBit(s - 1);
      if (f < 7) beside |= SquareBit(s + 1);
      // A pawn on rank 2 has no pawn square behind it.
      if (r > 1) {
        // For e4 (28) these are d3 (19) and f3 (21); the squares above it are d5 (35) and f5 (37).
        if (f > 0) below |= SquareBit(s - 9);
        if (f < 7) below |= SquareBit(s - 7);
      }
      if (r < 6) {
        if (f > 0) above |= SquareBit(s + 7);
        if (f < 7) above |= SquareBit(s + 9);
      }
    }
    mask_beside[s] = beside;
    mask_beside_or_below[s] = beside | below;
    mask_beside_or_above[s] = beside | above;
  }
}

void BuildEvaluationPawnMasks() {
  for (int s = 0; s < 64; s++) {
    const int f = File(s), r = Rank(s);
    // For e4 this covers d5 to f8. On the a-file f - 1 is -1, which Block clips, leaving two
    // files.
    mask_pawn_passed_w[s] = Block(f - 1, f + 1, r + 1, 7);
    mask_pawn_passed_b[s] = Block(f - 1, f + 1, 0, r - 1);
    const Bitboard sides = FileOrEmpty(f - 1) | FileOrEmpty(f + 1);
    mask_pawn_isolated[s] = sides;
    mask_adjacent_files_below[s] = 0;
    mask_adjacent_files_above[s] = 0;
    if (r >= 1 && r <= 6) {
      // The pawn's own rank belongs to neither half.
      mask_adjacent_files_below[s] = sides & Block(0, 7, 0, r - 1);
      mask_adjacent_files_above[s] = sides & Block(0, 7, r + 1, 7);
    }
  }
  dark_squares = light_squares = 0;
  for (int s = 0; s < 64; s++) {
    if ((File(s) + Rank(s)) % 2 == 0) dark_squares |= SquareBit(s);
    else light_squares |= SquareBit(s);
  }
  mask_files_b_to_g = Block(1, 6, 0, 7);
  mask_b7_a8_c8 = Squares({B7, A8, C8});
  mask_a1_c1_b2 = Squares({A1, C1, B2});
  mask_g7_f8_h8 = Squares({G7, F8, H8});
  mask_f1_h1_g2 = Squares({F1, H1, G2});
  mask_e3_d4_f4 = Squares({E3, D4, F4});
  mask_d5_f5_e6 = Squares({D5, F5, E6});
}

// The square of the pawn: a king of the other side inside it catches the
// pawn. Ranks are counted 1-8 here as in the usual rule; a pawn still on its
// first rank counts from the square of its double step.
void BuildPawnRaceMasks() {
  for (int s = 0; s < 64; s++) {
    white_pawn_square[s] = white_pawn_square_wide[s] = 0;
    black_pawn_square[s] = black_pawn_square_wide[s] = 0;
  }
  for (int s = 8; s < 56; s++) {
    const int f = File(s), rank = Rank(s) + 1;
    // A pawn on rank 2 gets the square of one on rank 3, since with the double step both need five
    // moves to queen.
    int r = rank == 2 ? 3 : rank;
    int d = 8 - r;
    // For g5, d is 3: files d to h and ranks 5 to 8. The wide set adds one file on each side and
    // one rank behind, so a king there can step into the narrow one.
    white_pawn_square[s] = Block(f - d, f + d, r - 1, 7);
    white_pawn_square_wide[s] = Block(f - d - 1, f + d + 1, r - 2, 7);
    r = rank == 7 ? 6 : rank;
    d = r - 1;
    // For c4, d is 3: files a to f and ranks 1 to 4; the wide set reaches the g-file and rank 5.
    black_pawn_square[s] = Block(f - d, f + d, 0, r - 1);
    black_pawn_square_wide[s] = Block(f - d - 1, f + d + 1, 0, r);
  }
}

void BuildByteTables() {
  for (int b = 0; b < 256; b++) {
    // File 8 stands for "none", so an empty byte can be told from one with only file 0 set.
    int count = 0, first = 8, last = 8;
    for (int f = 0; f < 8; f++) {
      if (!(b & FileBit(f))) continue;
      count++;
      if (first == 8) first = f;
      last = f;
    }
    pop_cnt_8bit[b] = static_cast<uint8_t>(count);
    first_one_8bit[b] = static_cast<uint8_t>(first);
    last_one_8bit[b] = static_cast<uint8_t>(last);
    int pair = 0;
    // Keeps the higher file of the pair nearest the h-file: files 1, 2, 5 and 6 give 6. The scan
    // ends at 1, so 0 can only mean that there is no pair.
    for (int f = 7; f >= 1 && !pair; f--)
      if ((b & FileBit(f)) && (b & FileBit(f - 1))) pair = f;
    connected_pair_8bit[b] = static_cast<uint8_t>(pair);
    int gap = 0, previous = -1;
    for (int f = 0; f < 8; f++) {
      if (!(b & FileBit(f))) continue;
      // Only empty files between two set files count, not those at the edges: files 0, 3 and 4
      // give 2.
      if (previous >= 0 && f - previous - 1 > gap) gap = f - previous - 1;
      previous = f;
    }
    file_gap_8bit[b] = static_cast<uint8_t>(gap);
  }
  // An empty remainder counts as 8 on both sides.
  for (int p = 0; p < 256; p++) {
    const int left = first_one_8bit[p], right = last_one_8bit[p];
    for (int q = 0; q < 256; q++) {
      int beyond = 0, near = 0;
      if (p) {
        // A man of q on the same file as the outermost one of p is taken out before measuring, so
        // it does not count as lying inside.
        const int q_left = first_one_8bit[q & ~FileBit(left)];
        const int q_right = last_one_8bit[q & ~FileBit(right)];
        // With p on file 0 and q on files 0 and 3, both remainders are file 3: beyond is 1 (0 < 2)
        // and near is 1 (0 <= 4), both from the left wing.
        beyond = (left < q_left - 1) + (right > q_right + 1);
        near = (left <= q_left + 1) + (right >= q_right - 1);
      }
      passer_beyond_pawns[p][q] = static_cast<uint8_t>(beyond);
      passer_near_pawns[p][q] = static_cast<uint8_t>(near);
    }
  }
}
