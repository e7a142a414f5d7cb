// Square tables, score curves, the game-phase flags and the per-search
// scaling, against the values written out by hand.
#include <gtest/gtest.h>

#include "tests/eval_test_util.h"
#include "tests/test_util.h"

namespace {

// Rows as printed, rank 8 first, back to a1-first order.
void ExpectRows(const int8_t* table, const int (&rows)[64], const char* name) {
  // The printed rows start at rank 8 while the table starts at a1, so square 0 is compared with
  // entry 56 and square 63 with entry 7.
  for (int s = 0; s < 64; s++)
    EXPECT_EQ(table[s], rows[(7 - Rank(s)) * 8 + File(s)]) << name << " square " << s;
}

// The settings are saved on construction and put back by the destructor, so they are restored even
// when an assertion leaves the test early. Tables already computed from changed settings are not
// rebuilt by this.
struct SettingsGuard {
  int a = asymmetry, k = kscale, b = bscale, pp = ppscale, p = pscale, t = tropism;
  ~SettingsGuard() {
    asymmetry = a;
    kscale = k;
    bscale = b;
    ppscale = pp;
    pscale = p;
    tropism = t;
  }
};

TEST(EvalTables, BlackTablesAreWhiteTurnedOver) {
  const SquareValues* tables[] = {&knight_outpost, &knight_pst,        &bishop_pst,
                                  &rook_pst,       &queen_pst,         &king_pst_both,
                                  &king_pst_kingside, &king_pst_queenside, &king_safety_base};
  // Exclusive or with 56 turns the rank over and keeps the file: e3 is 20, and 20 ^ 56 is 44,
  // which is e6. Index 1 is White's table and 0 Black's.
  for (const SquareValues* t : tables)
    for (int s = 0; s < 64; s++) EXPECT_EQ((*t)[0][s], (*t)[1][s ^ 56]);
  EXPECT_EQ(knight_outpost[1][E6], 12);
  EXPECT_EQ(knight_outpost[0][E3], 12);
  EXPECT_EQ(knight_pst[1][A8], -25);
  EXPECT_EQ(bishop_pst[1][D1], -4);
  EXPECT_EQ(rook_pst[1][A2], -10);
  EXPECT_EQ(queen_pst[1][B3], -10);
  EXPECT_EQ(king_pst_kingside[1][A1], -90);
  EXPECT_EQ(king_pst_queenside[1][H8], -90);
  EXPECT_EQ(king_pst_both[1][D5], 30);
  EXPECT_EQ(king_safety_base[1][G1], 0);
  EXPECT_EQ(king_safety_base[1][E1], 3);
  EXPECT_EQ(king_safety_base[0][G8], 0);
  EXPECT_EQ(king_safety_base[0][A1], 8);
}

TEST(EvalTables, PawnSquareValuesByPhase) {
  static const int early[64] = {
      0,  0,  0,  0,  0,  0,  0,  0,  15, 18, 26, 29, 29, 26, 18, 15,
      14, 17, 24, 27, 27, 24, 17, 14, 3,  6,  12, 15, 15, 12, 6,  3,
      2,  5,  10, 13, 13, 10, 5,  2,  1,  4,  8,  11, 11, 8,  4,  1,
      0,  3,  6,  -7, -7, 6,  3,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  static const int late[64] = {
      0,  0,  0,  0,  0,  0,  0,  0,  25, 28, 31, 34, 34, 31, 28, 25,
      22, 25, 28, 31, 31, 28, 25, 22, 9,  12, 15, 18, 18, 15, 12, 9,
      6,  9,  12, 15, 15, 12, 9,  6,  3,  6,  9,  12, 12, 9,  6,  3,
      0,  3,  6,  -7, -7, 6,  3,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  // The pawn table is filled for the phase of the prepared position, so the phase flag is checked
  // before the values are.
  PrepareEvalPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(middle_game, 1);
  ExpectRows(pawn_pst[1], early, "early");
  for (int s = 0; s < 64; s++) EXPECT_EQ(pawn_pst[0][s], pawn_pst[1][s ^ 56]);
  EXPECT_EQ(pawn_pst[0][D7], -7);
  EXPECT_EQ(pawn_pst[0][E3], 27);
  // With only kings and pawns left the end game is detected, and the same table is overwritten
  // with the later values.
  PrepareEvalPosition("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -");
  EXPECT_EQ(end_game, 1);
  ExpectRows(pawn_pst[1], late, "end game");
}

TEST(EvalTables, KingSafetyScoresFollowTheProgramsSide) {
  SettingsGuard guard;
  PrepareEvalPosition("4k3/8/8/8/8/8/8/4K3 w - -", 1);
  // The program's own king gets the full scores and the opponent's king gets this lower curve:
  // entry 2 is 11 where the full one has 15. When the program changes sides, so do the two tables.
  const int black_start[8] = {0, 3, 11, 17, 26, 30, 38, 51};
  for (int i = 0; i < 64; i++) EXPECT_EQ(white_king_safety_scores[i], king_safety_scores[i]);
  for (int i = 0; i < 8; i++) EXPECT_EQ(black_king_safety_scores[i], black_start[i]);
  EXPECT_EQ(black_king_safety_scores[63], 89);
  EXPECT_EQ(king_safety_scores[22], 124);
  EXPECT_EQ(king_safety_scores[23], 127);
  PrepareEvalPosition("4k3/8/8/8/8/8/8/4K3 w - -", 0);
  for (int i = 0; i < 64; i++) EXPECT_EQ(black_king_safety_scores[i], king_safety_scores[i]);
  for (int i = 0; i < 8; i++) EXPECT_EQ(white_king_safety_scores[i], black_start[i]);
  kscale = 50;
  PrepareEvalPosition("4k3/8/8/8/8/8/8/4K3 w - -", 1);
  EXPECT_EQ(white_king_safety_scores[2], 7);  // 15 x 50 / 100, truncated
  EXPECT_EQ(black_king_safety_scores[2], 5);  // (15 - 4) x 50 / 100
}

TEST(EvalTables, TropismAndBlockedPawnCurves) {
  SettingsGuard guard;
  const int low[14] = {-25, -25, -20, -20, -15, -15, -10, -5, 0, 2, 5, 10, 12, 16};
  for (int i = 0; i < 14; i++) EXPECT_EQ(tropism_base[i], low[i]);
  EXPECT_EQ(tropism_base[6 + 8], 20);
  EXPECT_EQ(tropism_base[7 + 8], 25);
  EXPECT_EQ(tropism_base[27 + 8], 125);
  // The curve has reached its ceiling by index 35, and the last entry still holds the same 125.
  EXPECT_EQ(tropism_base[127], 125);
  EXPECT_EQ(tropism_scale[0], 16);
  EXPECT_EQ(tropism_scale[23], 26);
  EXPECT_EQ(tropism_scale[24], 27);
  EXPECT_EQ(tropism_scale[63], 27);
  tropism = 0;
  PrepareEvalPosition("4k3/8/8/8/8/8/8/4K3 w - -");
  for (int i = 0; i < 128; i++) EXPECT_EQ(tropism_scores[i], 0);
  tropism = 200;
  bscale = 50;
  PrepareEvalPosition("4k3/8/8/8/8/8/8/4K3 w - -");
  // Only the tropism setting acts here: -25 doubled is -50, although bscale is 50.
  EXPECT_EQ(tropism_scores[0], -50);
  EXPECT_EQ(tropism_scores[9], 4);
  EXPECT_EQ(blocked_pawn_scores[2], 3);
  // At scale 100 this entry would be 96, so 50 gives 48 and the 1000 used below gives 960, which
  // is far beyond what an 8-bit entry can hold.
  EXPECT_EQ(blocked_pawn_scores[8], 48);
  // A large scale must not wrap the table.
  bscale = 1000;
  PrepareEvalPosition("4k3/8/8/8/8/8/8/4K3 w - -");
  EXPECT_EQ(blocked_pawn_scores[8], 960);
}

// Runs DetectGamePhase on a prepared position and returns what it printed.
std::string DetectPhase(const std::string& fen, int moves, int open, int middle, int end) {
  LoadFen(fen);
  // The phase is judged from ply 1, while loading fills ply 0, so the state has to be copied
  // across first.
  root_tree->ply_state[1] = root_tree->ply_state[0];
  move_number = moves;
  // The old flags are an input too: a phase that is already set is not announced again.
  opening = open;
  middle_game = middle;
  end_game = end;
  // Capturing begins after the position is loaded, so only the output of the detection is
  // returned.
  testing::internal::CaptureStdout();
  DetectGamePhase();
  return testing::internal::GetCapturedStdout();
}

TEST(EvalTables, GamePhase) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  // Move 25 is the last that can still be opening. One move later the phase changes, even with
  // every man at home and all castling rights intact.
  EXPECT_EQ(DetectPhase(start, 25, 1, 0, 0), "");
  EXPECT_EQ(opening, 1);
  EXPECT_EQ(DetectPhase(start, 26, 1, 0, 0), "middle-game phase\n");
  EXPECT_EQ(opening, 0);
  EXPECT_EQ(middle_game, 1);
  // Castled kings (status -4) count as no rights.
  LoadFen(start);
  // DetectPhase is not used here, because the castling status must be changed between the copy and
  // the detection. At move 10 the move number cannot be what ends the opening.
  root_tree->ply_state[1] = root_tree->ply_state[0];
  root_tree->ply_state[1].w_castle = -4;
  root_tree->ply_state[1].b_castle = -4;
  move_number = 10;
  opening = 1;
  middle_game = end_game = 0;
  testing::internal::CaptureStdout();
  DetectGamePhase();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "middle-game phase\n");
  // 14 units against 15: no end game; 14 each: end game, printed once.
  EXPECT_EQ(DetectPhase("qnb1k3/pppppppp/8/8/8/8/PPPPPPPP/R2QK3 w - -", 30, 0, 1, 0), "");
  EXPECT_EQ(end_game, 0);
  EXPECT_EQ(middle_game, 1);
  // A queen of 9 and a rook of 5 make 14 for each side. Before, Black had queen, knight and
  // bishop, 9 + 3 + 3 = 15, which was one too many. The pawns are not in these sums.
  EXPECT_EQ(DetectPhase("r2qk3/pppppppp/8/8/8/8/PPPPPPPP/R2QK3 w - -", 30, 0, 1, 0),
            "end-game phase\n");
  EXPECT_EQ(end_game, 1);
  EXPECT_EQ(opening + middle_game, 0);
  EXPECT_EQ(DetectPhase("r2qk3/pppppppp/8/8/8/8/PPPPPPPP/R2QK3 w - -", 30, 0, 0, 1), "");
  // Straight from the opening to the end game: one line only.
  EXPECT_EQ(DetectPhase("rn2k3/pppppppp/8/8/8/8/PPPPPPPP/RN2K3 w - -", 30, 1, 0, 0),
            "end-game phase\n");
  // Rook and knight make 8 a side, so the middle game is passed over and its flag is never left
  // set.
  EXPECT_EQ(end_game, 1);
  EXPECT_EQ(opening + middle_game, 0);
  // The move number is global, so it is put back for the tests that run afterwards.
  move_number = 1;
}

TEST(EvalTables, ClearingIsReportedOnlyOnChangeAndOutsideTests) {
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  opening = 0;
  middle_game = 1;
  end_game = 0;
  test_mode = 0;
  testing::internal::CaptureStdout();
  // Three calls give two messages, because the second repeats the side of the first and stays
  // silent.
  PrepareEvaluation(root_tree, 1);
  PrepareEvaluation(root_tree, 1);  // the same set-up: nothing
  PrepareEvaluation(root_tree, 0);  // the other side
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string("              clearing hash tables\n") +
                     "              clearing hash tables\n");
  test_mode = 1;
  testing::internal::CaptureStdout();
  // The side changes from 0 to 1 again, which would be announced outside test mode, so the silence
  // comes from test_mode alone.
  PrepareEvaluation(root_tree, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
