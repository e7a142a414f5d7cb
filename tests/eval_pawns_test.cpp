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

TEST(EvalPawns, BackwardPawnAndTheHelperThatComesLevel) {
  // End-game square values. d4 has no defender against the e6 (or c6) pawn
  // that watches d5; a pawn on the next file that can walk up to the fourth
  // rank unharmed keeps it from being backward.
  const struct {
    const char* fen;
    int score;
    const char* why;
  } cases[] = {
      // d4 15, rescued by c2 over c3; c2 6 + passed 8; e6 -12, isolated on an
      // open file +10 +5.
      {"4k3/8/4p3/8/3P4/8/2P5/4K3 w - -", 32, "c2 comes level over a free c3"},
      // The helper on the right file: e2 over e3. d4 15; e2 -7 + 8; c6 -9;
      // isolated on an open file +15.
      {"4k3/8/2p5/8/3P4/8/4P3/4K3 w - -", 22, "e2 comes level"},
      // b4 attacks c3: d4 backward (-10), and c2 itself backward against b4
      // (-10) and no longer passed. Black b4 -12 and e6 -12, both isolated on
      // open files (+30).
      {"4k3/8/4p3/8/1p1P4/8/2P5/4K3 w - -", 7, "c3 attacked: no help"},
      // c3 holds a Black pawn: d4 backward (-10); c2 6; Black c3 -28 and e6
      // -12, isolated (+20), e6 on an open file (+5); the c2-c3 ram costs 0.
      {"4k3/8/4p3/8/3P4/2p5/2P5/4K3 w - -", -4, "c3 occupied: no help"},
      // Two attackers of d5 and no defender: 15 for d4. e5 18, rammed; Black
      // c6 -9, e6 -12, isolated (+20), c6 on an open file (+5).
      {"4k3/8/2p1p3/4P3/3P4/8/8/4K3 w - -", 22, "two attackers more: 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(PawnScore(c.fen), c.score) << c.fen << ": " << c.why;
}

TEST(EvalPawns, CandidateWalkWeighsAttackersAgainstDefenders) {
  // d4 walks to d5, attacked by c6 and e6. The pawns that can reach c4 and
  // e4 are its potential defenders there.
  const struct {
    const char* fen;
    int white_candidates, black_candidates;
    const char* why;
  } cases[] = {
      {"4k3/8/2p1p3/8/3P4/8/2P5/4K3 w - -", 0, 0, "two attackers, only c2 can defend"},
      {"4k3/8/2p1p3/8/3P4/8/2P1P3/4K3 w - -", FileBit(3), 0, "c2 and e2 both can defend"},
      {"4k3/2p1p3/8/3p4/8/2P1P3/8/4K3 w - -", 0, FileBit(3), "Black's mirror"},
      // One attacker of d5 against the one potential defender c4.
      {"4k3/8/4p3/8/3P4/8/2P5/4K3 w - -", FileBit(3), 0, "one against one"},
  };
  for (const auto& c : cases) {
    const PawnHashEntry& e = ScorePawns(c.fen);
    EXPECT_EQ(e.white_candidates, c.white_candidates) << c.fen << ": " << c.why;
    EXPECT_EQ(e.black_candidates, c.black_candidates) << c.fen << ": " << c.why;
  }
}

TEST(EvalPawns, MajorityCandidateOnTheKingside) {
  // f4 is attacked by e5, so only the majority test can make it a candidate:
  // own pawns on e and d, no enemy pawn on f, d or c, at most two on e.
  const struct {
    const char* fen;
    bool candidate;
    const char* why;
  } cases[] = {
      {"4k3/8/8/4p3/5P2/8/3PP3/4K3 w - -", true, "d2 e2 f4 against e5"},
      {"4k3/8/4p3/4p3/5P2/8/3PP3/4K3 w - -", true, "two Black pawns on e"},
      {"4k3/4p3/4p3/4p3/5P2/8/3PP3/4K3 w - -", false, "three Black pawns on e"},
      {"4k3/3p4/8/4p3/5P2/8/3PP3/4K3 w - -", false, "a Black pawn on d"},
      {"4k3/2p5/8/4p3/5P2/8/3PP3/4K3 w - -", false, "a Black pawn on c"},
      {"4k3/5p2/8/4p3/5P2/8/3PP3/4K3 w - -", false, "a Black pawn on f"},
      {"4k3/8/8/4p3/5P2/8/4P3/4K3 w - -", false, "no White pawn on d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((ScorePawns(c.fen).white_candidates & FileBit(5)) != 0, c.candidate)
        << c.fen << ": " << c.why;
  EXPECT_EQ(ScorePawns("4k3/3pp3/8/5p2/4P3/8/8/4K3 w - -").black_candidates & FileBit(5), FileBit(5));
}

TEST(EvalPawns, FewMobilePawnsCostTwelveEach) {
  // a4-e4 rammed by a5-e5: a4 and e4 are attacked once and stay mobile, b4,
  // c4 and d4 are attacked twice (immobile); White has two mobile pawns and
  // pays 12 x (3 - 2). Black keeps a5, e5, g7 and h7 mobile. The five rams
  // cost 64. Both scale with bscale; the difference to bscale 0 is read.
  const char* five = "4k3/6pp/8/ppppp3/PPPPP3/8/8/4K3 w - -";
  // With four White pawns the mobility term is off; four rams cost 40.
  const char* four = "4k3/6pp/8/ppppp3/PPPP4/8/8/4K3 w - -";
  const struct {
    const char* fen;
    int program_side, scale, difference;
  } cases[] = {
      {five, 1, 100, -64 - 12},
      {five, 0, 100, 64 - 12},
      {five, 1, 50, -32 - 6},
      {four, 1, 100, -40},
      {four, 0, 100, 40},
  };
  const int saved = bscale;
  for (const auto& c : cases) {
    bscale = 0;
    const int unscaled = PawnScore(c.fen, c.program_side);
    bscale = c.scale;
    EXPECT_EQ(PawnScore(c.fen, c.program_side) - unscaled, c.difference)
        << c.fen << " side " << c.program_side << " bscale " << c.scale;
  }
  bscale = saved;
}

}  // namespace
