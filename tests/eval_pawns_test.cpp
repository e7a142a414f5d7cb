// Pawn structure and the pawn hash entry, worked by hand from the terms.
#include <gtest/gtest.h>

#include "tests/eval_test_util.h"

namespace {

const PawnHashEntry& ScorePawns(const std::string& fen, int program_side = -1, int* score = nullptr) {
  PrepareEvalPosition(fen, program_side);
  const int s = EvaluatePawns(root_tree);
  if (score) *score = s;
  return root_tree->pawn_entry;
}

int PawnScore(const std::string& fen, int program_side = -1) {
  int s;
  ScorePawns(fen, program_side, &s);
  return s;
}

TEST(EvalPawns, StartPositionPaysForKeepingAllPawns) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  EXPECT_EQ(PawnScore(start, 1), -12);
  EXPECT_EQ(PawnScore(start, 0), 12);
  const PawnHashEntry& e = ScorePawns(start, 1);
  EXPECT_EQ(e.white_passed | e.black_passed | e.white_candidates | e.black_candidates, 0);
  EXPECT_EQ(e.passer_flags, 0);
  EXPECT_EQ(e.white_pawn_files, 0xff);
  EXPECT_EQ(e.white_shelter_kingside, 0);
  EXPECT_EQ(e.black_shelter_queenside, 0);
}

TEST(EvalPawns, ScoresWorkedByHand) {
  const struct {
    const char* fen;
    int score;
    const char* why;
  } cases[] = {
      // End-game square values 18 + 15; both isolated on an open file (-20,
      // -10); doubled -5 each; passed e5 45 - 22 (pawn behind it), e4 24.
      {"4k3/8/8/4P3/4P3/8/8/4K3 w - -", 40, "doubled isolated passers"},
      // e6 31 + 46 (passed 92, halved: pawn behind), e5 18 + 45, doubled
      // -5 each, isolated and open -30.
      {"4k3/8/4P3/4P3/8/8/8/4K3 w - -", 100, "passers on e5 and e6"},
      // e6 31 + 46 for the break-through f5-f6; f5 15 - 10 backward; the
      // Black e7 pawn -7 (so +7) and isolated (+10).
      {"4k3/4p3/4P3/5P2/8/8/8/4K3 w - -", 99, "blocked sixth-rank pawn with a lever"},
  };
  for (const auto& c : cases) EXPECT_EQ(PawnScore(c.fen), c.score) << c.fen << ": " << c.why;
}

TEST(EvalPawns, FilesOfPassersAndCandidates) {
  const PawnHashEntry& a = ScorePawns("4k3/8/8/4P3/4P3/8/8/4K3 w - -");
  EXPECT_EQ(a.white_passed, FileBit(4));
  EXPECT_EQ(a.white_pawn_files, FileBit(4));
  EXPECT_EQ(a.passer_flags, 4);  // outside passer, no Black pawns at all
  // Protected passer: d5 beside e5.
  const PawnHashEntry& b = ScorePawns("4k3/p7/8/3PP3/8/8/8/4K3 w - -");
  EXPECT_EQ(b.protected_passers & 1, 1);
  EXPECT_EQ(b.protected_passers & 2, 0);
  EXPECT_EQ(b.black_passed, FileBit(0));
  // Queenside majority: b and c pawns against the a pawn make c a candidate.
  const PawnHashEntry& c = ScorePawns("4k3/p7/8/8/8/8/1PP5/4K3 w - -");
  EXPECT_EQ(c.white_candidates & FileBit(1), FileBit(1));
}

TEST(EvalPawns, OutsidePassersOnBothSidesCancel) {
  // a4 and h5 are both outside passers: neither flag is set.
  const PawnHashEntry& both = ScorePawns("4k3/8/8/4p2p/P3P3/8/8/4K3 w - -");
  EXPECT_NE(both.white_passed, 0);
  EXPECT_NE(both.black_passed, 0);
  EXPECT_EQ(both.passer_flags & (8 | 4 | 0x80 | 0x40), 0);
  const PawnHashEntry& one = ScorePawns("4k3/8/8/4p3/P3P3/8/8/4K3 w - -");
  EXPECT_EQ(one.passer_flags & (8 | 4 | 0x80 | 0x40), 4);
}

TEST(EvalPawns, KingShelterCounts) {
  // f2 g3 h2: advance count 1 + 1 (g-file), defects 2; the queenside with no
  // pawns at all is three open files (16).
  const PawnHashEntry& a = ScorePawns("6k1/5ppp/8/8/8/6P1/5P1P/6K1 w - -");
  EXPECT_EQ(a.white_shelter_kingside, 2);
  EXPECT_EQ(a.white_shelter_queenside, 16);
  EXPECT_EQ(a.black_shelter_kingside, 0);
  // f3 g3 h2: 3, less 1 for the f3-g3 pair.
  EXPECT_EQ(ScorePawns("6k1/5ppp/8/8/8/5PP1/7P/6K1 w - -").white_shelter_kingside, 2);
  // No g- or h-pawns: two open files (13), the f-file looked at for both.
  const PawnHashEntry& b = ScorePawns("6k1/5p2/8/8/8/5P2/8/6K1 w - -");
  EXPECT_EQ(b.white_shelter_kingside, 14);
  EXPECT_EQ(b.black_shelter_kingside, 13);
  // An intact h- and g-file: the f3 pawn is not looked at.
  EXPECT_EQ(ScorePawns("6k1/5ppp/8/8/8/5P2/6PP/6K1 w - -").white_shelter_kingside, 0);
  // The d5-f5-e6 wedge counts against the program's king only.
  const std::string wedge = "6k1/5ppp/4p3/3p1p2/8/8/5PPP/6K1 w - -";
  EXPECT_EQ(ScorePawns(wedge, 1).white_shelter_kingside, 5);
  EXPECT_EQ(ScorePawns(wedge, 0).white_shelter_kingside, 0);
}

TEST(EvalPawns, RepeatedStructureIsAnsweredByTheTable) {
  const std::string fen = "4k3/pp3ppp/2p5/3p4/3P4/2P5/PP3PPP/4K3 w - -";
  PrepareEvalPosition(fen);
  root_tree->pawn_hits = 0;
  const int first = EvaluatePawns(root_tree);
  const PawnHashEntry stored = root_tree->pawn_entry;
  root_tree->pawn_entry = PawnHashEntry{};
  EXPECT_EQ(EvaluatePawns(root_tree), first);
  EXPECT_EQ(root_tree->pawn_hits, 1u);
  EXPECT_EQ(root_tree->pawn_entry.key, stored.key);
  EXPECT_EQ(root_tree->pawn_entry.white_shelter_kingside, stored.white_shelter_kingside);
}

TEST(EvalPawns, RamsAndImmobilePawns) {
  const int saved = bscale;
  // Six rams on a-c and f-h: the blocked table (80), against the program's
  // side. The b- and g-pawns are attacked twice and immobile, the others can
  // take, so each side keeps four mobile pawns and pays nothing for that.
  const std::string fen = "4k3/8/8/ppp2ppp/PPP2PPP/8/8/4K3 w - -";
  const int base = PawnScore(fen, 1);
  bscale = 0;
  const int unscaled = PawnScore(fen, 1);
  bscale = saved;
  EXPECT_EQ(base - unscaled, -80);
  EXPECT_EQ(PawnScore(fen, 0) - PawnScore(fen, 1), 160);
  // A large scale keeps its value (the table entries are ints).
  bscale = 1000;
  EXPECT_EQ(PawnScore(fen, 1) - unscaled, -800);
  bscale = saved;
}

}  // namespace
