// The search: draw rules, mate scores, the capture search, the null move,
// the root move list, the iteration driver's stop rules and limits, and the
// time allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
    // The searches must not read the test's standard input (often /dev/null,
    // whose end would stop them).
    batch_mode = 1;
    sudden_death = 0;
    time_remaining = opponent_time_remaining = 180000;
    moves_to_time_control = tc_moves = 60;
    tc_time = 180000;
    increment = operator_time = usage_percent = 0;
    last_mate_score = 0;
    last_root_move = 0;
    easy_move = 0;
    draw_score[0] = draw_score[1] = drawscore = 0;
    iteration_depth = 0;
    root_alpha = root_beta = root_value = iteration_value = 0;
    next_time_check = 1 << 30;
    // A search stopped by an earlier test leaves its stop flags up.
    abort_search = 0;
    time_abort = 0;
  }
  void TearDown() override {
    batch_mode = 0;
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

  // The node at ply of a tree whose earlier plies hold the same position;
  // previous is the move that led to it and previous_flags its extension
  // flags (for the recapture test).
  int AtPly(const char* fen, int ply, Move previous = 0, int previous_flags = 0) {
    const int side = LoadFen(fen);
    SearchTree* t = root_tree;
    for (int p = 1; p <= ply; p++) t->ply_state[p] = t->ply_state[0];
    for (int p = 1; p < ply; p++) t->current_move[p] = 0;
    t->current_move[ply - 1] = previous;
    t->extension_flags[ply - 1] = static_cast<uint8_t>(previous_flags);
    t->in_check[ply] = static_cast<uint8_t>(
        IsSquareAttacked(t, side ? t->pos.white_king : t->pos.black_king, !side));
    t->last[ply] = t->move_list;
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

// King and knight against king: every line is a dead draw (0), so a root
// move scores 0 unless a table entry for the position after it says else.
const char* const kDeadDraw = "8/8/8/4k3/8/8/8/1N2K3 w - - 0 1";
const char* const kItalian = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";

// The table entry of the current position with side to move, or null.
const HashEntry* EntryOf(int side) {
  const uint64_t key = side ? root_tree->pos.hash_key : ~root_tree->pos.hash_key;
  auto matches = [&](const HashEntry* e) {
    return (e->word[2] ^ e->word[0]) == static_cast<uint32_t>(key) &&
           (e->word[3] ^ e->word[1]) == static_cast<uint32_t>(key >> 32);
  };
  const HashEntry* d = hash_table_depth + (static_cast<uint32_t>(key) & hash_mask_depth);
  if (matches(d)) return d;
  const HashEntry* a = hash_table_always + (static_cast<uint32_t>(key) & hash_mask_always);
  return matches(a) ? a : nullptr;
}

// The draft stored for the position after side plays m at ply; -1 for none.
int DraftAfter(int ply, Move m, int side) {
  MakeMove(root_tree, ply, m, side);
  const HashEntry* e = EntryOf(!side);
  UnmakeMove(root_tree, ply, m, side);
  return e ? static_cast<int>(e->word[0] >> 17) : -1;
}

// A table entry for the position after White's root move m, from Black's
// side (type 1 lower bound, 2 upper bound, 3 exact), deep enough for any
// search here.
void StoreAfterRootMove(Move m, int type, int value) {
  MakeMove(root_tree, 1, m, 1);
  root_tree->best_line[2].pathl = 0;
  root_tree->current_move[2] = 0;
  HashStore(root_tree, 2, 2000, 0, type, value, 0);
  UnmakeMove(root_tree, 1, m, 1);
}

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

// The search reports only through the installed host: without one it prints
// nothing, and the hooks change nothing it finds.
TEST_F(SearchTest, SearchWithoutAHostFindsTheSameAndPrintsNothing) {
  display_options = 0xCFF;
  const int saved_noise = noise_level;
  noise_level = 0;
  testing::internal::CaptureStdout();
  const int with_host = Think(kItalian, 5);
  const uint64_t nodes_with_host = root_tree->nodes_searched;
  const Move move_with_host = root_tree->best_line[0].path_moves[1];
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("5->"), std::string::npos);

  const SearchHost saved = search_host;
  search_host = SearchHost{};
  ClearHashTables();
  ClearHistoryTables();
  std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
  std::memset(&last_pv, 0, sizeof(last_pv));
  testing::internal::CaptureStdout();
  const int without_host = Think(kItalian, 5);
  const std::string silent = testing::internal::GetCapturedStdout();
  search_host = saved;
  noise_level = saved_noise;
  EXPECT_EQ(silent, "");
  EXPECT_EQ(without_host, with_host);
  EXPECT_EQ(root_tree->nodes_searched, nodes_with_host);
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], move_with_host);
  // The position is left as it was: a search runs again from it.
  display_options = 0;
  Think(kItalian, 3);
  EXPECT_NE(root_tree->best_line[0].path_moves[1], 0u);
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

