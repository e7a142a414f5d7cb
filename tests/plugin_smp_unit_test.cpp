// The four-processor build's split blocks, linked in directly: what a
// finished child hands its parent, how far a stop reaches, what a taken
// block starts from, and when a split counts as stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "plugin/plugin.h"

namespace {

struct FreeTree {
  void operator()(SearchTree* t) const { free(t); }
};
using Tree = std::unique_ptr<SearchTree, FreeTree>;

Tree NewTree() { return Tree(static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)))); }

void SetLine(SearchTree* t, int ply, std::initializer_list<Move> moves) {
  PrincipalVariation& line = t->best_line[ply];
  int p = ply;
  for (Move m : moves) line.path_moves[p++] = m;
  line.pathl = static_cast<uint8_t>(p - 1);
}

// A child that split again below the parent's split node has its own split
// fields overwritten by that later split: the result must still go to the
// parent's split ply.
TEST(SplitBlocks, MergeUsesTheParentsSplitPly) {
  Tree parent = NewTree(), child = NewTree();
  parent->split_ply = 3;
  parent->split_value = 10;
  SetLine(parent.get(), 3, {101, 102});
  child->split_ply = 7;  // left by the child's own split further down
  child->split_value = 40;
  child->nodes_searched = 500;
  child->in_use = 1;
  SetLine(child.get(), 3, {201, 202, 203, 204});
  SetLine(child.get(), 7, {301});
  child->killers[5][0] = 77;

  MergeSplitBlock(parent.get(), child.get());

  EXPECT_EQ(parent->split_value, 40);
  EXPECT_EQ(parent->best_line[3].pathl, 6);
  EXPECT_EQ(parent->best_line[3].path_moves[3], 201u);
  EXPECT_EQ(parent->best_line[3].path_moves[6], 204u);
  EXPECT_EQ(parent->best_line[7].pathl, 0);
  EXPECT_EQ(parent->killers[5][0], 77u);
  EXPECT_EQ(parent->nodes_searched, 500u);
  EXPECT_EQ(child->in_use, 0);
}

// A stopped child, or one no better than the parent, gives only its counts.
TEST(SplitBlocks, MergeOfAStoppedOrWorseChildKeepsTheParentsLine) {
  for (const bool stopped : {true, false}) {
    Tree parent = NewTree(), child = NewTree();
    parent->split_ply = 4;
    parent->split_value = 50;
    SetLine(parent.get(), 4, {101});
    child->split_ply = 4;
    child->split_value = stopped ? 90 : 50;
    child->stop = stopped;
    child->nodes_searched = 7;
    child->in_use = 1;
    SetLine(child.get(), 4, {201, 202});
    MergeSplitBlock(parent.get(), child.get());
    EXPECT_EQ(parent->split_value, 50) << stopped;
    EXPECT_EQ(parent->best_line[4].path_moves[4], 101u) << stopped;
    EXPECT_EQ(parent->nodes_searched, 7u) << stopped;
    EXPECT_EQ(child->in_use, 0) << stopped;
  }
}

// A stop reaches every block below, and no block beside.
TEST(SplitBlocks, StopReachesEveryDescendant) {
  Tree top = NewTree(), a = NewTree(), b = NewTree(), a1 = NewTree(), other = NewTree();
  top->children[0] = a.get();
  top->children[2] = b.get();
  a->children[1] = a1.get();
  StopSplitBlock(top.get());
  EXPECT_TRUE(top->stop && a->stop && b->stop && a1->stop);
  EXPECT_FALSE(other->stop);
  EXPECT_EQ(top->block_lock, 0);
  EXPECT_EQ(a->block_lock, 0);
}


// The engine of the plug-in set up in this process, start position at the
// root.
class SplitSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPluginSearchHost();
    ASSERT_EQ(InitializeEngine(1024), 1);
  }
  void TearDown() override {
    host_stop.store(0);
    time_abort = 0;
    FreeEngineTables();
  }
};

