// Move selection: the order of the phases (hash move, good captures, killers,
// history picks, the rest), what each phase removes from the list, the
// evasion selection and the history and killer updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// Drives NextMove and NextEvasion directly at one ply and compares the sequence of phases and
// moves they hand out with a list worked out by hand. A selection test calls Load first, then
// plants a hash move, killers or history scores, and then usually lets Drain run the selector
// until it returns 0. That order matters, because Load zeroes the hash move and sets the phase
// back to 1. The state lives in the global root_tree and the history tables, which outlast a test,
// so the fixture resets what the selection depends on. The last test leaves the selectors out and
// checks how UpdateHistoryKillers fills those same tables.
constexpr int kPly = 2;

// Exchange on d5: exd5 (pawn for pawn) is a good capture; Nxd5 and Qxd5 lose
// material to the e6 pawn.
const char* const kCaptures = "6k1/8/4p3/3p4/4P3/2N5/8/3QK3 w - - 0 1";

const Move kExd5 = MakeMoveWord(E4, D5, pawn, pawn);
const Move kNxd5 = MakeMoveWord(C3, D5, knight, pawn);
const Move kQxd5 = MakeMoveWord(D1, D5, queen, pawn);

// One step of the selector: its nonzero return value, which names the phase, and the move it left
// in current_move.
struct Pick {
  int phase;
  Move move;
};

class MoveSelection : public ::testing::Test {
 protected:
  // Killers and history are global and would otherwise carry over from an earlier test, changing
  // which phase offers a move.
  void SetUp() override {
    ClearHistoryTables();
    std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
    display_options = 0xCFF;
  }
  void TearDown() override { ClearHistoryTables(); }

  // Puts the position at kPly as if the search had just arrived there: the root state is copied
  // up, the ply's move list is empty (both last pointers at the start of move_list) and the phase
  // is 1. Returns the side to move, which the selectors need as an argument.
  int Load(const char* fen) {
    const int side = LoadFen(fen);
    SearchTree* t = root_tree;
    t->ply_state[kPly] = t->ply_state[0];
    t->last[kPly] = t->move_list;
    t->last[kPly + 1] = t->move_list;
    t->next_status[kPly].phase = 1;
    t->hash_move[kPly] = 0;
    return side;
  }

  std::vector<Pick> Drain(int side, bool evasions = false) {
    std::vector<Pick> picks;
    // The bound keeps a selector that never returns 0 from hanging the test; the overlong result
    // then fails the caller's checks.
    for (int guard = 0; guard < 600; guard++) {
      const int r = evasions ? NextEvasion(root_tree, kPly, side) : NextMove(root_tree, kPly, side);
      if (!r) break;
      picks.push_back({r, root_tree->current_move[kPly]});
    }
    return picks;
  }

  // The quiet moves of the position in generation order.
  std::vector<Move> Quiet(int side) {
    // A local buffer keeps this reference list apart from the one the selector builds in
    // root_tree.
    Move list[kMaxMovesPerPly];
    Move* end = GenerateNonCaptures(root_tree, kPly, side, list);
    return std::vector<Move>(list, end);
  }
};

// The low 12 bits of the move word are the index, the same mask the update test reads with, so the
// score does not depend on the bits above them.
void SetHistory(int side, Move m, int value) { (side ? history_w : history_b)[m & 0xFFF] = value; }

TEST_F(MoveSelection, PhasesComeInTheirOrderAndEveryMoveOnce) {
  const int side = Load(kCaptures);
  const Move hash = MakeMoveWord(D1, D2, queen);
  const Move killer1 = MakeMoveWord(C3, B5, knight);
  const Move killer2 = MakeMoveWord(E1, E2, king);
  const Move history_best = MakeMoveWord(D1, H5, queen);
  const Move history_next = MakeMoveWord(D1, A4, queen);
  root_tree->hash_move[kPly] = hash;
  root_tree->killers[kPly][0] = killer1;
  root_tree->killers[kPly][1] = killer2;
  SetHistory(side, history_best, 900);
  SetHistory(side, history_next, 500);
  SetHistory(side, MakeMoveWord(E1, F2, king), 300);
  SetHistory(side, MakeMoveWord(C3, A4, knight), 200);
  // Phase 8 takes the 900 move and phase 9 those with 500, 300 and 200. That makes four history
  // picks, so this scored move falls to phase 10 and keeps its place in generation order.
  SetHistory(side, MakeMoveWord(E1, D2, king), 100);  // the fifth pick: not by history

  const std::vector<Pick> picks = Drain(side);
  std::vector<Pick> expected = {{1, hash},
                                {3, kExd5},
                                {4, killer1},
                                {5, killer2},
                                {8, history_best},
                                {9, history_next},
                                {9, MakeMoveWord(E1, F2, king)},
                                {9, MakeMoveWord(C3, A4, knight)},
                                {10, kNxd5},
                                {10, kQxd5}};
  // Phase 10 gives what the earlier phases left: the two losing captures, then the quiet moves as
  // generated. Skipping moves already expected is what makes the size check below catch a move
  // offered twice.
  for (Move m : Quiet(side)) {
    if (std::none_of(expected.begin(), expected.end(), [&](const Pick& p) { return p.move == m; }))
      expected.push_back({10, m});
  }
  // Must be fatal, since the loop indexes expected by the length of picks.
  ASSERT_EQ(picks.size(), expected.size());
  for (size_t i = 0; i < picks.size(); i++) {
    EXPECT_EQ(picks[i].phase, expected[i].phase) << "pick " << i;
    EXPECT_EQ(picks[i].move, expected[i].move) << "pick " << i;
  }
}