// Internal deepening runs at depth 180 and more on the principal line: at an
// odd ply the node's window is the root window, at an even ply the root
// window turned round. The start position has no captures, so the move the
// shallow search found stays the node's hash move.
TEST_F(SearchTest, InternalDeepeningOnThePrincipalLineOnly) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  iteration_depth = 5;
  root_alpha = -1000;
  root_beta = 3000;
  const struct {
    int ply, alpha, beta, depth, do_null;
    bool deepened;
  } cases[] = {
      {2, -3000, 1000, 180, 1, true},  {2, -1000, 3000, 180, 1, false},
      {3, -1000, 3000, 180, 1, true},  {3, -3000, 1000, 180, 1, false},
      {2, -3000, 1000, 179, 1, false}, {3, -1000, 3000, 179, 1, false},
      {2, -3000, 1000, 180, 0, false},
  };
  for (const auto& c : cases) {
    const int side = AtPly(start, c.ply);
    ClearHashTables();
    const std::vector<Move> legal = LegalMoves(root_tree, c.ply, side);
    Search(root_tree, c.alpha, c.beta, side, c.depth, c.ply, c.do_null);
    const Move hash = root_tree->hash_move[c.ply];
    if (c.deepened)
      EXPECT_NE(std::find(legal.begin(), legal.end(), hash), legal.end())
          << "ply " << c.ply << " depth " << c.depth << " move " << hash;
    else
      EXPECT_EQ(hash, 0u) << "ply " << c.ply << " window " << c.alpha << " " << c.beta
                          << " depth " << c.depth << " null " << c.do_null;
  }
  // Below 180 the shallow search would be a capture search, which finds no
  // move; the node count shows whether it ran. Only the root window differs
  // between the two searches of each pair (at 180 the deepening changes the
  // count, here to fewer nodes through the better first move).
  for (int depth : {179, 180}) {
    uint64_t nodes[2];
    for (int on_line : {1, 0}) {
      root_alpha = on_line ? -1000 : -1001;
      const int side = AtPly(start, 2);
      ClearHashTables();
      ClearHistoryTables();
      std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
      root_tree->nodes_searched = 0;
      Search(root_tree, -3000, 1000, side, depth, 2, 1);
      nodes[on_line] = root_tree->nodes_searched;
    }
    if (depth == 180)
      EXPECT_NE(nodes[1], nodes[0]);
    else
      EXPECT_EQ(nodes[1], nodes[0]);
  }
}

