// The search: draw rules, mate scores, the capture search, the null move,
// the root move list, the iteration driver's stop rules and limits, and the
// time allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateHashTables(16, 15);
    ClearHashTables();
    ClearHistoryTables();
    std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
    std::memset(&last_pv, 0, sizeof(last_pv));
    display_options = 0;
    search_depth_limit = search_time_limit = 0;
    search_nodes_limit = 0;
    search_move = 0;
    thinking = pondering = puzzling = 0;
    analyze_mode = annotate_mode = 0;
    sudden_death = 0;
    time_remaining = opponent_time_remaining = 180000;
    moves_to_time_control = tc_moves = 60;
    tc_time = 180000;
    increment = operator_time = usage_percent = 0;
    last_mate_score = 0;
    last_root_move = 0;
    draw_score[0] = draw_score[1] = drawscore = 0;
    iteration_depth = 0;
    root_alpha = root_beta = root_value = iteration_value = 0;
    next_time_check = 1 << 30;
  }
  void TearDown() override {
    display_options = 0xCFF;
    search_depth_limit = search_time_limit = 0;
    search_nodes_limit = 0;
    thinking = 0;
  }

  // The position at ply 2 of the tree, reached from a root at ply 1 by no
  // move, with the given fifty-move count.
  int AtPlyTwo(const char* fen, int rule_50 = 0) {
    const int side = LoadFen(fen);
    SearchTree* t = root_tree;
    t->ply_state[0].rule_50_moves = static_cast<uint8_t>(rule_50);
    t->ply_state[1] = t->ply_state[2] = t->ply_state[0];
    t->current_move[1] = 0;
    t->in_check[2] = static_cast<uint8_t>(
        IsSquareAttacked(t, side ? t->pos.white_king : t->pos.black_king, !side));
    t->last[2] = t->move_list;
    return side;
  }

  int Think(const char* fen, int depth_limit) {
    const int side = LoadFen(fen);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    search_depth_limit = depth_limit;
    return Iterate(side, 1, 0);
  }
};

const char* const kMateInOne = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";  // Rd8#
const char* const kMateInTwo = "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1";      // Ra7 and Rb8#
const char* const kMateInThree = "8/8/8/8/7k/8/R7/1R4K1 w - - 0 1";

TEST_F(SearchTest, FiftyMoveRuleDrawsAtOneHundredHalfMoves) {
  draw_score[1] = 7;
  iteration_depth = 3;
  const int side = AtPlyTwo(kMateInOne, 100);
  EXPECT_EQ(Search(root_tree, -32768, 32768, side, 180, 2, 1), 7);
  // At 99 the node is searched; its quiet mate then meets the rule one ply on.
  AtPlyTwo(kMateInOne, 99);
  ClearHashTables();
  const int v = Search(root_tree, -32768, 32768, side, 180, 2, 1);
  EXPECT_NE(v, 7);
  EXPECT_GT(v, 300);
  AtPlyTwo(kMateInOne, 90);
  ClearHashTables();
  EXPECT_EQ(Search(root_tree, -32768, 32768, side, 180, 2, 1), 32768 - 3);
}

TEST_F(SearchTest, RepetitionNeedsTwoOccurrencesNearTheRoot) {
  draw_score[1] = 7;
  iteration_depth = 4;
  for (int ply : {2, 3, 4}) {
    const int side = AtPlyTwo(kMateInOne, 20);
    SearchTree* t = root_tree;
    t->ply_state[ply] = t->ply_state[0];
    // One earlier occurrence of the position, with White to move.
    t->rep_list_w[0] = t->pos.hash_key;
    t->rep_list_w[1] = 12345;
    t->rep_list_w[2] = 999;
    t->rep_fill_w = t->rep_list_w + 2;
    t->last[ply] = t->move_list;
    t->in_check[ply] = 0;
    ClearHashTables();
    const int v = Search(t, -32768, 32768, side, 180, ply, 1);
    if (ply < 4)
      EXPECT_GT(v, 32000) << "ply " << ply;
    else
      EXPECT_EQ(v, 7) << "ply " << ply;
  }
}

TEST_F(SearchTest, MateAndStalemateScores) {
  iteration_depth = 5;
  draw_score[0] = -3;
  // Black to move is mated (back rank) and, in the second, stalemated.
  struct Case {
    const char* fen;
    int ply;
    int expected;
  } cases[] = {
      {"3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", 5, -32763},
      {"7k/5Q2/8/8/8/8/8/6K1 b - - 0 1", 5, -3},
  };
  for (const Case& c : cases) {
    const int side = AtPlyTwo(c.fen);
    SearchTree* t = root_tree;
    t->ply_state[c.ply] = t->ply_state[0];
    t->last[c.ply] = t->move_list;
    t->in_check[c.ply] =
        static_cast<uint8_t>(IsSquareAttacked(t, side ? t->pos.white_king : t->pos.black_king, !side));
    EXPECT_EQ(Search(t, -32768, 32768, side, 120, c.ply, 1), c.expected) << c.fen;
  }
}

