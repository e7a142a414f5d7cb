// The evaluation's term routines one by one: passed pawns and races,
// material, development and king safety, and the piece terms.
#include <gtest/gtest.h>

#include "tests/eval_test_util.h"

namespace {

// The position prepared and its pawn entry filled, as Evaluate has it when it
// reaches the later terms.
void Prepare(const std::string& fen, int program_side = -1) {
  PrepareEvalPosition(fen, program_side);
  root_tree->all_pawns = root_tree->pos.w_pawn | root_tree->pos.b_pawn;
  EvaluatePawns(root_tree);
  root_tree->eval_endgame = root_tree->pos.white_pieces < 15 || root_tree->pos.black_pieces < 15;
  root_tree->white_king_area = root_tree->pos.white_king;
  root_tree->black_king_area = root_tree->pos.black_king;
  root_tree->white_safety = root_tree->black_safety = 0;
}

int Passed(const std::string& fen) {
  Prepare(fen);
  return EvaluatePassedPawns(root_tree);
}

int Races(const std::string& fen, int side) {
  Prepare(fen);
  return EvaluatePassedPawnRaces(root_tree, side);
}

TEST(EvalPassedPawns, KingSupportBlockadeAndPairs) {
  EXPECT_EQ(Passed("4k3/8/3KP3/8/8/8/8/8 w - -"), 60);
  EXPECT_EQ(Passed("8/5K2/4P3/8/8/8/8/k7 w - -"), 60);
  EXPECT_EQ(Passed("8/8/4P3/3K4/8/8/8/k7 w - -"), 0);
  EXPECT_EQ(Passed("4k3/8/4n3/4P3/8/8/8/4K3 w - -"), -32);
  // Black's blockaded passer counts for White.
  EXPECT_EQ(Passed("4k3/8/8/8/4p3/4N3/8/4K3 w - -"), 32);
  // d6 and e6 against a lone rook, the Black king outside both squares.
  EXPECT_EQ(Passed("8/8/3PP3/8/8/8/8/k3K2r w - -"), 18 + 25 + 100 + 300);
  // The king inside one square with White to move: no 300.
  EXPECT_EQ(Passed("2k5/8/3PP3/8/8/8/8/4K2r w - -"), 18 + 25 + 100);
  // f5 g5 h5: two pairs (g-h and f-g), 12 each.
  EXPECT_EQ(Passed("4k3/8/8/5PPP/8/8/8/4K3 w - -"), 24);
}

TEST(EvalPassedPawns, RookAndPawnAgainstRook) {
  // The defending king in front of the pawn holds: the 12 of king support
  // is dropped.
  EXPECT_EQ(Passed("4k3/8/8/3KP3/8/8/8/r6R w - -"), 0);
  EXPECT_EQ(Passed("k7/8/8/3KP3/8/8/8/r6R w - -"), 12);
  // The attacking king behind its pawn holds too.
  EXPECT_EQ(Passed("k7/8/8/4P3/3K4/8/8/r6R w - -"), 0);
}

TEST(EvalPassedPawns, KingAndPawnWins) {
  // King two ranks above the pawn and nearer to it.
  EXPECT_EQ(Races("8/8/4K3/8/4P3/8/8/k7 w - -", 1), 600);
  EXPECT_EQ(Races("8/8/4K3/8/4P3/8/8/k7 w - -", 0), 600);
  // a-pawn: the king on b7 is nearer to a8.
  EXPECT_EQ(Races("8/1K6/8/8/8/P7/8/7k w - -", 1), 600);
  // Black's mirror.
  EXPECT_EQ(Races("K7/8/8/4p3/8/4k3/8/8 b - -", 0), -600);
}

TEST(EvalPassedPawns, Runners) {
  // One runner three moves from queening: 620 whoever moves.
  EXPECT_EQ(Races("8/8/8/4P3/8/8/8/k1K5 w - -", 1), 620);
  EXPECT_EQ(Races("8/8/8/4P3/8/8/8/k1K5 w - -", 0), 620);
  // Both five moves away. White to move queens first and checks on the
  // b-file; with Black to move neither queening test holds.
  EXPECT_EQ(Races("K7/8/6p1/8/8/1P6/8/1k6 w - -", 1), 600);
  EXPECT_EQ(Races("K7/8/6p1/8/8/1P6/8/1k6 w - -", 0), 0);
  // Black to move queens first and checks on the g-file: -610.
  EXPECT_EQ(Races("6K1/8/6p1/8/8/1P6/8/1k6 b - -", 0), -610);
  // A rook pawn with its own king in front is no runner.
  EXPECT_EQ(Races("7K/8/8/7P/8/8/8/k7 w - -", 1), 0);
}

TEST(EvalPassedPawns, Opposition) {
  EXPECT_EQ(HasOpposition(E1, E3, 0), 1);
  EXPECT_EQ(HasOpposition(E1, E4, 0), 0);
  EXPECT_EQ(HasOpposition(E1, E4, 1), 1);
  EXPECT_EQ(HasOpposition(E1, F3, 0), 0);
  EXPECT_EQ(HasOpposition(E1, F3, 1), 1);
  EXPECT_EQ(HasOpposition(E4, A5, 0), 1);  // adjacent ranks
}

int Imbalance(const std::string& fen) {
  Prepare(fen);
  return EvaluateMaterialImbalance(root_tree);
}

int Chances(const std::string& fen) {
  Prepare(fen);
  return EvaluateWinningChances(root_tree);
}

TEST(EvalMaterial, Imbalance) {
  // Rook and bishop against rook, no White pawns against Black pawns.
  EXPECT_EQ(Imbalance("4k3/p7/8/8/8/8/8/RB2K2r w - -"), 0);
  EXPECT_EQ(Imbalance("4k3/p7/8/8/8/8/P7/RB2K2r w - -"), 420);
  // Two minors against a rook: majors differ by 1, minors by 2.
  EXPECT_EQ(Imbalance("4k2r/8/8/8/8/8/8/BN2K3 w - -"), 220);
  EXPECT_EQ(Imbalance("4k2r/8/8/8/8/8/8/B3K3 w - -"), -200);
  // A queen against two rooks.
  EXPECT_EQ(Imbalance("r3k2r/8/8/8/8/8/8/3QK3 w - -"), 20);
  EXPECT_EQ(Imbalance("3qk3/8/8/8/8/8/8/R3K2R w - -"), -20);
}

TEST(EvalMaterial, WinningChances) {
  EXPECT_EQ(Chances("4k3/8/8/8/8/8/7P/2B1K3 w - -"), 0);   // right bishop
  EXPECT_EQ(Chances("7k/8/8/8/8/8/7P/1B2K3 w - -"), 1);    // wrong bishop, king in the corner
  // Wrong bishop but the White king is near: on to the next tests, where a
  // bare Black king cannot win.
  EXPECT_EQ(Chances("7k/6K1/8/8/8/8/7P/1B6 w - -"), -2);
  EXPECT_EQ(Chances("4k3/8/8/8/8/8/8/1NN1K3 w - -"), 1);   // two knights
  EXPECT_EQ(Chances("4k3/p7/8/8/8/8/8/1N2K3 w - -"), -1);  // a knight cannot win
  EXPECT_EQ(Chances("4k3/8/8/8/8/8/P7/4K1n1 w - -"), -2);
  EXPECT_EQ(Chances("4k3/8/8/8/8/8/P7/4K2R w - -"), 0);    // a rook
}

TEST(EvalMaterial, MateDriveCorners) {
  Prepare("7k/8/8/8/8/8/8/KBN5 w - -");
  EXPECT_EQ(EvaluateMateDrive(root_tree), 30);
  Prepare("8/8/8/8/8/8/8/KBN4k w - -");
  EXPECT_EQ(EvaluateMateDrive(root_tree), 100);
  Prepare("7k/8/8/8/8/8/8/K1BN4 w - -");  // dark bishop: h8 is its corner
  EXPECT_EQ(EvaluateMateDrive(root_tree), 100);
  Prepare("kbn5/8/8/8/8/8/8/7K b - -");
  EXPECT_EQ(EvaluateMateDrive(root_tree), -30);
}

TEST(EvalKing, SafetyIndices) {
  // Castled kings behind full shelters: both indices 0, the score is t.
  Prepare("r4rk1/pppq1ppp/8/3pp3/3PP3/8/PPPQ1PPP/R4RK1 w - -");
  root_tree->ply_state[1].w_castle = root_tree->ply_state[1].b_castle = -4;
  EXPECT_EQ(EvaluateKingSafety(root_tree, 1), 0);
  EXPECT_EQ(root_tree->white_safety, 0);
  EXPECT_EQ(root_tree->black_safety, 0);
  // King on e1 with both rights, no d- or e-pawns: 3 + 2 + 4.
  Prepare("r2qk2r/ppp2ppp/8/8/8/8/PPP2PPP/R2QK2R w KQkq -");
  EvaluateKingSafety(root_tree, 1);
  EXPECT_EQ(root_tree->white_safety, 9);
  // Without the Black queen White's index is halved.
  Prepare("r3k2r/ppp2ppp/8/8/8/8/PPP2PPP/R2QK2R w KQkq -");
  EvaluateKingSafety(root_tree, 1);
  EXPECT_EQ(root_tree->white_safety, 4);
  EXPECT_EQ(root_tree->black_safety, 9);
  // Corner kings without rights stand for the b- and g-files.
  Prepare("k7/ppp5/8/8/8/8/5PPP/7K w - -");
  EvaluateKingSafety(root_tree, 1);
  EXPECT_EQ(root_tree->white_king_area, G1);
  EXPECT_EQ(root_tree->black_king_area, B8);
}

TEST(EvalKing, TrojanCheck) {
  const int saved = trojan_check;
  trojan_check = 1;
  Prepare("r2q1rk1/ppppppp1/8/8/8/8/PPPPPPP1/R2Q1RK1 w - -", 1);
  root_tree->ply_state[1].w_castle = root_tree->ply_state[1].b_castle = -4;
  const int with = EvaluateKingSafety(root_tree, 1);
  trojan_check = 0;
  EXPECT_EQ(with - EvaluateKingSafety(root_tree, 1), -600);
  trojan_check = saved;
}

TEST(EvalKing, Development) {
  // The king stepped off e1 in the searched line: rights at the root, none
  // at the node.
  Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w - -", 1);
  root_tree->ply_state[1].w_castle = 3;
  root_tree->ply_state[2].w_castle = 0;
  EXPECT_EQ(EvaluateDevelopmentWhite(root_tree, 2), -80);
  root_wtm = 0;
  EXPECT_EQ(EvaluateDevelopmentWhite(root_tree, 2), -40);
  // Rights kept but the queen gone from d1: -12 and -24 for not castled.
  Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq -", 1);
  EXPECT_EQ(EvaluateDevelopmentWhite(root_tree, 1), -36);
  EXPECT_EQ(EvaluateDevelopmentBlack(root_tree, 1), 24);
  // A blocked e2 pawn: -12 once.
  Prepare("rnbqkbnr/pppppppp/8/8/8/4B3/PPPPPPPP/RN1QK1NR w - -", 1);
  EXPECT_EQ(EvaluateDevelopmentWhite(root_tree, 1), -12);
}

int Pieces(const std::string& fen, int* white_tropism = nullptr) {
  Prepare(fen);
  int tw, tb;
  const int s = EvaluatePieces(root_tree, &tw, &tb);
  if (white_tropism) *white_tropism = tw;
  return s;
}

TEST(EvalPieces, KnightOutposts) {
  // e6, defended from d5 and f5, no minor against it: 12 + 12 + 12 (the
  // e7 pawn) + 6 square value.
  EXPECT_EQ(Pieces("4k3/4p3/4N3/3P1P2/8/8/8/4K3 w - -"), 42);
  // One defender against a side with a knight: 12 + 6 + 12 + 6, and the
  // Black knight on g7 is -15.
  EXPECT_EQ(Pieces("4k3/4p1n1/4N3/3P4/8/8/8/4K3 w - -"), 36 + 15);
}

TEST(EvalPieces, RooksBishopsQueens) {
  int tw;
  // An open file beside the enemy king's: 24, file tropism 3.
  EXPECT_EQ(Pieces("6k1/8/8/8/8/8/8/5RK1 w - -", &tw), 2 + 24);
  EXPECT_EQ(tw, 3);
  // Two bishops: 30 on top of their squares and mobility.
  const int pair = Pieces("4k3/8/8/8/8/8/8/2B1KB2 w - -");
  EXPECT_EQ(pair, -8 + 7 - 8 + 7 + 30);
  // One bishop in an ending with four own pawns on its colour: -8.
  EXPECT_EQ(Pieces("4k3/8/8/8/8/P1P5/1P1P4/2B1K3 w - -"), -8 + 2 - 8);
  // A queen on the far wing from the enemy king, five pawns: tropism -8.
  Pieces("6k1/8/8/8/8/8/Q1PPPPP1/4K3 w - -", &tw);
  EXPECT_EQ(tw, -8);
  Pieces("6k1/8/8/8/8/8/Q1PPPP2/4K3 w - -", &tw);
  EXPECT_EQ(tw, 0);
}

}  // namespace