// Each child stores its result with the depth it was searched to: the
// node's depth less a ply plus the extensions, which count in full up to
// twice the iteration depth and half beyond, and never add up to more than
// one ply.
TEST_F(SearchTest, ExtensionsAddUpToOnePlyAndHalveBeyondTwiceTheIteration) {
  // Rxd5 takes back on d5 with check.
  const char* recapture = "3k4/8/8/3r4/8/8/8/3RK3 w - - 0 1";
  const Move took_rook = MakeMoveWord(A5, D5, rook, rook);
  const Move took_knight = MakeMoveWord(A5, D5, rook, knight);
  const Move rxd5 = MakeMoveWord(D1, D5, rook, rook);
  const Move e7 = MakeMoveWord(E6, E7, pawn);
  const Move kg8 = MakeMoveWord(H8, G8, king);
  const char* one_reply = "7k/8/4N3/8/8/8/8/K4R1R b - - 0 1";
  const struct {
    const char* fen;
    Move previous;
    int previous_flags, iteration;
    Move move;
    int draft;
    const char* why;
  } cases[] = {
      // The node is at ply 3: iteration 2 gives full extensions, 1 half.
      {recapture, took_rook, 0, 2, rxd5, 180 - 60 + 60, "check 45 and recapture 45: one ply"},
      {recapture, took_rook, 0, 1, rxd5, 180 - 60 + 22 + 22, "both halved"},
      {recapture, 0, 0, 2, rxd5, 180 - 60 + 45, "check only"},
      {recapture, 0, 0, 1, rxd5, 180 - 60 + 22, "check only, halved"},
      {recapture, took_knight, 0, 2, rxd5, 165, "a rook for a knight is no recapture"},
      {recapture, took_rook, 2, 2, rxd5, 165, "the capture before was a recapture"},
      {recapture, took_rook, 0, 2, MakeMoveWord(D1, D4, rook), 120, "a quiet move"},
      {"k7/8/4P3/8/8/8/8/4K3 w - - 0 1", 0, 0, 2, e7, 165, "pawn to the seventh"},
      {"k7/8/4P3/8/8/8/8/4K3 w - - 0 1", 0, 0, 1, e7, 180 - 60 + 22, "pawn to the seventh, halved"},
      {"5k2/8/4P3/8/8/8/8/4K3 w - - 0 1", 0, 0, 2, e7, 180, "pawn to the seventh with check"},
      {"4k3/8/8/8/8/4p3/8/K7 b - - 0 1", 0, 0, 2, MakeMoveWord(E3, E2, pawn), 165,
       "Black pawn to the second"},
      {one_reply, 0, 0, 2, kg8, 165, "the only reply to check"},
      {one_reply, 0, 0, 1, kg8, 180 - 60 + 22, "the only reply, halved"},
  };
  for (const auto& c : cases) {
    const int side = AtPly(c.fen, 3, c.previous, c.previous_flags);
    ClearHashTables();
    iteration_depth = c.iteration;
    Search(root_tree, -32768, 32768, side, 180, 3, 1);
    EXPECT_EQ(DraftAfter(3, c.move, side), c.draft) << c.fen << ": " << c.why;
  }
}

TEST_F(SearchTest, MateThreatFoundByTheNullMoveExtendsTheMoves) {
  // Passing lets Ra1 mate (the null move scores ply - 32766), so every move
  // is extended by `threat` and the node's entry keeps the threat. White is
  // 300 up: the node fails high on 0..100 with some move.
  const char* fen = "r5k1/5ppp/8/7N/7N/1PP5/5PPP/6K1 w - - 0 1";
  iteration_depth = 10;
  for (int amount : {45, 0}) {
    threat = amount;
    const int side = AtPly(fen, 2);
    ClearHashTables();
    root_tree->mate_extensions_done = 0;
    EXPECT_GE(Search(root_tree, 0, 100, side, 300, 2, 1), 100);
    const HashEntry* e = EntryOf(side);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((e->word[1] >> 26) & 1, 1u) << "mate threat bit";
    const Move cut = e->word[1] & 0x1FFFFF;
    ASSERT_NE(cut, 0u);
    EXPECT_EQ(DraftAfter(2, cut, side), 300 - 60 + amount) << amount;
    EXPECT_GT(root_tree->mate_extensions_done, 0u);
  }
  threat = 45;
  // No threat once the king has a square: the null move itself fails high.
  const int side = AtPly("r5k1/5ppp/8/7N/7N/1PP4P/5PP1/6K1 w - - 0 1", 2);
  ClearHashTables();
  root_tree->mate_extensions_done = 0;
  Search(root_tree, 0, 100, side, 300, 2, 1);
  ASSERT_NE(EntryOf(side), nullptr);
  EXPECT_EQ((EntryOf(side)->word[1] >> 26) & 1, 0u);
  EXPECT_EQ(root_tree->mate_extensions_done, 0u);
}