TEST_F(SearchTest, DeepestPlyReturnsBeta) {
  const int side = AtPlyTwo(kMateInOne);
  root_tree->last[kMaxPly] = root_tree->move_list;
  EXPECT_EQ(Search(root_tree, -50, 77, side, 600, kMaxPly, 1), 77);
  EXPECT_EQ(QuiescenceSearch(root_tree, -50, 78, side, kMaxPly), 78);
}

TEST_F(SearchTest, QuiescenceStandsPatWithoutGenerating) {
  // White is a rook ahead: the static score is far above beta.
  const int side = AtPlyTwo(kMateInOne);
  root_tree->nodes_searched = 0;
  root_tree->last[3] = root_tree->move_list + 7;
  const int v = QuiescenceSearch(root_tree, -100, 0, side, 2);
  EXPECT_GE(v, 0);
  EXPECT_EQ(root_tree->nodes_searched, 1u);
  EXPECT_EQ(root_tree->last[3], root_tree->last[2]);
}

TEST_F(SearchTest, QuiescenceWinsHangingMaterial) {
  // White to move takes the undefended queen.
  const int side = AtPlyTwo("4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1");
  const int stand_pat = Evaluate(root_tree, 2, side, -32768, 32768);
  const int v = QuiescenceSearch(root_tree, -32768, 32768, side, 2);
  EXPECT_GT(v, stand_pat + 700);
  EXPECT_EQ(root_tree->best_line[1].pathl, 2);
  EXPECT_EQ(root_tree->best_line[1].path_moves[2], MakeMoveWord(D1, D5, rook, queen));
}

TEST_F(SearchTest, NullMoveNeedsMoreThanABishopAbove420) {
  // White has only a bishop (3 units) against a bare king: the null move is
  // tried at depth 420 and not at 421. A null move that cuts off leaves the
  // ply's current move at 0.
  const char* fen = "4k3/8/8/8/8/8/PPP5/2B1K3 w - - 0 1";
  iteration_depth = 10;
  for (int depth : {420, 421}) {
    const int side = AtPlyTwo(fen);
    ClearHashTables();
    root_tree->current_move[2] = 0x12345;
    const int v = Search(root_tree, -20001, -20000, side, depth, 2, 1);
    EXPECT_GE(v, -20000);
    if (depth == 420)
      EXPECT_EQ(root_tree->current_move[2], 0u);
    else
      EXPECT_NE(root_tree->current_move[2], 0u);
  }
}

TEST_F(SearchTest, NullMoveReductionStepsAbove360) {
  // The null move's search stores its result with the reduced draft.
  const char* fen = "4k3/8/8/8/8/8/PPPPP3/RNBQK3 w - - 0 1";
  iteration_depth = 10;
  for (auto [depth, draft] : {std::pair{360, 180}, std::pair{361, 121}}) {
    const int side = AtPlyTwo(fen);
    ClearHashTables();
    Search(root_tree, -20001, -20000, side, depth, 2, 1);
    const uint64_t key = side ? ~root_tree->pos.hash_key : root_tree->pos.hash_key;
    const HashEntry* e = hash_table_depth + (static_cast<uint32_t>(key) & hash_mask_depth);
    ASSERT_EQ(e->word[2] ^ e->word[0], static_cast<uint32_t>(key)) << depth;
    EXPECT_EQ(static_cast<int>(e->word[0] >> 17), draft) << depth;
  }
}

TEST_F(SearchTest, RootListPutsThePreviousBestFirstWithItsRealScore) {
  LoadFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  BuildRootMoveList(1);
  const int count = root_move_count;
  EXPECT_EQ(count, 27);
  const Move poor = MakeMoveWord(H2, H4, pawn);
  int poor_score = 0;
  for (int i = 0; i < count; i++)
    if (root_moves[i].move == poor) poor_score = root_tree->sort_value[i];
  EXPECT_NE(root_moves[0].move, poor);
  last_pv.path_moves[1] = poor;
  BuildRootMoveList(1);
  EXPECT_EQ(root_moves[0].move, poor);
  EXPECT_EQ(root_tree->sort_value[0], poor_score);
  EXPECT_EQ(root_move_count, count);
}

