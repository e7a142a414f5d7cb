// Evaluate as a whole: scores worked by hand from the terms, the lazy exit
// and its margin, the draw rules, the pawn hash, colour symmetry, and the
// faults mended against the original (table indices, wide scores, counters).
#include <gtest/gtest.h>

#include "tests/eval_test_util.h"
#include "tests/test_util.h"

namespace {

struct HandCase {
  const char* fen;
  int score;
  const char* why;
};

TEST(Evaluate, ScoresWorkedByHand) {
  const HandCase cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - -", 930, "900 material, drive 90 - 15 x 7 + 45"},
      {"4k3/8/8/8/8/8/8/3QK3 b - -", -930, "the same for Black to move"},
      {"4k3/8/8/8/8/8/8/R3K3 w - -", 530, "500 material, drive 30"},
      {"8/8/8/8/8/8/8/KN5k w - -", 0, "king and knight: dead draw"},
      {"8/8/8/8/8/8/8/KBN4k w - -", 820, "600 + 120 two minors more, light corner h1 100"},
      {"7k/8/8/8/8/8/8/KBN5 w - -", 750, "600 + 120, light table at h8 30"},
      {"8/8/8/8/8/8/8/KBN4k b - -", -820, "Black to move"},
      // 300 - 100 + 120 imbalance; pawns -14; the a-pawn outruns the king
      // (600); trapped bishop -175; king squares 0; bishop -15 square,
      // +2 mobility, -2 for its own pawn on its colour; tropism 3 -> 10.
      {"7k/7B/6p1/8/8/8/P7/K7 w - -", 826, "trapped bishop and a pawn race"},
      // 500; king squares (queenside table) 0; king g1 shuts in the rook
      // -40; open h-file +24; rook file tropism 3 -> 10.
      {"6k1/p7/8/8/8/8/P7/6KR w - -", 494, "king g1 with its rook on h1"},
      // The same with the king on e1: king square -40 + 70, no rook term.
      {"6k1/p7/8/8/8/8/P7/4K2R w - -", 564, "king e1: no rook term"},
      // 300 + 120; pawns -12 (the program keeps all eight); knight b1 -15.
      {"4k3/pppppppp/8/8/8/8/PPPPPPPP/1N2K3 w - -", 393, "knight against pawns"},
  };
  for (const HandCase& c : cases) EXPECT_EQ(EvaluateFen(c.fen), c.score) << c.fen << ": " << c.why;
}

TEST(Evaluate, DrawRulesUseTheDrawScore) {
  const int saved[2] = {draw_score[0], draw_score[1]};
  draw_score[0] = -7;
  draw_score[1] = 7;
  // Dead draw: the draw score of the side to move.
  EXPECT_EQ(EvaluateFen("8/8/8/8/8/8/8/KN5k w - -"), 7);
  EXPECT_EQ(EvaluateFen("8/8/8/8/8/8/8/KN5k b - -"), -7);
  // A knight against a pawn cannot win: the draw score of White to move,
  // turned round for Black.
  EXPECT_EQ(EvaluateFen("4k3/p7/8/8/8/8/8/1N2K3 w - -"), 7);
  EXPECT_EQ(EvaluateFen("4k3/p7/8/8/8/8/8/1N2K3 b - -"), -7);
  // Pawnless endings without bishop and knight get it as their drive.
  EXPECT_EQ(EvaluateFen("4k3/8/8/8/8/8/8/3QK3 w - -"), 900 + 7);
  draw_score[0] = saved[0];
  draw_score[1] = saved[1];
}

TEST(Evaluate, LazyExitAndItsMargin) {
  // Lazy score 888: 900 material, -12 for keeping all eight pawns.
  const std::string fen = "4k3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - -";
  PrepareEvalPosition(fen);
  lazy_eval_margin = 100;
  root_tree->evaluations = 0;
  EXPECT_EQ(Evaluate(root_tree, 1, 1, 600, 888 - 150), 888 - 150);
  EXPECT_EQ(Evaluate(root_tree, 1, 1, 888 + 100, 2000), 888 + 100);
  EXPECT_EQ(root_tree->evaluations, 0u);
  EXPECT_EQ(Evaluate(root_tree, 1, 1, 0, 888 - 99), 888);
  EXPECT_EQ(root_tree->evaluations, 1u);
  // Black to move sees -888.
  EXPECT_EQ(Evaluate(root_tree, 1, 0, -888 + 150, 2000), -888 + 150);
  // The margin grows to the largest swing between lazy and full score.
  PrepareEvalPosition("6k1/p7/8/8/8/8/P7/4K2R w - -");
  lazy_eval_margin = 60;
  EXPECT_EQ(EvaluatePrepared(), 564);
  EXPECT_EQ(lazy_eval_margin, 64);
  lazy_eval_margin = 100;
  EXPECT_EQ(EvaluatePrepared(), 564);
  EXPECT_EQ(lazy_eval_margin, 100);
}