TEST_F(SearchTest, MateThreatFromTheTableExtendsTheMoves) {
  // A king-and-pawn position (no null move without pieces) with an entry
  // that holds nothing but the mate-threat mark: e3 is searched 15 deeper.
  const char* fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  const Move e3 = MakeMoveWord(E2, E3, pawn);
  iteration_depth = 10;
  for (int marked : {0, 1}) {
    const int side = AtPly(fen, 2);
    ClearHashTables();
    root_tree->current_move[2] = 0;
    if (marked) HashStore(root_tree, 2, 0, side, 1, -32000, 1);
    root_tree->mate_extensions_done = 0;
    Search(root_tree, -32768, 32768, side, 180, 2, 1);
    EXPECT_EQ(DraftAfter(2, e3, side), marked ? 165 : 120);
    // e3, e4 and four king moves.
    EXPECT_EQ(root_tree->mate_extensions_done, marked ? 6u : 0u);
  }
}

TEST_F(SearchTest, QuiescenceDropsCapturesThatCannotReachAlpha) {
  // The threshold is alpha - material - 100 (stand pat below alpha): exd5
  // (gain 300, material -200) is tried up to alpha 200; a8=Q (gain 900,
  // material +100) up to alpha 1100. A tried move adds its child's node.
  const struct {
    const char* fen;
    int alpha;
    uint64_t nodes;
  } cases[] = {
      {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", 200, 2},
      {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", 201, 1},
      {"7k/P7/8/8/8/8/8/K7 w - - 0 1", 1100, 2},
      {"7k/P7/8/8/8/8/8/K7 w - - 0 1", 1101, 1},
  };
  for (const auto& c : cases) {
    const int side = AtPly(c.fen, 2);
    ASSERT_LE(Evaluate(root_tree, 2, side, -32768, 32768), c.alpha) << c.fen;
    root_tree->nodes_searched = 0;
    EXPECT_EQ(QuiescenceSearch(root_tree, c.alpha, c.alpha + 5000, side, 2), c.alpha) << c.fen;
    EXPECT_EQ(root_tree->nodes_searched, c.nodes) << c.fen << " alpha " << c.alpha;
  }
}

TEST_F(SearchTest, QuiescenceOrdersEqualTradesByTheThreshold) {
  // Rxd7 (rook for rook, the king takes back) and exf5 (pawn takes knight,
  // 300). While the threshold is 0 or less the rook trade keeps its 500;
  // above 0 it is scored by the exchange, 0, and goes second. The kept moves
  // stay at the front of the ply's list in search order.
  const char* fen = "4k3/3r3p/8/5n2/4P3/8/8/3R3K w - - 0 1";
  const Move rxd7 = MakeMoveWord(D1, D7, rook, rook);
  const Move exf5 = MakeMoveWord(E4, F5, pawn, knight);
  const int side = AtPly(fen, 2);
  const int stand_pat = Evaluate(root_tree, 2, side, -32768, 32768);
  ASSERT_EQ(root_tree->pos.material_evaluation, -300);
  ASSERT_LE(stand_pat + 300 - 100, 0);  // the threshold with best = stand pat
  ASSERT_LT(stand_pat, -150);
  const struct {
    int alpha;
    Move first, second;
  } cases[] = {{-32000, rxd7, exf5}, {-150, exf5, rxd7}};  // threshold <= 0; 50
  for (const auto& c : cases) {
    AtPly(fen, 2);
    QuiescenceSearch(root_tree, c.alpha, 32000, side, 2);
    EXPECT_EQ(root_tree->last[2][0], c.first) << c.alpha;
    EXPECT_EQ(root_tree->last[2][1], c.second) << c.alpha;
  }
}

TEST_F(SearchTest, QuiescenceCaptureOfTheKingReturnsBeta) {
  // Black left its king en prise: the previous move was illegal.
  const char* fen = "4k3/8/8/8/8/8/8/4RK2 w - - 0 1";
  for (auto [alpha, beta] : {std::pair{-100, 5000}, std::pair{4000, 4500}}) {
    const int side = AtPly(fen, 2);
    root_tree->nodes_searched = 0;
    EXPECT_EQ(QuiescenceSearch(root_tree, alpha, beta, side, 2), beta);
    EXPECT_EQ(root_tree->nodes_searched, 1u);
  }
}

// After a new best score v at the root a later move needs v + 40 to fail
// high; up to v + 39 it becomes the new best with the window v' .. v' + 40.
TEST_F(SearchTest, RootMoveMustBeatTheBestByFortyToFailHigh) {
  const struct {
    int second, result, root_beta;
    bool second_best;
  } cases[] = {
      {100, 100, 140, false}, {101, 101, 141, true}, {139, 139, 179, true}, {140, 140, 140, true},
  };
  for (const auto& c : cases) {
    LoadFen(kDeadDraw);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    BuildRootMoveList(1);
    ASSERT_GE(root_move_count, 3);
    const Move first = root_moves[0].move, second = root_moves[1].move;
    ClearHashTables();
    StoreAfterRootMove(first, 3, -100);
    StoreAfterRootMove(second, 3, -c.second);
    root_wtm = 1;
    iteration_depth = 2;
    root_alpha = root_value = -500;
    root_beta = 500;
    EXPECT_EQ(SearchRoot(root_tree, -500, 500, 1, 2 * 60 + 45), c.result) << c.second;
    EXPECT_EQ(root_beta, c.root_beta) << c.second;
    EXPECT_EQ(root_moves[0].move, c.second_best ? second : first) << c.second;
    EXPECT_EQ(root_tree->best_line[0].path_moves[1], c.second_best ? second : first) << c.second;
  }
}

TEST_F(SearchTest, EasyMoveNeedsAMarginAndARecaptureOrALowScore) {
  // exd5 takes back a knight and stands +200, every other move a knight
  // down: the margin is wide, the score not low.
  const char* retake = "6k1/2p5/8/3n4/4P3/8/PP6/6K1 w - - 0 1";
  // Two ways to take back: no margin.
  const char* two_ways = "6k1/2p5/8/3n4/2P1P3/8/P7/6K1 w - - 0 1";
  // exd5 wins a knight back but leaves White -100: a low score.
  const char* low = "4k3/pp6/8/3n4/4P3/8/8/4K3 w - - 0 1";
  const Move exd5 = MakeMoveWord(E4, D5, pawn, knight);
  const struct {
    const char* fen;
    Move last;
    bool wide, low, easy;
    const char* why;
  } cases[] = {
      {retake, MakeMoveWord(F6, D5, knight, knight), true, false, true, "a recapture"},
      {retake, MakeMoveWord(F6, D5, knight, bishop), true, false, true, "any capture landing there"},
      {retake, MakeMoveWord(D7, C6, knight), true, false, false, "the knight landed elsewhere"},
      {retake, 0, true, false, false, "no move before"},
      {two_ways, MakeMoveWord(F6, D5, knight, knight), false, false, false, "no margin"},
      {low, 0, true, true, true, "a low score"},
  };
  for (const auto& c : cases) {
    LoadFen(c.fen);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    last_root_move = c.last;
    BuildRootMoveList(1);
    ASSERT_GE(root_move_count, 2);
    EXPECT_EQ(Captured(root_moves[0].move), knight) << c.why;
    EXPECT_EQ(To(root_moves[0].move), D5) << c.why;
    const int* score = root_tree->sort_value;
    ASSERT_EQ(score[0] > score[1] + 200, c.wide) << c.why << ": " << score[0] << " " << score[1];
    ASSERT_EQ(score[0] < 100, c.low) << c.why << ": " << score[0];
    EXPECT_EQ(easy_move, c.easy ? 1 : 0) << c.why;
  }
  EXPECT_EQ(root_moves[0].move, exd5);
  last_root_move = 0;
}

TEST_F(SearchTest, NewBestLineEndsTheEasyMoveOnlyWhenTheBestMoveChanges) {
  LoadFen(kItalian);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  iteration_depth = 3;
  for (int which : {0, 2}) {
    BuildRootMoveList(1);
    const Move best = root_moves[0].move, next = root_moves[1].move, m = root_moves[which].move;
    easy_move = 1;
    root_tree->current_move[1] = m;
    // An earlier search may have left m in the line.
    root_tree->best_line[1].pathl = 0;
    root_tree->best_line[1].path_moves[1] = 0;
    // A fail high: nothing is shown, the line is the move alone.
    NewBestLine(root_tree, 100, 50);
    EXPECT_EQ(root_moves[0].move, m);
    EXPECT_EQ(root_moves[1].move, which ? best : next);
    EXPECT_EQ(root_moves[2].move, which ? next : root_moves[2].move);
    EXPECT_EQ(easy_move, which ? 0 : 1);
    EXPECT_EQ(root_tree->best_line[0].pathl, 1);
    EXPECT_EQ(root_tree->best_line[0].path_moves[1], m);
  }
  // After a stop nothing changes.
  BuildRootMoveList(1);
  const Move best = root_moves[0].move;
  easy_move = 1;
  root_tree->current_move[1] = root_moves[2].move;
  time_abort = 1;
  NewBestLine(root_tree, 100, 50);
  time_abort = 0;
  EXPECT_EQ(root_moves[0].move, best);
  EXPECT_EQ(easy_move, 1);
  easy_move = 0;
}

TEST_F(SearchTest, NextRootMoveHandsBackAFirstMoveThatFailedLow) {
  LoadFen(kItalian);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  BuildRootMoveList(1);
  iteration_depth = 2;  // the time check never stops these
  root_alpha = -40;
  const struct {
    uint8_t status0, status1;
    int root_value, result, index;
    const char* why;
  } cases[] = {
      {0x80, 0, -40, 0, -1, "the first move got no score: searched again first"},
      {0x82, 0, -40, 11, 1, "it failed high before in this search"},
      {0x80, 0, 10, 11, 1, "it has a score"},
      {0, 0, -40, 11, 0, "nothing handed out yet"},
      {0x80, 0x80, -40, 11, 2, "two handed out"},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < root_move_count; i++) root_moves[i].status = 0;
    root_moves[0].status = c.status0;
    root_moves[1].status = c.status1;
    root_value = c.root_value;
    abort_search = 0;
    EXPECT_EQ(NextRootMove(root_tree, 1), c.result) << c.why;
    if (c.index >= 0) {
      EXPECT_EQ(root_tree->current_move[1], root_moves[c.index].move) << c.why;
      EXPECT_EQ(root_tree->root_move_index, c.index) << c.why;
      EXPECT_TRUE(root_moves[c.index].status & 0x80) << c.why;
    }
  }
  for (int i = 0; i < root_move_count; i++) root_moves[i].status = 0;
}

class SearchWindowTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    saved_noise_ = noise_level;
    saved_test_mode_ = test_mode;
    noise_level = 0;
    test_mode = 1;  // keep the table's scores through PrepareEvaluation
    LoadFen(kDeadDraw);
    root_tree->ply_state[1] = root_tree->ply_state[0];
    BuildRootMoveList(1);
    first_ = root_moves[0].move;
    first_san_ = FormatMoveSAN(first_, root_tree, 1, 1);
    // One iteration, the fifth, in the window -40..40.
    last_pv.path_depth = 4;
    last_value = 0;
    search_depth_limit = 5;
  }
  void TearDown() override {
    noise_level = saved_noise_;
    test_mode = saved_test_mode_;
    last_value = 0;
    SearchTest::TearDown();
  }
  std::string Run() {
    testing::internal::CaptureStdout();
    result_ = Iterate(1, 1, 1);
    return testing::internal::GetCapturedStdout();
  }
  Move first_ = 0;
  std::string first_san_;
  int result_ = 0;
  int saved_noise_ = 0, saved_test_mode_ = 0;
};