// A block is reused split after split, search after search: what it starts
// from is its parent's, never what it held before. Its pawn entry would
// otherwise carry a structure scored with another root side or other tables.
TEST_F(SplitSearchTest, ATakenBlockStartsFromItsParent) {
  SearchTree* parent = root_tree;
  parent->split_ply = 3;
  parent->pawn_entry.key = parent->pos.pawn_hash_key;
  parent->pawn_entry.score = 5;
  parent->rep_fill_w = parent->rep_list_w + 7;
  parent->rep_fill_b = parent->rep_list_b + 6;
  parent->rep_list_w[6] = 0x1234;

  SearchTree* used = TakeSplitBlock(parent);
  ASSERT_NE(used, nullptr);
  used->stop = 1;
  used->pawn_entry.score = 99;  // left by its earlier work
  MergeSplitBlock(parent, used);

  SearchTree* child = TakeSplitBlock(parent);
  ASSERT_EQ(child, used) << "the first free block is taken again";
  EXPECT_EQ(child->in_use, 1);
  EXPECT_EQ(child->stop, 0);
  EXPECT_EQ(child->pos.hash_key, parent->pos.hash_key);
  EXPECT_EQ(child->pawn_entry.key, parent->pos.pawn_hash_key);
  EXPECT_EQ(child->pawn_entry.score, 5);
  EXPECT_EQ(child->rep_fill_w, child->rep_list_w + 7);
  EXPECT_EQ(child->rep_fill_b, child->rep_list_b + 6);
  EXPECT_EQ(child->rep_list_w[6], 0x1234u);
  EXPECT_EQ(child->last[3], child->move_list);
  EXPECT_EQ(child->split_ply, 3);
  MergeSplitBlock(parent, child);
}

// The deepest ply the host is told of is the first one still marked unreached
// in the main record: the plies that a child reached below the split count
// too, whichever child got furthest.
TEST_F(SplitSearchTest, AChildsReachBelowTheSplitCountsForItsParent) {
  SearchTree* parent = root_tree;
  auto first_unreached = [](const SearchTree* t) {
    int p = 1;
    while (p < kMaxPly + 3 && t->ply_state[p].rule_50_moves != 0xff) p++;
    return p;
  };
  for (int p = 0; p < kMaxPly + 3; p++) parent->ply_state[p].rule_50_moves = p <= 4 ? 0 : 0xff;
  parent->split_ply = 3;
  const struct {
    int reach;    // last ply the child reached
    int expected; // first unreached ply of the parent after the merge
  } cases[] = {{9, 10}, {6, 10}, {12, 13}};
  for (const auto& c : cases) {
    SearchTree* child = TakeSplitBlock(parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(first_unreached(child), 5) << "only the plies up to below the split are copied";
    for (int p = 5; p <= c.reach; p++) child->ply_state[p].rule_50_moves = 1;
    MergeSplitBlock(parent, child);
    EXPECT_EQ(first_unreached(parent), c.expected) << c.reach;
  }
}

// The host's stop reaches the search as the abort that the host's thread
// sets when it next looks: until then every thread of a split goes on, so
// that the split node is never handed back unfinished as finished (its
// searcher tests only the abort and its own stop).
TEST_F(SplitSearchTest, TheHostsStopAloneLeavesNoMoveOfASplitUnsearched) {
  processor_count = 2;
  InstallSplitHook();
  StartHelperThreads();
  SearchTree* tree = root_tree;
  const Move e4 = MakeMoveWord(E2, E4, pawn);
  tree->ply_state[1] = tree->ply_state[0];
  tree->current_move[1] = e4;
  MakeMove(tree, 1, e4, 1);
  tree->in_check[2] = 0;
  tree->hash_move[2] = 0;
  tree->last[2] = tree->move_list;
  tree->next_status[2].phase = 1;
  time_abort = 0;
  host_stop.store(1);
  // Depth of one ply: every move is a capture search, too short for the
  // host's thread to look at the host's flags while it waits.
  int value = 0, split = 0;
  for (int tries = 0; !split && tries < 100000; tries++) {
    split = search_host.split(tree, -50, 50, 0, 60, 2, 0, &value);
    if (!split) std::this_thread::yield();
  }
  const int aborted = time_abort;
  const int left = NextMove(tree, 2, 0);
  StopHelperThreads();
  ASSERT_EQ(split, 1) << "the helper never became idle";
  if (!aborted) {
    EXPECT_EQ(left, 0) << "a move of the split node was left unsearched";
  }
}

}  // namespace