TEST(Evaluate, PawnHashCountsAndReuse) {
  const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
  PrepareEvalPosition(fen);
  root_tree->pawn_probes = root_tree->pawn_hits = 0;
  const int first = EvaluatePrepared();
  EXPECT_EQ(root_tree->pawn_probes, 1u);
  EXPECT_EQ(root_tree->pawn_hits, 0u);
  // The tree's copy answers the same structure.
  EXPECT_EQ(EvaluatePrepared(), first);
  EXPECT_EQ(root_tree->pawn_hits, 1u);
  // With the tree's copy gone, the table answers and counts a hit too.
  root_tree->pawn_entry.key = 0;
  EXPECT_EQ(EvaluatePrepared(), first);
  EXPECT_EQ(root_tree->pawn_probes, 3u);
  EXPECT_EQ(root_tree->pawn_hits, 2u);
}

TEST(Evaluate, WithoutPawnHashTableEveryStructureIsScoredAfresh) {
  const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
  const int expected = EvaluateFen(fen);  // sets up the test's pawn table
  PawnHashEntry* const table = pawn_hash_table;
  const uint32_t mask = pawn_hash_mask;
  for (int absent_by_size : {0, 1}) {
    PrepareEvalPosition(fen);
    if (absent_by_size) pawn_hash_mask = 0;
    else pawn_hash_table = nullptr;
    root_tree->pawn_probes = root_tree->pawn_hits = 0;
    EXPECT_EQ(EvaluatePrepared(), expected);
    EXPECT_EQ(EvaluatePrepared(), expected);
    EXPECT_EQ(root_tree->pawn_probes, 2u);
    EXPECT_EQ(root_tree->pawn_hits, 0u);
    pawn_hash_table = table;
    pawn_hash_mask = mask;
  }
}