TEST_F(SearchWindowTest, FailHighIsSearchedAgainFromTheOldBetaLessOne) {
  // After the first move Black is held to -100 at most: on -40..40 the move
  // fails high with 100. Searched again on 39..32769 the bound no longer
  // applies and the move scores its real 0: a fail low after a fail high is
  // the iteration's result, and no value lies inside the window.
  StoreAfterRootMove(first_, 2, -100);
  iteration_value = 777;
  display_options = 2 | 0x100;
  const std::string out = Run();
  EXPECT_NE(out.find("     ++   " + first_san_ + "!!\n"), std::string::npos) << out;
  EXPECT_EQ(result_, 777);
  EXPECT_EQ(root_alpha, 39 - 40);
  EXPECT_EQ(root_beta, 39 + 40);
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], first_);
  // The node table marks the first move as failed high, not low.
  const size_t table = out.find("       move       nodes      hi/low\n");
  ASSERT_NE(table, std::string::npos) << out;
  const size_t row = out.find(first_san_ + "  ", table);
  ASSERT_NE(row, std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find('\n', row) - 8, 9), "   1   0\n") << out;
}

TEST_F(SearchWindowTest, FailLowSearchesTheFirstMoveAgainBeforeTheOthers) {
  // After the first move Black has at least 100: on -40..40 the move fails
  // low and the iteration stops there; searched again on -32769..40 it scores
  // its real 0, which no other move beats.
  StoreAfterRootMove(first_, 1, 100);
  display_options = 4 | 0x100;
  const std::string out = Run();
  EXPECT_NE(out.find("     --   " + first_san_ + "\n"), std::string::npos) << out;
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(root_tree->best_line[0].path_moves[1], first_);
  EXPECT_EQ(root_alpha, -40);
  EXPECT_EQ(root_beta, 40);
  const size_t table = out.find("       move       nodes      hi/low\n");
  ASSERT_NE(table, std::string::npos) << out;
  const size_t row = out.find(first_san_ + "  ", table);
  ASSERT_NE(row, std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find('\n', row) - 8, 9), "   0   1\n") << out;
}

