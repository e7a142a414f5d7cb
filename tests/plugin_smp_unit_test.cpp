// The four-processor build's split blocks, linked in directly: what a
// finished child hands its parent, and how far a stop reaches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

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

}  // namespace
