// Perft against the published counts, and a variant that takes the check
// evasion generator at every node in check (plain perft never calls it).
#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

// Returns what Perft adds to the global perft_total, which is zeroed first because one test calls
// this repeatedly. Ply 1 takes its move list start and ply_state from the root, so LoadFen must
// have run before.
uint64_t RunPerft(int side, int depth) {
  perft_total = 0;
  root_tree->last[1] = root_tree->move_list;
  root_tree->ply_state[1] = root_tree->ply_state[0];
  Perft(root_tree, 1, depth, side);
  return perft_total;
}

// Counts legal leaves, generating evasions when in check; checks on the way
// that every generated move is pseudo-legal by IsPseudoLegalMove and that no
// evasion leaves the king attacked.
uint64_t EvasionPerft(SearchTree* tree, int ply, int depth, int side,
                      uint64_t* bad_evasions, uint64_t* not_pseudo_legal) {
  const int k = side ? tree->pos.white_king : tree->pos.black_king;
  const bool check = IsSquareAttacked(tree, k, !side);
  Move* first = tree->last[ply];
  Move* end;
  if (check) {
    // Both branches set end one past the last generated move; in the other one the quiet moves are
    // appended where the captures stop.
    end = GenerateCheckEvasions(tree, ply, side, first);
  } else {
    end = GenerateCaptures(tree, ply, side, first);
    end = GenerateNonCaptures(tree, ply, side, end);
  }
  // The child writes its list from here, behind this node's moves, so the loop can go on reading
  // them after the recursion.
  tree->last[ply + 1] = end;
  uint64_t total = 0;
  for (Move* m = first; m < end; m++) {
    if (!IsPseudoLegalMove(tree, ply, side, *m)) ++*not_pseudo_legal;
    MakeMove(tree, ply, *m, side);
    // Read again after the move, since a king move makes k stale.
    const int king_sq = side ? tree->pos.white_king : tree->pos.black_king;
    const bool illegal = IsSquareAttacked(tree, king_sq, !side);
    // Out of check an illegal move is no error: a pinned piece may leave its king attacked, and
    // the move is just not counted.
    if (illegal && check) ++*bad_evasions;
    if (!illegal) {
      // The last ply counts 1 per legal move without generating replies, so depth must be at least
      // 1.
      total += depth > 1 ? EvasionPerft(tree, ply + 1, depth - 1, !side,
                                        bad_evasions, not_pseudo_legal)
                         : 1;
    }
    UnmakeMove(tree, ply, *m, side);
  }
  return total;
}

const std::vector<PerftCase>& Suite() {
  static std::vector<PerftCase> suite = ReadPerftSuite(TestDataPath("perft.epd"));
  return suite;
}

void CheckSuite(uint64_t min_count, uint64_t max_count) {
  // Keeps an empty or shortened suite from passing with nothing compared.
  ASSERT_GT(Suite().size(), 100u);
  for (const PerftCase& c : Suite()) {
    const int side = LoadFen(c.fen);
    for (size_t d = 0; d < c.counts.size(); d++) {
      // Index d holds the count for depth d + 1. A zero count is skipped even when min_count is 0,
      // and both bounds are inclusive.
      if (c.counts[d] == 0 || c.counts[d] < min_count || c.counts[d] > max_count) continue;
      EXPECT_EQ(RunPerft(side, static_cast<int>(d + 1)), c.counts[d])
          << c.name << " " << c.fen << " depth " << d + 1;
    }
  }
}

TEST(Perft, SuiteUpToAMillionLeaves) { CheckSuite(0, 1000000); }

TEST(Perft, StartPositionDepthFive) {
  const int side = LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(RunPerft(side, 1), 20u);
  EXPECT_EQ(RunPerft(side, 2), 400u);
  EXPECT_EQ(RunPerft(side, 3), 8902u);
  EXPECT_EQ(RunPerft(side, 4), 197281u);
  EXPECT_EQ(RunPerft(side, 5), 4865609u);
}

TEST(Perft, KiwipeteDepthFour) {
  const int side =
      LoadFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  EXPECT_EQ(RunPerft(side, 1), 48u);
  EXPECT_EQ(RunPerft(side, 2), 2039u);
  EXPECT_EQ(RunPerft(side, 3), 97862u);
  EXPECT_EQ(RunPerft(side, 4), 4085603u);
}

// An evasion the generator misses lowers the total, while an illegal one leaves the total right
// and shows only in bad.
TEST(Perft, EvasionGeneratorGivesTheSameCounts) {
  for (const PerftCase& c : Suite()) {
    const int side = LoadFen(c.fen);
    for (size_t d = 0; d < c.counts.size(); d++) {
      if (c.counts[d] == 0 || c.counts[d] > 200000) continue;
      uint64_t bad = 0, not_pseudo = 0;
      root_tree->last[1] = root_tree->move_list;
      root_tree->ply_state[1] = root_tree->ply_state[0];
      EXPECT_EQ(EvasionPerft(root_tree, 1, static_cast<int>(d + 1), side, &bad,
                             &not_pseudo),
                c.counts[d])
          << c.name << " " << c.fen << " depth " << d + 1;
      EXPECT_EQ(bad, 0u) << c.fen;
      EXPECT_EQ(not_pseudo, 0u) << c.fen;
    }
  }
}

// Starts one above the fast test's limit, so no count is run twice.
TEST(PerftSlow, SuiteAboveAMillionLeaves) { CheckSuite(1000001, 200000000); }

TEST(PerftSlow, StartPositionDepthSixAndSeven) {
  const int side = LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(RunPerft(side, 6), 119060324u);
  // Passes 2^31: a 32-bit signed count printed with %d would go negative.
  EXPECT_EQ(RunPerft(side, 7), 3195901860ull);
}

}  // namespace