TEST_F(SearchTest, RootListScoresUnderPromotionsFiftyLower) {
  // The promoted man is not attacked: each score is the position's own
  // evaluation, less 50 for an under-promotion.
  LoadFen("8/1P6/8/8/8/8/8/K6k w - - 0 1");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  BuildRootMoveList(1);
  for (int i = 0; i < root_move_count; i++) {
    const Move m = root_moves[i].move;
    MakeMove(root_tree, 1, m, 1);
    const int own = -Evaluate(root_tree, 2, 0, -99999, 99999);
    UnmakeMove(root_tree, 1, m, 1);
    const int expected = own - (Promote(m) && Promote(m) != queen ? 50 : 0);
    EXPECT_EQ(root_tree->sort_value[i], expected) << FormatMoveSAN(m, root_tree, 1, 1);
  }
}

TEST_F(SearchTest, OneRootMoveIsNoEasyMove) {
  LoadFen("7k/8/4N3/8/8/8/8/K4R1R b - - 0 1");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  BuildRootMoveList(0);
  EXPECT_EQ(root_move_count, 1);
  EXPECT_EQ(root_moves[0].move, MakeMoveWord(H8, G8, king));
  EXPECT_EQ(easy_move, 0);
}

TEST_F(SearchTest, MatesStopAtIterationMaxOfFourAndTwoNMinusOne) {
  struct Case {
    const char* fen;
    int score;
    int last_iteration;
    const char* text;
  } cases[] = {
      {kMateInOne, 32766, 4, "   Mate"},
      {kMateInTwo, 32764, 4, "  Mat02"},
      {kMateInThree, 32762, 5, "  Mat03"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Think(c.fen, 0), c.score) << c.fen;
    EXPECT_EQ(iteration_depth, c.last_iteration) << c.fen;
    EXPECT_STREQ(FormatScore(c.score), c.text);
  }
  EXPECT_EQ(root_tree->best_line[0].pathl, 5);
  Think(kMateInOne, 0);
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], MakeMoveWord(D1, D8, rook));
  Think(kMateInTwo, 0);
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], MakeMoveWord(A2, A7, rook));
}

TEST_F(SearchTest, OneLegalMoveIsPlayedAfterIterationFour) {
  display_options = 0xCFF;
  testing::internal::CaptureStdout();
  Think("7k/8/4N3/8/8/8/8/K4R1R b - - 0 1", 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(iteration_depth, 5);
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], MakeMoveWord(H8, G8, king));
  EXPECT_NE(out.find("              time="), std::string::npos);
}

TEST_F(SearchTest, DepthAndNodeLimitsStopWhereTheySay) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  Think(fen, 5);
  EXPECT_EQ(iteration_depth, 5);
  search_nodes_limit = 200000;
  Think(fen, 0);
  // Polls come every nodes_between_time_checks nodes and before each root move.
  EXPECT_GT(root_tree->nodes_searched, 200000u);
  EXPECT_LE(root_tree->nodes_searched, 200000u + static_cast<uint64_t>(nodes_between_time_checks) + 1000);
}

TEST_F(SearchTest, TimeLimitsHold) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  thinking = 1;
  search_time_limit = 100;
  Think(fen, 0);
  EXPECT_LE(think_end_time - think_start_time, 130);
  EXPECT_GE(think_end_time - think_start_time, 95);
  // Sudden death with two seconds left: the search takes well under half.
  search_time_limit = 0;
  sudden_death = 1;
  time_remaining = 200;
  opponent_time_remaining = 200;
  Think(fen, 0);
  EXPECT_LE(think_end_time - think_start_time, 100 + 20);
}

TEST_F(SearchTest, MatedAndStalematedRoots) {
  display_options = 6;
  drawscore = 0;
  testing::internal::CaptureStdout();
  const int mated = Think("3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", 0);
  const int stalemated = Think("7k/5Q2/8/8/8/8/8/6K1 b - - 0 1", 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mated, -32767);
  EXPECT_EQ(stalemated, 0);
  EXPECT_EQ(root_tree->best_line[0].pathl, 0);
  const std::string lines =
      "              depth   time  score   variation\n"
      "                                    (no moves)\n";
  EXPECT_EQ(out, lines + lines);
}

