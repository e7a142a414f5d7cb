// The evaluation's mask and byte tables against sets written out by hand.
#include <gtest/gtest.h>

#include "tests/eval_test_util.h"

namespace {

// One bit is set for each letter, so order and repeats do not matter. The result is the index for
// the tables of 256 entries below.
int Files(const std::string& letters) {
  int b = 0;
  for (char c : letters) b |= FileBit(c - 'a');
  return b;
}

TEST(EvalMasks, PassedPawnMasks) {
  // The mask holds the pawn's own file and its neighbours on the ranks ahead of it. A pawn on an
  // edge file has one neighbour, and on the last rank nothing is left, so the mask is empty.
  EXPECT_EQ(mask_pawn_passed_w[A2], Area('a', 'b', 3, 8));
  EXPECT_EQ(mask_pawn_passed_w[E4], Area('d', 'f', 5, 8));
  EXPECT_EQ(mask_pawn_passed_w[H7], Area('g', 'h', 8, 8));
  EXPECT_EQ(mask_pawn_passed_w[C8], 0u);
  EXPECT_EQ(mask_pawn_passed_b[E5], Area('d', 'f', 1, 4));
  EXPECT_EQ(mask_pawn_passed_b[H2], Area('g', 'h', 1, 1));
  EXPECT_EQ(mask_pawn_passed_b[B1], 0u);
}

TEST(EvalMasks, FileNeighbourMasks) {
  // The pawn's own file is left out, and the neighbours count over their whole length wherever the
  // pawn stands.
  EXPECT_EQ(mask_pawn_isolated[A4], Area('b', 'b', 1, 8));
  EXPECT_EQ(mask_pawn_isolated[E4], Area('d', 'd', 1, 8) | Area('f', 'f', 1, 8));
  // Below and above are strict: the pawn's own rank is not in these two masks.
  EXPECT_EQ(mask_adjacent_files_below[E4], SquaresOf("d1 d2 d3 f1 f2 f3"));
  EXPECT_EQ(mask_adjacent_files_above[H6], SquaresOf("g7 g8"));
  EXPECT_EQ(mask_beside[A5], SquaresOf("b5"));
  EXPECT_EQ(mask_beside[E5], SquaresOf("d5 f5"));
  EXPECT_EQ(mask_beside_or_below[E5], SquaresOf("d5 f5 d4 f4"));
  // Nothing behind a pawn on its second rank can be a pawn of its own.
  EXPECT_EQ(mask_beside_or_below[E2], SquaresOf("d2 f2"));
  EXPECT_EQ(mask_beside_or_above[E7], SquaresOf("d7 f7"));
  EXPECT_EQ(mask_beside_or_above[H6], SquaresOf("g6 g7"));
}

TEST(EvalMasks, SquareOfThePawn) {
  // A pawn on its second rank is treated as one rank further on, because of the double step. From
  // a3 it has five steps to go, so the square reaches five files over, to f, and starts at rank 3.
  EXPECT_EQ(white_pawn_square[A2], Area('a', 'f', 3, 8));
  // The wide form adds one square on each side for the king that is to move. From e5 three steps
  // remain, giving b to h and ranks 5 to 8; widened, that is a to h and ranks 4 to 8.
  EXPECT_EQ(white_pawn_square_wide[E5], Area('a', 'h', 4, 8));
  EXPECT_EQ(white_pawn_square[E5], Area('b', 'h', 5, 8));
  EXPECT_EQ(black_pawn_square[E7], Area('a', 'h', 1, 6));
  EXPECT_EQ(black_pawn_square_wide[E7], Area('a', 'h', 1, 7));
  EXPECT_EQ(black_pawn_square[H4], Area('e', 'h', 1, 4));
  EXPECT_EQ(black_pawn_square_wide[H4], Area('d', 'h', 1, 5));
}

TEST(EvalMasks, FixedSets) {
  EXPECT_EQ(file_mask[2], Area('c', 'c', 1, 8));
  EXPECT_EQ(rank_mask[6], Area('a', 'h', 7, 7));
  EXPECT_EQ(mask_files_abcd | mask_files_efgh, ~0ull);
  EXPECT_EQ(mask_files_abc, Area('a', 'c', 1, 8));
  EXPECT_EQ(mask_files_fgh, Area('f', 'h', 1, 8));
  EXPECT_EQ(mask_files_b_to_g, Area('b', 'g', 1, 8));
  // The corners fix which colour is which. The count and the exclusive or below would also hold
  // with the two sets exchanged.
  EXPECT_TRUE(dark_squares & SquareBit(A1));
  EXPECT_TRUE(light_squares & SquareBit(H1));
  EXPECT_TRUE(dark_squares & SquareBit(H8));
  EXPECT_EQ(PopCount(dark_squares), 32);
  EXPECT_EQ(dark_squares ^ light_squares, ~0ull);
  const struct {
    Bitboard mask;
    const char* squares;
  } sets[] = {
      {mask_a7_h7, "a7 h7"},       {mask_a2_h2, "a2 h2"},
      {mask_b7_to_g7, "b7 c7 d7 e7 f7 g7"}, {mask_b2_to_g2, "b2 c2 d2 e2 f2 g2"},
      {mask_b7_a8_c8, "b7 a8 c8"}, {mask_a1_c1_b2, "a1 c1 b2"},
      {mask_g7_f8_h8, "g7 f8 h8"}, {mask_f1_h1_g2, "f1 h1 g2"},
      {mask_b6_c6, "b6 c6"},       {mask_a6_b6, "a6 b6"},
      {mask_f6_g6, "f6 g6"},       {mask_g6_h6, "g6 h6"},
      {mask_a3_b3, "a3 b3"},       {mask_b3_c3, "b3 c3"},
      {mask_f3_g3, "f3 g3"},       {mask_g3_h3, "g3 h3"},
      {mask_e3_d4_f4, "e3 d4 f4"}, {mask_d5_f5_e6, "d5 f5 e6"},
  };
  for (const auto& s : sets) EXPECT_EQ(s.mask, SquaresOf(s.squares)) << s.squares;
}

TEST(EvalMasks, ByteTables) {
  EXPECT_EQ(FileByte(SquaresOf("a2 c7 h4")), Files("ach"));
  EXPECT_EQ(pop_cnt_8bit[Files("abgh")], 4);
  EXPECT_EQ(first_one_8bit[Files("cf")], 2);
  EXPECT_EQ(last_one_8bit[Files("cf")], 5);
  // An empty byte gives 8, one past the last file, so it cannot be mistaken for a real file
  // number.
  EXPECT_EQ(first_one_8bit[0], 8);
  EXPECT_EQ(last_one_8bit[0], 8);
  // The value is not the number of adjacent pairs: a and b alone give 1, but with g and h added it
  // is 7. Files without a neighbour give 0.
  EXPECT_EQ(connected_pair_8bit[Files("abgh")], 7);
  EXPECT_EQ(connected_pair_8bit[Files("ab")], 1);
  EXPECT_EQ(connected_pair_8bit[Files("ace")], 0);
  EXPECT_EQ(connected_pair_8bit[Files("bcdh")], 3);
  // The largest run of empty files between two occupied ones counts. For a, d and h the runs are 2
  // and 3, so the result is 3; a single file has no gap.
  EXPECT_EQ(file_gap_8bit[Files("ah")], 6);
  EXPECT_EQ(file_gap_8bit[Files("adh")], 3);
  EXPECT_EQ(file_gap_8bit[Files("d")], 0);
  EXPECT_EQ(file_gap_8bit[Files("cd")], 0);
  EXPECT_EQ(file_gap_8bit[0], 0);
}

TEST(EvalMasks, PasserTables) {
  // The first index holds the files of the passers, the second those of the pawns they are
  // measured against. Passers outside on both wings add up, so a and h against d and e give 2.
  EXPECT_EQ(passer_beyond_pawns[Files("a")][Files("ae")], 1);
  EXPECT_EQ(passer_beyond_pawns[Files("d")][Files("cd")], 0);
  EXPECT_EQ(passer_beyond_pawns[Files("ah")][Files("de")], 2);
  EXPECT_EQ(passer_beyond_pawns[Files("h")][Files("ef")], 1);
  // With no other pawn the left test holds below file h, the right never.
  EXPECT_EQ(passer_beyond_pawns[Files("c")][0], 1);
  EXPECT_EQ(passer_beyond_pawns[Files("h")][0], 0);
  EXPECT_EQ(passer_beyond_pawns[0][Files("abc")], 0);
  EXPECT_EQ(passer_near_pawns[Files("d")][Files("de")], 2);
  EXPECT_EQ(passer_near_pawns[Files("a")][Files("ah")], 1);
  EXPECT_EQ(passer_near_pawns[0][Files("ah")], 0);
}

}  // namespace