TEST_F(MoveSelection, HashCaptureIsSearchedOnceAndKillersMeetNoHashMove) {
  const int side = Load(kCaptures);
  root_tree->hash_move[kPly] = kExd5;
  // A killer equal to 0 is never offered.
  const std::vector<Pick> picks = Drain(side);
  ASSERT_FALSE(picks.empty());
  EXPECT_EQ(picks[0].phase, 1);
  EXPECT_EQ(picks[0].move, kExd5);
  // The selector zeroes the stored hash move once it has handed it out, so a caller that still
  // needs it afterwards cannot read it here.
  EXPECT_EQ(root_tree->hash_move[kPly], 0u);
  EXPECT_EQ(std::count_if(picks.begin(), picks.end(), [](const Pick& p) { return p.move == kExd5; }),
            1);
  // No good capture is left: the losing ones come after the quiet history
  // picks (none here), first among the rest.
  EXPECT_EQ(picks[1].phase, 10);
  EXPECT_EQ(picks[1].move, kNxd5);
  EXPECT_EQ(picks[2].move, kQxd5);
}

TEST_F(MoveSelection, KillerEqualToTheHashMoveIsNotOfferedAgain) {
  const int side = Load(kCaptures);
  const Move hash = MakeMoveWord(D1, D2, queen);
  root_tree->hash_move[kPly] = hash;
  root_tree->killers[kPly][0] = hash;
  root_tree->killers[kPly][1] = hash;
  const std::vector<Pick> picks = Drain(side);
  EXPECT_EQ(std::count_if(picks.begin(), picks.end(), [&](const Pick& p) { return p.move == hash; }),
            1);
  // Both killer slots hold the hash move, so neither killer phase may produce anything at all.
  for (const Pick& p : picks) EXPECT_NE(p.phase, 4) << p.move;
  for (const Pick& p : picks) EXPECT_NE(p.phase, 5) << p.move;
}

TEST_F(MoveSelection, WithoutHistoryQuietMovesComeInGenerationOrderCastlingFirst) {
  const int side = Load("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const std::vector<Pick> picks = Drain(side);
  const std::vector<Move> quiet = Quiet(side);
  ASSERT_EQ(picks.size(), quiet.size() + 2);  // plus Rxa8 and Rxh8
  EXPECT_EQ(quiet[0], MakeMoveWord(E1, G1, king));
  EXPECT_EQ(quiet[1], MakeMoveWord(E1, C1, king));
  // The two rook captures fill picks 0 and 1, hence the offset of 2. With every history score at 0
  // the history phases pick nothing and all quiet moves arrive in phase 10.
  for (size_t i = 0; i < quiet.size(); i++) {
    EXPECT_EQ(picks[i + 2].phase, 10);
    EXPECT_EQ(picks[i + 2].move, quiet[i]) << i;
  }
}

TEST_F(MoveSelection, LosingCaptureCanBeChosenByHistory) {
  const int side = Load(kCaptures);
  // Captures left over after phase 3 compete in the history phases too. Without this score Nxd5
  // would come before Qxd5; with 50 the queen capture moves ahead as the phase 8 pick.
  SetHistory(side, kQxd5, 50);
  const std::vector<Pick> picks = Drain(side);
  ASSERT_GE(picks.size(), 3u);
  EXPECT_EQ(picks[0].move, kExd5);
  EXPECT_EQ(picks[1].phase, 8);
  EXPECT_EQ(picks[1].move, kQxd5);
  EXPECT_EQ(picks[2].move, kNxd5);
}

TEST_F(MoveSelection, BadHashMoveIsReportedAndSkipped) {
  const int side = Load(kCaptures);
  // There is no rook on a8 in this position, so the move cannot be played. The selector must print
  // the message and go on to the captures instead of returning it.
  root_tree->hash_move[kPly] = MakeMoveWord(A8, A1, rook);
  testing::internal::CaptureStdout();
  const std::vector<Pick> picks = Drain(side);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("bad move from hash table, ply=2\n"), std::string::npos);
  ASSERT_FALSE(picks.empty());
  EXPECT_EQ(picks[0].phase, 3);
  EXPECT_EQ(picks[0].move, kExd5);
}