TEST_F(SearchTest, SearchOfAMoveNotPlayableLeavesThePositionAlone) {
  // search_move names a Black move while White is to move: no root move is
  // searched, and the game position must come out as it went in.
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  LoadFen(fen);
  const Position before = root_tree->pos;
  root_tree->ply_state[1] = root_tree->ply_state[0];
  perft_total = 0;
  Perft(root_tree, 1, 3, 1);
  const uint64_t count = perft_total;
  search_move = static_cast<int>(MakeMoveWord(G8, F6, knight));
  search_depth_limit = 3;
  const int v = Iterate(1, 1, 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(search_move, 0);
  EXPECT_TRUE(SamePosition(before, root_tree->pos));
  perft_total = 0;
  Perft(root_tree, 1, 3, 1);
  EXPECT_EQ(perft_total, count);
}

// A restricted search that starts deeper with a narrow window far from the
// real score fails low on its one move; it must still end with that move.
TEST_F(SearchTest, RestrictedSearchFailingLowKeepsItsMove) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  LoadFen(fen);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const Move be2 = MakeMoveWord(F1, E2, bishop);
  for (int sign : {1, -1}) {
    ClearHashTables();
    std::memset(&last_pv, 0, sizeof(last_pv));
    last_pv.path_depth = 4;
    last_value = 500;
    search_move = sign * static_cast<int>(be2);
    search_depth_limit = 5;
    Iterate(1, 1, 0);
    const PrincipalVariation& line = root_tree->best_line[0];
    ASSERT_GE(line.pathl, 1) << sign;
    if (sign > 0)
      EXPECT_EQ(line.path_moves[1], be2);
    else
      EXPECT_NE(line.path_moves[1], be2);
  }
}

// Time allocation: the worked figures.
TEST_F(SearchTest, AllocateTimeFigures) {
  struct Case {
    const char* what;
    int sudden, tc_m, tc_t, tr, otr, inc, m, out_of_book, st, type;
    int limit, absolute;
  } cases[] = {
      {"40 in 5 min", 0, 40, 30000, 30000, 30000, 0, 40, 10, 0, 1, 750, 4500},
      {"sudden death", 1, 60, 180000, 60000, 60000, 0, 60, 10, 0, 1, 1500, 9000},
      {"increment early", 1, 60, 180000, 2900, 2900, 300, 60, 0, 0, 1, 360, 1085},
      {"st 10", 0, 60, 180000, 180000, 180000, 0, 60, 10, 1000, 1, 1000, 1000},
      {"puzzle with st 10", 0, 60, 180000, 180000, 180000, 0, 60, 10, 1000, 2, 100, 300},
      {"behind 33 times", 1, 60, 180000, 6000, 198000, 0, 60, 10, 0, 1, 1, 900},
      {"no moves left in control", 0, 0, 30000, 30000, 30000, 0, 0, 10, 0, 1, 30000, 15000},
  };
  for (const Case& c : cases) {
    sudden_death = c.sudden;
    tc_moves = c.tc_m;
    tc_time = c.tc_t;
    tc_secondary_moves = 0;
    tc_secondary_time = 90000;
    move_number = 1;
    time_remaining = c.tr;
    opponent_time_remaining = c.otr;
    increment = c.inc;
    moves_to_time_control = c.m;
    moves_out_of_book = c.out_of_book;
    search_time_limit = c.st;
    AllocateTime(c.type);
    EXPECT_EQ(time_limit, c.limit) << c.what;
    EXPECT_EQ(absolute_time_limit, c.absolute) << c.what;
  }
}

TEST_F(SearchTest, BehindOnTimeMessage) {
  display_options = 0x80;
  sudden_death = 1;
  time_remaining = 6000;
  opponent_time_remaining = 198000;
  testing::internal::CaptureStdout();
  AllocateTime(1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tuvrak is behind 32.0 on time, reducing by 1/96.\n"), std::string::npos);
  EXPECT_NE(out.find("              time limit 0.01 (9.00)\n"), std::string::npos) << out;
}

TEST_F(SearchTest, TimeCheckNeverStopsPonderingOnTime) {
  LoadFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  BuildRootMoveList(1);
  iteration_depth = 6;
  time_limit = absolute_time_limit = 10;
  start_time = ReadClock(time_type) - 5000;
  root_moves[0].status = 0x80;
  root_moves[1].status = 0x80;
  EXPECT_EQ(TimeCheck(1), 1);
  pondering = 1;
  EXPECT_EQ(TimeCheck(1), 0);
  pondering = 0;
  analyze_mode = 1;
  EXPECT_EQ(TimeCheck(1), 0);
  analyze_mode = 0;
  // An easy move stops at a third of the target, not before.
  easy_move = 1;
  time_limit = 3000;
  absolute_time_limit = 9000;
  root_value = iteration_value = 10;
  root_alpha = -100;
  start_time = ReadClock(time_type) - 900;
  EXPECT_EQ(TimeCheck(1), 0);
  start_time = ReadClock(time_type) - 1100;
  EXPECT_EQ(TimeCheck(1), 1);
  EXPECT_EQ(TimeCheck(0), 0);
  easy_move = 0;
}

}  // namespace
