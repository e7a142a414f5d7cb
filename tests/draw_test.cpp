// Game-level draw tests: threefold repetition, the fifty-move rule, the
// repetition check of a candidate move and insufficient material.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/test_util.h"

namespace {

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Ng1-f3, Ng8-f6, Nf3-g1, Nf6-g8: back to the start after four half-moves.
const Move kCycle[4] = {MakeMoveWord(G1, F3, knight), MakeMoveWord(G8, F6, knight),
                        MakeMoveWord(F3, G1, knight), MakeMoveWord(F6, G8, knight)};

// Plays the first n half-moves of the repeated cycle at the root; returns the
// side to move.
int PlayCycle(int n) {
  int side = LoadFen(kStart);
  for (int i = 0; i < n; i++) {
    MakeMoveRoot(root_tree, kCycle[i % 4], side);
    side = !side;
  }
  return side;
}

// LoadFen does not enter the set-up position in the lists, so each position
// of the cycle is counted from its first recurrence: the third occurrence in
// a list comes at half-moves 9 to 12, the fourth at 13 to 16.
TEST(CheckRepetitionDraw, ExactlyThreeOccurrences) {
  for (int n = 1; n <= 16; n++) {
    const int side = PlayCycle(n);
    EXPECT_EQ(CheckRepetitionDraw(root_tree, side), (n >= 9 && n <= 12) ? 1 : 0)
        << "after " << n << " half-moves";
  }
}

TEST(CheckRepetitionDraw, OnlyTheSideToMovesListCounts) {
  const int side = PlayCycle(12);  // start position, third time, White to move
  ASSERT_EQ(side, 1);
  EXPECT_EQ(CheckRepetitionDraw(root_tree, 1), 1);
  EXPECT_EQ(CheckRepetitionDraw(root_tree, 0), 0);
}

TEST(CheckRepetitionDraw, FiftyMoveRuleComesFirst) {
  struct Case {
    int half_moves, rule_50, expected;
  } cases[] = {
      {12, 100, 2},  // threefold as well: the fifty-move rule is reported
      {3, 100, 2},  {3, 255, 2}, {3, 99, 0}, {12, 99, 1},
  };
  for (const Case& c : cases) {
    const int side = PlayCycle(c.half_moves);
    root_tree->ply_state[0].rule_50_moves = static_cast<uint8_t>(c.rule_50);
    EXPECT_EQ(CheckRepetitionDraw(root_tree, side), c.expected)
        << c.half_moves << " half-moves, rule_50 " << c.rule_50;
  }
}

// Seven half-moves of the cycle, then the candidate Nf6-g8 made at ply 1, as
// the book probe tries a move: it returns to the start position, which the
// White list holds two keys back (after half-move 4; the list holds the keys
// of half-moves 2, 4 and 6).
TEST(IsRepeatedPosition, LooksBackRule50Over2Keys) {
  struct Case {
    int rule_50, expected;
  } cases[] = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0},  // the nearest key is another position
      {4, 1}, {5, 1}, {8, 1}, {99, 1}, {100, 1}, {200, 1},
  };
  for (const Case& c : cases) {
    const int side = PlayCycle(7);
    ASSERT_EQ(side, 0);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    MakeMove(root_tree, 1, kCycle[3], side);
    EXPECT_EQ(root_tree->ply_state[2].rule_50_moves, 8);
    root_tree->ply_state[2].rule_50_moves = static_cast<uint8_t>(c.rule_50);
    EXPECT_EQ(IsRepeatedPosition(root_tree, 2, 1), c.expected) << "rule_50 " << c.rule_50;
    UnmakeMove(root_tree, 1, kCycle[3], side);
  }
}

TEST(IsRepeatedPosition, NoKeysAreReadWithRule50ZeroOrOne) {
  LoadFen(kStart);
  // The position's own key is in the list, nearest slot first.
  *root_tree->rep_fill_w++ = root_tree->pos.hash_key;
  for (int r : {0, 1}) {
    root_tree->ply_state[0].rule_50_moves = static_cast<uint8_t>(r);
    EXPECT_EQ(IsRepeatedPosition(root_tree, 0, 1), 0) << r;
  }
  root_tree->ply_state[0].rule_50_moves = 2;
  EXPECT_EQ(IsRepeatedPosition(root_tree, 0, 1), 1);
}