TEST(Evaluate, CountersStopAtTheirLargestValue) {
  PrepareEvalPosition("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  root_tree->evaluations = root_tree->pawn_probes = root_tree->pawn_hits = ~0ull;
  EvaluatePrepared();
  EvaluatePrepared();
  EXPECT_EQ(root_tree->evaluations, ~0ull);
  EXPECT_EQ(root_tree->pawn_probes, ~0ull);
  EXPECT_EQ(root_tree->pawn_hits, ~0ull);
}

TEST(Evaluate, OutsidePasserTableCappedForPromotedArmies) {
  // Eight Black queens: 72 units, past the 64-entry table. White's a-pawn is
  // an outside passer (flag 4), worth the table's last value, 12.
  const int saved = ppscale;
  const std::string fen = "qqqqk3/qqqq4/8/P7/8/5p2/5P2/4K3 w - -";
  ppscale = 0;
  const int without = EvaluateFen(fen);
  ppscale = 100;
  const int with = EvaluateFen(fen);
  EXPECT_EQ(root_tree->pos.black_pieces, 72);
  EXPECT_EQ(root_tree->pawn_entry.passer_flags, 4);
  EXPECT_EQ(with - without - EvaluatePassedPawns(root_tree), 12);
  ppscale = saved;
}

TEST(Evaluate, PawnScoreKeepsLargeScales) {
  const int saved = pscale;
  // Pawns 40 with pscale 100 (two isolated passers on the e-file).
  const std::string fen = "4k3/8/8/4P3/4P3/8/8/4K3 w - -";
  pscale = 100000;
  PrepareEvalPosition(fen);
  EXPECT_EQ(EvaluatePawns(root_tree), 40000);
  EXPECT_EQ(root_tree->pawn_entry.score, 40000);
  pscale = saved;
}

// Two connected passers of one side on its sixth rank or beyond against at
// most a rook: the race test of that pair is not colour-symmetric.
bool PairRaceTestApplies() {
  const Position& pos = root_tree->pos;
  const PawnHashEntry& e = root_tree->pawn_entry;
  for (int c = connected_pair_8bit[e.white_passed]; c && pos.black_pieces <= 5; c = 0)
    if (Rank(LastOne(pos.w_pawn & file_mask[c])) >= 5 &&
        Rank(LastOne(pos.w_pawn & file_mask[c - 1])) >= 5)
      return true;
  for (int c = connected_pair_8bit[e.black_passed]; c && pos.white_pieces <= 5; c = 0)
    if (Rank(FirstOne(pos.b_pawn & file_mask[c])) <= 2 &&
        Rank(FirstOne(pos.b_pawn & file_mask[c - 1])) <= 2)
      return true;
  return false;
}

// The position and its colour-reversed mirror score the same for the side to
// move. Positions come from the test suites and every move from them.
TEST(Evaluate, ColourReversedPositionsScoreAlike) {
  int compared = 0;
  for (const std::string& fen : SuiteFens()) {
    std::vector<std::string> set{fen};
    const int side = LoadFen(fen);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    for (Move m : LegalMoves(root_tree, 1, side)) {
      MakeMove(root_tree, 1, m, side);
      set.push_back(PositionFen(1 - side, root_tree->ply_state[2]));
      UnmakeMove(root_tree, 1, m, side);
    }
    for (const std::string& f : set) {
      PrepareEvalPosition(f);
      // King-and-pawn endings have terms that are not colour-symmetric by
      // design; they are tested on their own below.
      if (!root_tree->pos.white_pieces && !root_tree->pos.black_pieces) continue;
      const int a = EvaluatePrepared();
      if (PairRaceTestApplies()) continue;
      EXPECT_EQ(a, EvaluateFen(MirrorFen(f))) << f << " against " << MirrorFen(f);
      compared++;
    }
  }
  EXPECT_GT(compared, 2500);
}

TEST(Evaluate, OwnPositionsScoreAlikeReversed) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ -",
      "2r2rk1/1bqnbppp/p2ppn2/1p6/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - -",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
      "6k1/5ppp/8/8/3n4/8/5PPP/3R2K1 w - -",
      "8/5pk1/6p1/8/2B5/6P1/5PK1/3b4 w - -",
      "4k3/2p5/8/3P4/8/8/8/R3K3 w Q -",
      "rn1qkbnr/pp3ppp/2p5/3pP3/3P2b1/5N2/PPP2PPP/RNBQKB1R w KQkq -",
      "r2q1rk1/ppp2ppp/2n1bn2/2bpp3/4P3/2PP1NN1/PP1BBPPP/R2QK2R b KQ -",
      "8/8/1P6/8/k7/8/5K2/3r4 w - -",
      "7k/8/8/8/8/8/8/KBN5 b - -",
      "7k/1r6/8/8/8/8/8/K3Q3 w - -",
      "3q1rk1/5ppp/8/8/8/8/5PPP/Q4RK1 w - -",
  };
  for (const char* f : fens) EXPECT_EQ(EvaluateFen(f), EvaluateFen(MirrorFen(f))) << f;
}

struct AsymmetricCase {
  const char* fen;
  int score, mirrored;
  const char* term;
};

// Where the terms themselves are not colour-symmetric, the two scores differ
// by exactly that term.
TEST(Evaluate, TermsThatAreNotColourSymmetric) {
  const AsymmetricCase cases[] = {
      // King-and-pawn ending, +150 for a king outside the enemy pawns: the
      // side-to-move correction is added for White and subtracted for Black
      // (c7 pawn, kings b5 and a7: White's test holds, Black's mirror not).
      {"8/k1P5/8/1K6/8/8/8/8 w - -", 1096, 946, "king outside the pawns (150)"},
      // Rook pawn against a bare king: White's draw test is dB < dW - wtm,
      // Black's is dW < dB + wtm, one tempo more lenient (h4/h5, kings a1, a8).
      {"k7/8/8/8/7p/8/8/K7 w - -", 0, -759, "rook-pawn draw test"},
      // Bishops of opposite colours halve by an arithmetic shift, which rounds
      // toward minus infinity for both colours.
      {"8/5pk1/6p1/8/2B5/6P1/5PK1/4b3 w - -", 0, 1, "opposite bishops"},
      // Connected passers on the sixth rank against at most a rook: the race
      // test reads the game's side to move, and for Black its either/both
      // tests on the two pawn squares sit the other way round (300).
      {"2Q5/PP1k4/8/8/8/8/4Kppp/8 b - -", -1624, -1324, "connected passers' race"},
  };
  for (const AsymmetricCase& c : cases) {
    EXPECT_EQ(EvaluateFen(c.fen), c.score) << c.term;
    EXPECT_EQ(EvaluateFen(MirrorFen(c.fen)), c.mirrored) << c.term;
  }
}

}  // namespace