TEST_F(SearchTest, TimeCheckSteps) {
  LoadFen(kItalian);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  BuildRootMoveList(1);
  const int count = root_move_count;
  struct Case {
    int iteration, moves, handed_out, failed_low, value, previous, elapsed, remaining, st, may_stop;
    int expected;
    const char* why;
  };
  // Target 1000, absolute limit 10000, root alpha -40.
  const Case cases[] = {
      {5, count, 2, 0, 0, 0, 500, 100000, 0, 1, 0, "before the target"},
      {5, count, 2, 0, 0, 0, 12000, 100000, 0, 0, 1, "past the absolute limit"},
      {2, count, 2, 0, 0, 0, 12000, 100000, 0, 1, 0, "iterations 1 and 2 never stop on time"},
      {5, 1, 2, 0, 0, 0, 100, 100000, 0, 0, 1, "one root move after iteration 4"},
      {4, 1, 2, 0, 0, 0, 100, 100000, 0, 0, 0, "one root move at iteration 4"},
      {5, count, 1, 0, -40, 0, 1500, 100000, 0, 0, 1, "the first move has no score yet"},
      {5, count, 2, 0, -10, 0, 1500, 100000, 0, 0, 0, "holding its value: between moves only"},
      {5, count, 2, 0, -10, 0, 1500, 100000, 0, 1, 1, "holding its value, between moves"},
      {5, count, 1, 0, -10, 0, 1500, 100000, 0, 0, 1, "while the first move is searched"},
      {5, count, 2, 0, -10, 0, 2100, 100000, 0, 0, 1, "holding, past twice the target"},
      {5, count, 2, 0, -10, 0, 1100, 100000, 1000, 0, 1, "a fixed time per move"},
      {5, count, 2, 1, 400, 0, 1500, 100000, 0, 1, 1, "failed low but above 350"},
      {5, count, 2, 1, -10, 0, 1500, 100000, 0, 1, 0, "failed low: up to 2.5 times"},
      {5, count, 2, 0, -30, 0, 2400, 100000, 0, 1, 0, "dropping by 30: up to 2.5 times"},
      {5, count, 2, 0, -30, 0, 2600, 100000, 0, 1, 1, "dropping by 30, past 2.5 times"},
      {5, count, 2, 0, -30, 0, 2600, 100000, 0, 0, 0, "the same inside a root move"},
      {5, count, 2, 1, 600, 700, 2600, 100000, 0, 1, 1, "failed low but above 550"},
      {5, count, 2, 0, -100, 0, 2600, 100000, 0, 1, 0, "dropping by 100: up to 6 times"},
      {5, count, 2, 0, -100, 0, 2600, 3000, 0, 1, 1, "dropping, with the clock nearly out"},
      {5, count, 2, 0, -100, 0, 6100, 100000, 0, 1, 1, "past 6 times the target"},
  };
  for (const Case& c : cases) {
    root_move_count = c.moves;
    for (int i = 0; i < count; i++) root_moves[i].status = i < c.handed_out ? 0x80 : 0;
    root_moves[0].status |= static_cast<uint8_t>(c.failed_low);
    iteration_depth = c.iteration;
    time_limit = 1000;
    absolute_time_limit = 10000;
    time_remaining = c.remaining;
    search_time_limit = c.st;
    easy_move = 0;
    root_alpha = -40;
    root_value = c.value;
    iteration_value = c.previous;
    start_time = ReadClock(time_type) - c.elapsed;
    EXPECT_EQ(TimeCheck(c.may_stop), c.expected) << c.why;
  }
  // A node limit stops at once, from the first iteration on.
  root_move_count = count;
  iteration_depth = 1;
  search_nodes_limit = 1000;
  root_tree->nodes_searched = 1001;
  EXPECT_EQ(TimeCheck(0), 1);
  root_tree->nodes_searched = 1000;
  EXPECT_EQ(TimeCheck(0), 0);
  // Pondering on a single root move does not stop.
  root_move_count = 1;
  iteration_depth = 5;
  pondering = 1;
  EXPECT_EQ(TimeCheck(1), 0);
  pondering = 0;
  search_nodes_limit = 0;
  root_tree->nodes_searched = 0;
  time_remaining = 180000;
  for (int i = 0; i < count; i++) root_moves[i].status = 0;
  root_move_count = count;
}