// A fifty-move count larger than the keys held (a position set up with a
// half-move clock, or a list that dropped its oldest keys) must not send the
// scan before the first slot. The words just before each list hold the key,
// so a scan that reads them finds a repetition that is not there.
TEST(IsRepeatedPosition, ScanStopsAtTheFirstSlot) {
  ASSERT_EQ(offsetof(SearchTree, rep_list_w),
            offsetof(SearchTree, saved_hash_key) + sizeof(root_tree->saved_hash_key));
  ASSERT_EQ(offsetof(SearchTree, rep_list_b),
            offsetof(SearchTree, rep_list_w) + sizeof(root_tree->rep_list_w));
  struct Case {
    int keys_held, rule_50;
  } cases[] = {{0, 2}, {0, 99}, {1, 4}, {1, 99}, {3, 50}, {3, 99}};
  for (const Case& c : cases) {
    for (int side : {1, 0}) {
      LoadFen(kStart);
      const uint64_t key = root_tree->pos.hash_key;
      root_tree->saved_hash_key[kMaxPly + 2] = key;
      root_tree->rep_list_w[kRepListSize - 1] = key;
      uint64_t* list = side ? root_tree->rep_list_w : root_tree->rep_list_b;
      for (int i = 0; i < c.keys_held; i++) list[i] = key ^ (i + 1);
      (side ? root_tree->rep_fill_w : root_tree->rep_fill_b) = list + c.keys_held;
      root_tree->ply_state[0].rule_50_moves = static_cast<uint8_t>(c.rule_50);
      EXPECT_EQ(IsRepeatedPosition(root_tree, 0, side), 0)
          << "side " << side << " keys " << c.keys_held << " rule_50 " << c.rule_50;
      EXPECT_EQ(CheckRepetitionDraw(root_tree, side), 0);
    }
  }
  root_tree->saved_hash_key[kMaxPly + 2] = 0;
  root_tree->rep_list_w[kRepListSize - 1] = 0;
}

TEST(CheckMaterialDraw, Cases) {
  struct Case {
    const char* what;
    const char* fen;
    int expected;
  } cases[] = {
      {"K v K", "4k3/8/8/8/8/8/8/4K3 w - -", 2},
      {"KN v KB", "4kb2/8/8/8/8/8/8/4KN2 w - -", 2},
      {"KB v K, Black to move", "4k3/8/8/8/8/8/8/4KB2 b - -", 2},
      {"KBN v K", "4k3/8/8/8/8/8/8/3BKN2 w - -", 0},
      {"KNN v K, White ahead", "4k3/8/8/8/8/8/8/2N1KN2 w - -", 2},
      {"K v KNN, Black ahead", "2n1kn2/8/8/8/8/8/8/4K3 w - -", 2},
      {"KNN v KNN", "2n1kn2/8/8/8/8/8/8/2N1KN2 w - -", 1},
      {"KBN v KBN", "2bnk3/8/8/8/8/8/8/2BNK3 w - -", 1},
      {"KBB v KB", "4kb2/8/8/8/8/8/8/2B1KB2 w - -", 0},
      {"KBB v KBB", "2b1kb2/8/8/8/8/8/8/2B1KB2 w - -", 1},
      {"KR v K", "4k3/8/8/8/8/8/8/R3K3 w - -", 0},
      {"KR v KR", "r3k3/8/8/8/8/8/8/R3K3 w - -", 0},
      {"KQ v KB", "4kb2/8/8/8/8/8/8/3QK3 w - -", 0},
      {"KNNN v K", "4k3/8/8/8/8/8/8/1NN1KN2 w - -", 0},
      {"KN v KB with a White pawn", "4kb2/8/8/8/8/8/P7/4KN2 w - -", 0},
      {"K v K with a Black pawn", "4k3/p7/8/8/8/8/8/4K3 w - -", 0},
      {"KBN v KBN with pawns", "2bnk3/p7/8/8/8/8/P7/2BNK3 w - -", 0},
  };
  const int saved[2] = {draw_score[0], draw_score[1]};
  draw_score[0] = -15;
  draw_score[1] = 15;
  for (const Case& c : cases) {
    const int side = LoadFen(c.fen);
    EXPECT_EQ(CheckMaterialDraw(root_tree, draw_score[side]), c.expected) << c.what;
    // Any other value of the last search gives 0 whatever the pieces.
    EXPECT_EQ(CheckMaterialDraw(root_tree, draw_score[side] + 1), 0) << c.what;
    EXPECT_EQ(CheckMaterialDraw(root_tree, draw_score[!side]), 0) << c.what;
  }
  draw_score[0] = saved[0];
  draw_score[1] = saved[1];
}

}  // namespace