TEST_F(MoveSelection, BadPhaseEndsTheMoveLoop) {
  const int side = Load(kCaptures);
  // 7 lies between phases that do exist, 5 and 8, so a mere range check on the phase would not
  // catch it. The return value 0 is the same as for an exhausted list, which ends the caller's
  // loop.
  root_tree->next_status[kPly].phase = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(NextMove(root_tree, kPly, side), 0);
  root_tree->next_status[kPly].phase = 42;
  EXPECT_EQ(NextEvasion(root_tree, kPly, side), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("oops!  next_status.phase is bad! [normal 7]\n"), std::string::npos);
  EXPECT_NE(out.find("oops!  next_status.phase is bad! [evasion 42]\n"), std::string::npos);
}

TEST_F(MoveSelection, SingleEvasionWithHashMoveLeavesAListOfOne) {
  // Black's king on h8 in check from the rook on h1; the knight covers g7:
  // Kg8 is the only move.
  const int side = Load("7k/8/4N3/8/8/8/8/K4R1R b - - 0 1");
  const Move only = MakeMoveWord(H8, G8, king);
  ASSERT_EQ(LegalMoves(root_tree, kPly, side).size(), 1u);
  ASSERT_EQ(LegalMoves(root_tree, kPly, side)[0], only);
  root_tree->hash_move[kPly] = only;
  const std::vector<Pick> picks = Drain(side, true);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].phase, 1);
  EXPECT_EQ(picks[0].move, only);
  // The lone evasion still counts in the ply's list after the hash phase has handed it out, so the
  // list length remains the number of replies to the check.
  EXPECT_EQ(root_tree->last[kPly + 1] - root_tree->last[kPly], 1);
}

TEST_F(MoveSelection, EvasionsAreOrderedByExchange) {
  // White in check from the queen on e2, which the rook on e8 defends: the
  // knight gives less for it than the rook does.
  const int side = Load("4r1k1/8/8/8/8/2N5/R3q3/4K3 w - - 0 1");
  const std::vector<Pick> picks = Drain(side, true);
  // The king adds no evasion: the queen attacks d1, d2, f1 and f2, and the rook's defence rules
  // out Kxe2. Only the two captures remain.
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].move, MakeMoveWord(C3, E2, knight, queen));
  EXPECT_EQ(picks[1].move, MakeMoveWord(A2, E2, rook, queen));
  for (const Pick& p : picks) EXPECT_EQ(p.phase, 10);
}

TEST_F(MoveSelection, HistoryAndKillerUpdates) {
  const Move quiet = MakeMoveWord(G1, F3, knight);
  const Move other = MakeMoveWord(B1, C3, knight);
  struct Case {
    Move move;
    int depth;
    int history_after;
    Move killer1_after, killer2_after;
  };
  // The rows build on each other, as tables and killers are not reset between them. A quiet move
  // adds depth squared: 240 gives 57600, then 60 adds 3600 for 61200. A new killer pushes the old
  // first one into slot 2; a repeated one must not shift, or both slots would hold the same move
  // and the other killer would be lost.
  const Case cases[] = {
      {MakeMoveWord(E4, D5, pawn, pawn), 240, 0, other, 0},            // captures are not kept
      {MakeMoveWord(A7, A8, pawn, 0, queen), 240, 0, other, 0},        // nor promotions
      {quiet, 240, 240 * 240, quiet, other},                           // new killer
      {quiet, 60, 240 * 240 + 3600, quiet, other},                     // already killer 1
  };
  root_tree->killers[5][0] = other;
  root_tree->killers[5][1] = 0;
  for (const Case& c : cases) {
    UpdateHistoryKillers(root_tree, 5, c.depth, c.move, 1);
    EXPECT_EQ(history_w[quiet & 0xFFF], c.history_after);
    EXPECT_EQ(root_tree->killers[5][0], c.killer1_after);
    EXPECT_EQ(root_tree->killers[5][1], c.killer2_after);
  }
  // The last argument selects the side: 1 updated White's table only, so Black's entry for the
  // same move is still 0.
  EXPECT_EQ(history_b[quiet & 0xFFF], 0);
  // A score near the top stays there instead of wrapping negative.
  history_b[other & 0xFFF] = INT_MAX - 10;
  // Depth 600 would add 360000 where only 10 is left below INT_MAX.
  UpdateHistoryKillers(root_tree, 5, 600, other, 0);
  EXPECT_EQ(history_b[other & 0xFFF], INT_MAX);
}

}  // namespace
