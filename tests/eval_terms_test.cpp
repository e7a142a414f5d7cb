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

// The pawn hash keeps 32 bits of a key: the entry of another structure with
// the same bits can name passed files where the side has no pawn (a search
// from 1. e4 e6 met one within seconds). Whether it comes from the table or
// is the tree's copy of the last entry, those files count for nothing.
TEST(EvalPassedPawns, EntryOfAnotherStructureNamesEmptyFiles) {
  const char* const fens[] = {"4k3/8/3KP3/8/8/8/8/8 w - -", "8/8/3PP3/8/8/8/8/k3K2r w - -",
                              "8/8/8/8/3p4/8/8/K6k b - -", "4k3/8/8/5PPP/8/8/8/4K3 w - -",
                              "r3k3/8/8/5PPP/8/8/8/R3K3 b - -"};
  enum Path { kTable, kTreeCopy };
  for (const char* fen : fens) {
    for (const Path path : {kTable, kTreeCopy}) {
      PrepareEvalPosition(fen);
      const int honest = EvaluatePrepared();
      const PawnHashEntry own = root_tree->pawn_entry;
      ASSERT_EQ(own.key, root_tree->pos.pawn_hash_key) << fen;
      // Every pawn of these positions is passed: the other structure's bytes
      // name all eight files for both sides.
      PawnHashEntry other = own;
      other.white_passed = other.black_passed = 0xff;
      if (path == kTable) {
        pawn_hash_table[own.key & pawn_hash_mask] = other;
        root_tree->pawn_entry = PawnHashEntry{};
        root_tree->pawn_entry.key = ~own.key;
      } else {
        root_tree->pawn_entry = other;
      }
      EXPECT_EQ(EvaluatePrepared(), honest) << fen << " path " << path;
      EXPECT_EQ(root_tree->pawn_entry.white_passed, own.white_passed) << fen << " path " << path;
      EXPECT_EQ(root_tree->pawn_entry.black_passed, own.black_passed) << fen << " path " << path;
    }
  }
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
  // The king that stops the rook pawns only makes a dead draw against a bare
  // king: with pawns of its own the defender may still win. Black's a-pawn
  // is caught, White is two pawns up: only Black cannot win.
  EXPECT_EQ(Chances("6k1/p7/8/3P4/8/8/PP6/6K1 w - -"), -2);
  EXPECT_GT(EvaluateFen("6k1/p7/8/3P4/8/8/PP6/6K1 w - -"), 100);
  EXPECT_EQ(Chances("6k1/8/8/8/8/8/p7/6K1 w - -"), 1);     // bare White king
  // White's h-pawn against a king in the corner and a Black pawn.
  EXPECT_EQ(Chances("7k/8/8/8/p7/8/7P/2K5 w - -"), -1);
  EXPECT_EQ(Chances("7k/8/8/8/8/8/7P/2K5 w - -"), 1);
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

TEST(EvalKing, DevelopmentCastlingToTheWeakerWing) {
  // Kingside shelter f2 g3 h2 (defects 2), queenside a2 b2 c2 (0): the
  // difference 2 reads entry 4 of the king's table, 36 for the program's
  // own king and 36 - 36 x 30 / 100 = 26 for the opponent's.
  const char* kingside_weak = "4k3/ppp2ppp/8/8/8/6P1/PPP2P1P/3Q1RK1 w - -";
  const char* castled_long = "4k3/ppp2ppp/8/8/8/6P1/PPP2P1P/2KR4 w - -";
  const char* black_weak = "3q1rk1/ppp2p1p/6p1/8/8/8/PPP2PPP/4K3 b - -";
  const struct {
    const char* fen;
    int program_side, root_status, node_status;
    bool black;
    int expected;
    const char* why;
  } cases[] = {
      {kingside_weak, 1, 3, -4, false, -36, "castled short in the line, own king"},
      {kingside_weak, 0, 3, -4, false, -26, "castled short in the line, opponent's king"},
      {kingside_weak, 1, 3, 1, false, -36 - 24, "only short castling left, not castled yet"},
      {kingside_weak, 1, 3, 2, false, -24, "only long castling left: the better wing"},
      {kingside_weak, 1, 3, 3, false, -24, "both rights: no wing chosen"},
      {kingside_weak, 1, 1, -4, false, 0, "root without both rights: no wing term"},
      {kingside_weak, 1, 3, 0, false, -40, "rights lost, no Black queen: 5 x 1 x 8"},
      {castled_long, 1, 3, -4, false, 0, "castled to the sounder wing"},
      {black_weak, 1, 3, -4, true, 26, "Black castled short, program plays White"},
      {black_weak, 0, 3, -4, true, 36, "Black castled short, program plays Black"},
  };
  for (const auto& c : cases) {
    Prepare(c.fen, c.program_side);
    PlyState& root = root_tree->ply_state[1];
    PlyState& node = root_tree->ply_state[2];
    node = root;
    (c.black ? root.b_castle : root.w_castle) = static_cast<int8_t>(c.root_status);
    (c.black ? node.b_castle : node.w_castle) = static_cast<int8_t>(c.node_status);
    const int d = c.black ? EvaluateDevelopmentBlack(root_tree, 2) : EvaluateDevelopmentWhite(root_tree, 2);
    EXPECT_EQ(d, c.expected) << c.why;
  }
}

TEST(EvalKing, MissingFianchettoPawnWithAnEnemyManInFront) {
  // Castled kings (no rights), king_safety_base 0 on g1, g8, b1 and b8. The
  // shelter with a pawn on the third rank of the g- or b-file counts 2; 3
  // more when the second-rank pawn is gone, an enemy pawn or bishop stands in
  // front and the enemy has a queen. Without a Black queen White's index is
  // halved.
  const struct {
    const char* fen;
    int white_safety, black_safety;
    const char* why;
  } cases[] = {
      {"3q2k1/5ppp/8/8/8/5bP1/5P1P/3Q2K1 w - -", 5, 0, "Black bishop on f3"},
      {"3q2k1/6pp/8/8/8/5pP1/5P1P/3Q2K1 w - -", 5, 0, "Black pawn on f3"},
      {"3q2k1/5ppp/8/8/4b3/6P1/5P1P/3Q2K1 w - -", 2, 0, "bishop not on f3"},
      {"6k1/5ppp/8/8/8/5bP1/5P1P/3Q2K1 w - -", 1, 0, "no Black queen: no 3, and halved"},
      {"3q2k1/5ppp/8/8/8/5b2/5PPP/3Q2K1 w - -", 0, 0, "the g2 pawn is there"},
      {"3q2k1/5p1p/5Bp1/8/8/8/5PPP/3Q2K1 w - -", 0, 5, "White bishop on f6"},
      {"1k1q4/ppp5/8/8/8/1Pb5/P1P5/1K1Q4 w - -", 5, 0, "queenside: Black bishop on c3"},
  };
  for (const auto& c : cases) {
    Prepare(c.fen);
    EvaluateKingSafety(root_tree, 1);
    EXPECT_EQ(root_tree->white_safety, c.white_safety) << c.why;
    EXPECT_EQ(root_tree->black_safety, c.black_safety) << c.why;
  }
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

TEST(EvalPieces, RooksBehindPassersAndOnTheSeventh) {
  int tw;
  const struct {
    const char* fen;
    int score;
    const char* why;
  } cases[] = {
      // Behind a passer: a White pawn above the rook on its file (file
      // distance 7, no file tropism), square values 0.
      {"7k/8/8/P7/8/8/8/R6K w - -", 16, "rook a1 behind its passer a5"},
      {"7k/8/n7/P7/8/8/8/R6K w - -", 8, "a Black man in front of the pawn; knight a6 is -8"},
      {"7k/8/8/P7/8/N7/8/R6K w - -", -8, "its own knight a3 cuts the file; knight a3 is -8"},
      {"R7/7k/8/8/p7/8/8/7K w - -", 5 + 16, "rook a8 behind Black's passer a4"},
      {"8/7k/8/8/p7/8/8/R6K w - -", 5, "rook a1 in front of Black's passer"},
      {"r6k/8/8/8/p7/8/8/7K w - -", -16, "Black rook a8 behind its own passer a4"},
      // The seventh rank: rook d7 is worth 4 and 24 on the open file.
      {"7k/3R4/8/8/8/8/8/K7 w - -", 4 + 24 + 30, "king on the eighth rank"},
      {"8/3R4/6k1/8/8/8/8/K7 w - -", 4 + 24, "king off the eighth, no pawn on the seventh"},
      {"8/p2R4/6k1/8/8/8/8/K7 w - -", 4 + 24 + 30, "a Black pawn on the seventh"},
      {"7k/3R4/8/P7/8/8/8/K7 w - -", 4 + 24 + 50, "a passer and nothing Black on b7-g7"},
      {"7k/3R1n2/8/P7/8/8/8/K7 w - -", 4 + 24 + 30, "a Black knight on f7 (worth 0 there)"},
      {"7k/2RR4/8/8/8/8/8/K7 w - -", (2 + 24 + 30 + 16) + (4 + 24 + 30 + 16), "doubled rooks"},
      {"7k/Q2R4/8/8/8/8/8/K7 w - -", (4 + 24 + 30 + 16) + 10, "rook and queen on the seventh"},
      {"k7/8/8/8/8/8/3r4/7K w - -", -(4 + 24 + 30), "Black rook on the second rank"},
  };
  for (const auto& c : cases) EXPECT_EQ(Pieces(c.fen, &tw), c.score) << c.fen << ": " << c.why;
  // Rook d7 is four squares from h8: rook tropism 1.
  Pieces("7k/3R4/8/8/8/8/8/K7 w - -", &tw);
  EXPECT_EQ(tw, 1);
}

TEST(EvalPieces, QueenForTheSaferKing) {
  // The queen gets 30 when the enemy king's index exceeds her own king's by
  // more than 4; each queen counts.
  const struct {
    const char* fen;
    int white_safety, black_safety, gain;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - -", 0, 5, 30},
      {"4k3/8/8/8/8/8/8/3QK3 w - -", 0, 4, 0},
      {"4k3/8/8/8/8/8/8/3QK3 w - -", 3, 8, 30},
      {"4k3/8/8/8/8/8/8/3QK3 w - -", 3, 7, 0},
      {"4k3/8/8/8/8/8/4Q3/3QK3 w - -", 0, 5, 60},
      {"3qk3/8/8/8/8/8/8/4K3 w - -", 5, 0, -30},
      {"3qk3/8/8/8/8/8/8/4K3 w - -", 4, 0, 0},
  };
  for (const auto& c : cases) {
    Prepare(c.fen);
    int tw, tb;
    const int base = EvaluatePieces(root_tree, &tw, &tb);
    root_tree->white_safety = c.white_safety;
    root_tree->black_safety = c.black_safety;
    EXPECT_EQ(EvaluatePieces(root_tree, &tw, &tb) - base, c.gain)
        << c.fen << " " << c.white_safety << "/" << c.black_safety;
  }
}

TEST(EvalPieces, FianchettoBishopBeforeItsKing) {
  // Only the fianchetto reads the side's own king area, so moving that area
  // off to the e-file leaves everything else alike.
  const char* base = "r2qk2r/pppppppp/8/8/8/6P1/PPPPPPBP/R2Q1RK1 w - -";
  const char* queenside = "r2qk2r/pppppppp/8/8/8/1P6/PBPPPPPP/2KR1Q1R w - -";
  const struct {
    const char* fen;
    bool black;
    const char* area;
    int gain;
    const char* why;
  } cases[] = {
      {base, false, "g1", 20, "bishop g2, pawn g3, area g1"},
      {base, false, "h1", 20, "area h1"},
      {base, false, "f2", 20, "area f2"},
      {base, false, "h3", 20, "area h3, next to g2"},
      {base, false, "g4", 0, "area two squares from g2"},
      {base, false, "e2", 0, "area on the e-file"},
      {"r2qk2r/pppppppp/8/8/8/6P1/PPPPPP1P/R2Q1BK1 w - -", false, "g1", 20, "bishop f1"},
      {"r2qk2r/pppppppp/8/8/8/6P1/PPPPPP1P/R2Q1RKB w - -", false, "g1", 20, "bishop h1"},
      {"r2qk2r/pppppppp/8/8/8/6P1/PPPPBP1P/R2Q1RK1 w - -", false, "g1", 0, "bishop e2"},
      {"r2qk2r/pppppppp/8/8/8/6P1/PPPPPPPP/R2Q1BK1 w - -", false, "g1", 0, "a pawn on g2"},
      {"r2qk2r/pppppppp/8/8/8/8/PPPPPPBP/R2Q1RK1 w - -", false, "g1", 0, "no pawn on g3"},
      {"r2qk2r/pppppppp/8/8/8/6P1/PPPPPPBP/R1BQ1RK1 w - -", false, "g1", 0, "two bishops"},
      {"3qk3/pppppppp/8/8/8/6P1/PPPPPPBP/R2Q1RK1 w - -", false, "g1", 0, "an ending"},
      {"r2q1rk1/ppppppbp/6p1/8/8/8/PPPPPPPP/R2QK2R w - -", true, "g8", -20, "Black's bishop g7"},
      {queenside, false, "c1", 20, "bishop b2, pawn b3, area c1"},
      {queenside, false, "a3", 20, "area a3"},
      {queenside, false, "d1", 0, "area on the d-file"},
  };
  for (const auto& c : cases) {
    Prepare(c.fen);
    int& area = c.black ? root_tree->black_king_area : root_tree->white_king_area;
    int tw, tb;
    area = c.black ? E8 : E1;
    const int off = EvaluatePieces(root_tree, &tw, &tb);
    area = SquareOf(c.area);
    EXPECT_EQ(EvaluatePieces(root_tree, &tw, &tb) - off, c.gain) << c.fen << ": " << c.why;
  }
}

}  // namespace