TEST_F(SearchTest, StatisticsLinesAfterTheSearch) {
  // White is a rook and a pawn up, Black to move: mat=-6.
  display_options = 8 | 0x10;
  testing::internal::CaptureStdout();
  Think("4k3/8/8/8/8/8/4P3/R3K3 b - - 0 1", 4);
  const std::string out = testing::internal::GetCapturedStdout();
  const SearchTree* t = root_tree;
  auto n = [](uint64_t v) { return std::to_string(v); };
  EXPECT_NE(out.find("  mat=-6  n=" + n(t->nodes_searched) + "  fh="), std::string::npos) << out;
  // The fail-high counts were raised by one for the line.
  ASSERT_GT(t->fail_high, 0u);
  EXPECT_NE(out.find("  fh=" + n(t->fail_high_first * 100 / t->fail_high) + "%  nps="),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("              ext-> checks=" + n(t->check_extensions_done) +
                     " recaps=" + n(t->recapture_extensions_done) +
                     " pawns=" + n(t->passed_pawn_extensions_done) +
                     " 1rep=" + n(t->one_reply_extensions_done) +
                     " thrt:" + n(t->mate_extensions_done) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("              predicted=" + std::to_string(predicted) +
                     "  nodes=" + n(t->nodes_searched) + "  evals=" + n(t->evaluations) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("              endgame tablebase-> probes done=0  successful=0\n"),
            std::string::npos)
      << out;
  uint64_t used = 0;
  const uint32_t age = static_cast<uint32_t>(hash_age) & 7;
  for (uint32_t i = 0; i < hash_table_size; i++) used += (hash_table_depth[i].word[1] >> 29) == age;
  for (uint32_t i = 0; i < 2 * hash_table_size; i++)
    used += (hash_table_always[i].word[1] >> 29) == age;
  EXPECT_NE(out.find("              hashing-> trans/ref=" +
                     n(t->transposition_hits * 100 / (t->transposition_probes + 1)) + "%  pawn=" +
                     n(t->pawn_hits * 100 / (t->pawn_probes + 1)) + "%  used=" +
                     n(used * 100 / (3 * static_cast<uint64_t>(hash_table_size) + 1)) + "%\n"),
            std::string::npos)
      << out;
}

}  // namespace
