// Transposition table: entry words, probe results, mate distances, bound
// clamping, the two-table replacement, score clearing, the iteration driver's
// installs and the behaviour without tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/test_util.h"

namespace {

constexpr Move kE2E4 = MakeMoveWord(E2, E4, pawn);    // 0x0000170C
constexpr Move kG1F3 = MakeMoveWord(G1, F3, knight);  // 0x00002546
constexpr Move kB1C3 = MakeMoveWord(B1, C3, knight);

struct ProbeResult {
  int r;
  int alpha;
  int beta;
  int mate_threat;
  Move move;
};

// Small tables (16 depth-preferred slots, 32 always-store slots) so that the
// tests can choose keys that share slots.
class HashTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AllocateHashTables(4, 4), 1);
    tree_ = root_tree;
    tree_->transposition_probes = 0;
    tree_->transposition_hits = 0;
    hash_age = 1;
  }
  void TearDown() override {
    AllocateHashTables(16, 15);
    hash_age = 0;
  }

  // Stores at ply with the move coming from where the search leaves it.
  void Store(uint64_t hash_key, int side, int ply, int depth, int type, int value,
             int mate_threat = 0, Move move = 0) {
    tree_->pos.hash_key = hash_key;
    tree_->current_move[ply] = move;
    tree_->best_line[ply].path_moves[ply] = move;
    tree_->best_line[ply].pathl = static_cast<uint8_t>(move ? ply : ply - 1);
    HashStore(tree_, ply, depth, side, type, value, mate_threat);
  }

  ProbeResult Probe(uint64_t hash_key, int side, int ply, int depth, int alpha,
                    int beta) {
    tree_->pos.hash_key = hash_key;
    tree_->hash_move[ply] = 0x55555;  // must be overwritten
    ProbeResult p{0, alpha, beta, -1, 0};
    p.r = HashProbe(tree_, ply, depth, side, &p.alpha, &p.beta, &p.mate_threat);
    p.move = tree_->hash_move[ply];
    return p;
  }

  SearchTree* tree_ = nullptr;
};

// Keys with a chosen low byte: slot (low & 15) in the depth table, (low & 31)
// in the always-store table.
constexpr uint64_t KeyWithLow(uint32_t high, uint32_t low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

bool SameEntry(const HashEntry& a, const HashEntry& b) {
  return std::memcmp(&a, &b, sizeof(HashEntry)) == 0;
}

const HashEntry kEmpty = {{0, 0xE0000000u, 0, 0}};

TEST_F(HashTable, AllocationLeavesAlignedEmptyTablesAndMasks) {
  EXPECT_EQ(hash_table_size, 16u);
  EXPECT_EQ(pawn_hash_size, 16u);
  EXPECT_EQ(log_hash_table_size, 4);
  EXPECT_EQ(log_pawn_hash_size, 4);
  EXPECT_EQ(hash_mask_depth, 15u);
  EXPECT_EQ(hash_mask_always, 31u);
  EXPECT_EQ(pawn_hash_mask, 15u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hash_table_depth) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hash_table_always) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pawn_hash_table) % 16, 0u);
  for (uint32_t i = 0; i < 16; i++) EXPECT_TRUE(SameEntry(hash_table_depth[i], kEmpty));
  for (uint32_t i = 0; i < 32; i++) EXPECT_TRUE(SameEntry(hash_table_always[i], kEmpty));
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(pawn_hash_table[i].key, 0u);
}

TEST_F(HashTable, ClearHashTablesEmptiesEverythingAndResetsAge) {
  Store(KeyWithLow(1, 2), 1, 1, 300, 3, 10, 0, kE2E4);
  Store(KeyWithLow(1, 2), 1, 1, 60, 1, 10, 0, kE2E4);  // to the always table
  pawn_hash_table[3].key = 99;
  pawn_hash_table[3].score = 7;
  hash_age = 5;
  ClearHashTables();
  EXPECT_EQ(hash_age, 0);
  for (uint32_t i = 0; i < 16; i++) EXPECT_TRUE(SameEntry(hash_table_depth[i], kEmpty));
  for (uint32_t i = 0; i < 32; i++) EXPECT_TRUE(SameEntry(hash_table_always[i], kEmpty));
  EXPECT_EQ(pawn_hash_table[3].key, 0u);
  EXPECT_EQ(pawn_hash_table[3].score, 0);
}

TEST_F(HashTable, EmptyTableFindsNothingButCountsTheProbe) {
  const ProbeResult p = Probe(0x0123456789ABCDEFull, 1, 1, 60, -100, 100);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.move, 0u);
  EXPECT_EQ(p.alpha, -100);
  EXPECT_EQ(p.beta, 100);
  EXPECT_EQ(p.mate_threat, -1);  // untouched without a matching entry
  EXPECT_EQ(tree_->transposition_probes, 1u);
  EXPECT_EQ(tree_->transposition_hits, 0u);
}

// Words worked out by hand from the layout (see hash.cpp).
TEST_F(HashTable, StoredEntryWords) {
  struct Case {
    const char* what;
    int age, side, ply, depth, type, value, mate_threat;
    Move move;
    uint32_t w0, w1;
  } cases[] = {
      // (300 << 17) + 150 + 65536; age 3, type 1, mate threat, e2e4.
      {"lower bound", 3, 1, 3, 300, 1, 150, 1, kE2E4, 0x02590096u, 0x6C00170Cu},
      // Mated in 7 from the root found at ply 5: -32761 - 4 = -32765.
      {"exact mate", 2, 1, 5, 120, 3, -32761, 0, kG1F3, 0x00F08003u, 0x58002546u},
      // Clamped to -32468 (65536 - 32468 = 0x812C); an upper bound has no move.
      {"upper bound", 7, 1, 1, 0, 2, -40000, 0, kE2E4, 0x0000812Cu, 0xF0000000u},
      // Black to move: the complement of 0xFEDCBA9876543210 is the same key.
      {"black", 3, 0, 3, 300, 1, 150, 1, kE2E4, 0x02590096u, 0x6C00170Cu},
  };
  for (const Case& c : cases) {
    ClearHashTables();
    hash_age = static_cast<int8_t>(c.age);
    const uint64_t hash_key = c.side ? 0x0123456789ABCDEFull : 0xFEDCBA9876543210ull;
    Store(hash_key, c.side, c.ply, c.depth, c.type, c.value, c.mate_threat, c.move);
    const HashEntry& e = hash_table_depth[0xF];  // 0x...EF & 15
    EXPECT_EQ(e.word[0], c.w0) << c.what;
    EXPECT_EQ(e.word[1], c.w1) << c.what;
    EXPECT_EQ(e.word[2], 0x89ABCDEFu ^ c.w0) << c.what;
    EXPECT_EQ(e.word[3], 0x01234567u ^ c.w1) << c.what;
  }
  // The first entry byte by byte, as it lies in memory.
  ClearHashTables();
  hash_age = 3;
  Store(0x0123456789ABCDEFull, 1, 3, 300, 1, 150, 1, kE2E4);
  const uint8_t expected[16] = {0x96, 0x00, 0x59, 0x02, 0x0C, 0x17, 0x00, 0x6C,
                                0x79, 0xCD, 0xF2, 0x8B, 0x6B, 0x52, 0x23, 0x6D};
  EXPECT_EQ(std::memcmp(&hash_table_depth[0xF], expected, 16), 0);
}

TEST_F(HashTable, KeyIsComplementedForBlack) {
  const uint64_t k = 0x1111222233334444ull;
  Store(k, 1, 1, 120, 3, 25, 0, kE2E4);
  EXPECT_EQ(Probe(k, 1, 1, 120, -50, 50).r, 3);
  EXPECT_EQ(Probe(k, 0, 1, 120, -50, 50).r, 0);   // same board, Black to move
  EXPECT_EQ(Probe(~k, 0, 1, 120, -50, 50).r, 3);  // the complement's entry
  Store(k, 0, 1, 120, 3, -25, 0, kG1F3);
  const ProbeResult b = Probe(k, 0, 1, 120, -50, 50);
  EXPECT_EQ(b.r, 3);
  EXPECT_EQ(b.alpha, -25);
  EXPECT_EQ(b.move, kG1F3);
}

// One entry in the depth-preferred table, probed with different depths and
// windows.
TEST_F(HashTable, ProbeResults) {
  struct Case {
    const char* what;
    int type, value, draft, depth, alpha, beta;
    int r, out_alpha, out_beta;
  } cases[] = {
      {"lower bound at beta", 1, 100, 300, 300, -50, 100, 1, -50, 100},
      {"lower bound above beta", 1, 120, 300, 240, -50, 100, 1, -50, 120},
      {"lower bound below beta", 1, 100, 300, 300, -50, 101, 0, -50, 101},
      {"lower bound too shallow", 1, 100, 300, 360, -50, 50, 0, -50, 50},
      {"upper bound at alpha", 2, -20, 300, 300, -20, 50, 2, -20, 50},
      {"upper bound below alpha", 2, -30, 300, 300, -20, 50, 2, -30, 50},
      {"upper bound above alpha", 2, -20, 300, 300, -30, 50, 4, -30, 50},
      {"upper bound at beta", 2, -20, 300, 300, -30, -20, 0, -30, -20},
      {"upper bound 180 shallower", 2, -20, 300, 480, -50, 50, 4, -50, 50},
      {"upper bound 181 shallower", 2, -20, 300, 481, -50, 50, 0, -50, 50},
      {"exact outside window", 3, 35, 300, 300, 50, 60, 3, 35, 60},
      {"exact too shallow", 3, 35, 300, 301, 50, 60, 4, 50, 60},
      {"exact too shallow at beta", 3, 35, 300, 301, 0, 35, 0, 0, 35},
      {"lower bound never avoids null", 1, 10, 600, 700, -50, 50, 0, -50, 50},
  };
  for (const Case& c : cases) {
    ClearHashTables();
    hash_age = 1;
    const uint64_t k = KeyWithLow(0xABCD, 0x1234);
    Store(k, 1, 1, c.draft, c.type, c.value, 1, c.type == 2 ? 0 : kG1F3);
    const ProbeResult p = Probe(k, 1, 1, c.depth, c.alpha, c.beta);
    EXPECT_EQ(p.r, c.r) << c.what;
    EXPECT_EQ(p.alpha, c.out_alpha) << c.what;
    EXPECT_EQ(p.beta, c.out_beta) << c.what;
    EXPECT_EQ(p.mate_threat, 1) << c.what;
    EXPECT_EQ(p.move, c.type == 2 ? 0u : kG1F3) << c.what;
  }
}

TEST_F(HashTable, ExactValueKeepsItsMoveOnlyWhenTheLineReachesThePly) {
  const uint64_t k = KeyWithLow(7, 7);
  tree_->pos.hash_key = k;
  tree_->best_line[4].path_moves[4] = kE2E4;
  tree_->best_line[4].pathl = 3;  // empty line at ply 4
  HashStore(tree_, 4, 60, 1, 3, 5, 0);
  EXPECT_EQ(Probe(k, 1, 4, 60, -9, 9).move, 0u);
  tree_->best_line[4].pathl = 6;
  HashStore(tree_, 4, 60, 1, 3, 5, 0);
  EXPECT_EQ(Probe(k, 1, 4, 60, -9, 9).move, kE2E4);
}

// Stored at ply p, probed at ply q: the mate distance from the position is
// kept, so the score seen from the root moves by q - p.
TEST_F(HashTable, MateScoresFollowThePly) {
  struct Case {
    int p, q, value, stored, read;
  } cases[] = {
      {5, 3, 32768 - 9, 32768 - 9 + 4, 32768 - 9 + 4 - 2},
      {3, 5, 32768 - 9, 32768 - 9 + 2, 32768 - 9 + 2 - 4},
      {1, 1, 32768 - 1, 32767, 32767},
      {10, 2, -(32768 - 12), -(32768 - 12) - 9, -(32768 - 12) - 9 + 1},
      {2, 10, -(32768 - 12), -(32768 - 12) - 1, -(32768 - 12) - 1 + 9},
      {64, 1, 32768 - 70, 32768 - 70 + 63, 32768 - 70 + 63},
      // 32468 itself is no mate score and is not moved.
      {9, 1, 32468, 32468, 32468},
      {9, 1, -32468, -32468, -32468},
      {9, 1, 32469, 32477, 32477},
  };
  for (const Case& c : cases) {
    ClearHashTables();
    hash_age = 1;
    const uint64_t k = KeyWithLow(0x77, 0x21);
    Store(k, 1, c.p, 120, 3, c.value);
    const HashEntry& e = hash_table_depth[1];
    EXPECT_EQ(static_cast<int>(e.word[0] & 0x1FFFF) - 65536, c.stored)
        << c.p << "->" << c.q << " " << c.value;
    const ProbeResult r = Probe(k, 1, c.q, 120, -32768, 32768);
    EXPECT_EQ(r.r, 3);
    EXPECT_EQ(r.alpha, c.read) << c.p << "->" << c.q << " " << c.value;
  }
}

TEST_F(HashTable, BoundsAreClampedAtTheMateLimit) {
  struct Case {
    int ply, type, value, stored;
  } cases[] = {
      {1, 1, 32600, 32468},   {7, 1, 32767, 32468},   {1, 1, 32468, 32468},
      {1, 1, 32467, 32467},   {1, 2, -32700, -32468}, {7, 2, -32768, -32468},
      {1, 2, -32468, -32468}, {1, 2, -32467, -32467},
      // Exact mate scores keep their distance (here at ply 1, unchanged).
      {1, 3, 32700, 32700},   {1, 3, -32700, -32700},
      // Bounds are never moved by the ply, in either direction.
      {7, 1, -32700, -32700}, {7, 2, 32700, 32700},
  };
  for (const Case& c : cases) {
    ClearHashTables();
    hash_age = 1;
    const uint64_t k = KeyWithLow(0x99, 0x05);
    Store(k, 1, c.ply, 60, c.type, c.value, 0, kE2E4);
    const HashEntry& e = hash_table_depth[5];
    EXPECT_EQ(static_cast<int>(e.word[0] & 0x1FFFF) - 65536, c.stored)
        << "type " << c.type << " value " << c.value;
  }
  // A clamped lower bound read back as a cut-off raises beta to 32468.
  ClearHashTables();
  hash_age = 1;
  Store(KeyWithLow(0x99, 0x05), 1, 1, 60, 1, 32700, 0, kE2E4);
  const ProbeResult p = Probe(KeyWithLow(0x99, 0x05), 1, 3, 60, 0, 32000);
  EXPECT_EQ(p.r, 1);
  EXPECT_EQ(p.beta, 32468);
}

// Keys A and B share depth slot 3 but not their always-store slots (3, 19).
constexpr uint64_t kA = KeyWithLow(0xAAAA, 0x03);
constexpr uint64_t kB = KeyWithLow(0xBBBB, 0x13);

TEST_F(HashTable, DeeperEntryOfTheSameAgeStaysAndTheNewOneGoesToAlways) {
  Store(kA, 1, 1, 600, 1, 40, 0, kE2E4);
  const HashEntry a = hash_table_depth[3];
  Store(kB, 1, 1, 300, 1, 50, 0, kG1F3);
  EXPECT_TRUE(SameEntry(hash_table_depth[3], a));
  EXPECT_TRUE(SameEntry(hash_table_always[3], kEmpty));
  const ProbeResult b = Probe(kB, 1, 1, 300, -100, 50);
  EXPECT_EQ(b.r, 1);
  EXPECT_EQ(b.move, kG1F3);
  EXPECT_EQ(hash_table_always[19].word[0], (300u << 17) + 50 + 65536);
  // A shallower result for the same position also goes there.
  Store(kA, 1, 1, 120, 2, -70, 0);
  EXPECT_TRUE(SameEntry(hash_table_depth[3], a));
  EXPECT_EQ(hash_table_always[3].word[0], (120u << 17) - 70 + 65536);
}

TEST_F(HashTable, DisplacedEntryMovesToItsOwnAlwaysSlot) {
  struct Case {
    const char* what;
    int age_a, depth_a, age_b, depth_b;
  } cases[] = {
      {"older age, shallower", 1, 600, 2, 60},
      {"same age, equal depth", 1, 300, 1, 300},
      {"same age, deeper", 1, 300, 1, 360},
  };
  for (const Case& c : cases) {
    ClearHashTables();
    hash_age = static_cast<int8_t>(c.age_a);
    Store(kA, 1, 1, c.depth_a, 3, 11, 1, kE2E4);
    const HashEntry a = hash_table_depth[3];
    hash_age = static_cast<int8_t>(c.age_b);
    Store(kB, 1, 1, c.depth_b, 3, 22, 0, kG1F3);
    EXPECT_TRUE(SameEntry(hash_table_always[3], a)) << c.what;
    EXPECT_TRUE(SameEntry(hash_table_always[19], kEmpty)) << c.what;
    EXPECT_EQ(Probe(kB, 1, 1, c.depth_b, -100, 100).alpha, 22) << c.what;
    const ProbeResult pa = Probe(kA, 1, 1, c.depth_a, -100, 100);
    EXPECT_EQ(pa.r, 3) << c.what;
    EXPECT_EQ(pa.alpha, 11) << c.what;
    EXPECT_EQ(pa.move, kE2E4) << c.what;
  }
}

TEST_F(HashTable, ReplacingTheSamePositionCopiesNothing) {
  Store(kA, 1, 1, 300, 3, 11, 0, kE2E4);
  Store(kA, 1, 1, 360, 3, 12, 0, kG1F3);
  EXPECT_TRUE(SameEntry(hash_table_always[3], kEmpty));
  EXPECT_EQ(Probe(kA, 1, 1, 360, -100, 100).alpha, 12);
}

TEST_F(HashTable, LearnedEntryOfAgeZeroKeepsItsSlot) {
  // Exact, draft 600, value 77, move e2e4, age 0.
  const uint32_t w0 = (600u << 17) + 77 + 65536;
  const uint32_t w1 = (3u << 27) | kE2E4;
  HashStoreLearned((static_cast<uint64_t>(w1) << 32) | w0, kA);
  EXPECT_EQ(hash_table_depth[3].word[0], w0);
  EXPECT_EQ(hash_table_depth[3].word[1], w1);
  EXPECT_EQ(hash_table_depth[3].word[2], 0x03u ^ w0);
  EXPECT_EQ(hash_table_depth[3].word[3], 0xAAAAu ^ w1);
  hash_age = 3;
  Store(kB, 1, 1, 300, 3, 22, 0, kG1F3);  // shallower: to the always table
  Store(kA, 1, 1, 540, 3, 33, 0, kG1F3);  // the same position, shallower
  EXPECT_EQ(hash_table_depth[3].word[0], w0);
  EXPECT_EQ(Probe(kB, 1, 1, 300, -100, 100).alpha, 22);
  const ProbeResult a = Probe(kA, 1, 1, 600, -100, 100);
  EXPECT_EQ(a.r, 3);
  EXPECT_EQ(a.alpha, 77);
  EXPECT_EQ(a.move, kE2E4);
  // A result with at least its draft takes the slot.
  Store(kB, 1, 1, 600, 3, 44, 0, kG1F3);
  EXPECT_EQ(hash_table_always[3].word[0], w0);
  EXPECT_EQ(Probe(kB, 1, 1, 600, -100, 100).alpha, 44);
}

TEST_F(HashTable, LearnedEntryForBlackIsFoundWithBlackToMove) {
  const uint64_t k = 0x0F0E0D0C0B0A0908ull;
  const uint32_t w0 = (300u << 17) - 120 + 65536;
  const uint32_t w1 = (3u << 27) | kG1F3;
  HashStoreLearned((static_cast<uint64_t>(w1) << 32) | w0, ~k);
  const ProbeResult p = Probe(k, 0, 1, 300, -500, 500);
  EXPECT_EQ(p.r, 3);
  EXPECT_EQ(p.alpha, -120);
  EXPECT_EQ(p.move, kG1F3);
  EXPECT_EQ(Probe(k, 1, 1, 300, -500, 500).r, 0);
}

TEST_F(HashTable, BothSlotsMatching) {
  // Depth slot: deep lower bound with e2e4; always slot: shallower, with a
  // mate threat and another move.
  Store(kA, 1, 1, 600, 1, 100, 0, kE2E4);
  Store(kA, 1, 1, 300, 2, -50, 1, kG1F3);
  Store(kA, 1, 1, 240, 1, 10, 1, kG1F3);  // replaces the upper bound there
  ProbeResult p = Probe(kA, 1, 1, 900, -100, 100);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.move, kE2E4);
  EXPECT_EQ(p.mate_threat, 1);
  EXPECT_EQ(tree_->transposition_hits, 2u);

  // The always entry gives the cut-off that the depth entry's window refuses.
  ClearHashTables();
  hash_age = 1;
  Store(kA, 1, 1, 600, 1, 100, 0, kE2E4);
  Store(kA, 1, 1, 300, 2, -50, 1);
  p = Probe(kA, 1, 1, 300, -40, 200);
  EXPECT_EQ(p.r, 2);
  EXPECT_EQ(p.alpha, -50);
  EXPECT_EQ(p.move, kE2E4);
  EXPECT_EQ(p.mate_threat, 1);
  // Outside the window in the depth entry and too shallow in the always
  // entry: the upper bound still says a null move would fail low.
  p = Probe(kA, 1, 1, 420, -100, 200);
  EXPECT_EQ(p.r, 4);
  // Only the always table knows the move when the depth slot holds none.
  ClearHashTables();
  hash_age = 1;
  Store(kA, 1, 1, 600, 2, -10, 0);
  Store(kA, 1, 1, 60, 1, 30, 0, kB1C3);
  EXPECT_EQ(Probe(kA, 1, 1, 900, -100, 200).move, kB1C3);
}

TEST_F(HashTable, TornEntryFailsTheMatch) {
  for (int word = 0; word < 4; word++) {
    ClearHashTables();
    hash_age = 1;
    Store(kA, 1, 1, 300, 3, 11, 0, kE2E4);
    // Another write's word landed in the slot without the rest of its entry.
    hash_table_depth[3].word[word] ^= 0x00010000u;
    const ProbeResult p = Probe(kA, 1, 1, 300, -100, 100);
    EXPECT_EQ(p.r, 0) << "word " << word;
    EXPECT_EQ(p.move, 0u) << "word " << word;
    EXPECT_EQ(tree_->transposition_hits, 0u) << "word " << word;
  }
}

TEST_F(HashTable, ClearHashScoresKeepsMovesAndDraftsButDropsBounds) {
  const uint64_t kC = KeyWithLow(0xCCCC, 0x08);
  Store(kA, 1, 1, 600, 3, 55, 1, kE2E4);    // depth table
  Store(kA, 1, 1, 300, 1, 500, 0, kG1F3);   // always table, slot 3
  const uint32_t learned_w0 = (420u << 17) + 9 + 65536;
  const uint32_t learned_w1 = (3u << 27) | kB1C3;
  HashStoreLearned((static_cast<uint64_t>(learned_w1) << 32) | learned_w0, kC);
  const HashEntry learned = hash_table_depth[8];
  pawn_hash_table[2].key = 1234;
  pawn_hash_table[2].white_passed = 0x10;
  root_tree->pawn_entry.key = 77;

  ClearHashScores();

  const HashEntry& d = hash_table_depth[3];
  EXPECT_EQ(d.word[0], (600u << 17) | 0x10000u);
  EXPECT_EQ(d.word[1], (1u << 29) | (1u << 26) | kE2E4);  // age, threat, move
  EXPECT_EQ(hash_table_always[3].word[0], (300u << 17) | 0x10000u);
  EXPECT_EQ(hash_table_always[3].word[1], (1u << 29) | kG1F3);
  EXPECT_TRUE(SameEntry(hash_table_depth[8], learned));
  // Empty always-table slots stay consistent (and never match a real key).
  EXPECT_EQ(hash_table_always[0].word[0] ^ hash_table_always[0].word[2], 0u);
  EXPECT_EQ(hash_table_always[0].word[1] ^ hash_table_always[0].word[3], 0xE0000000u);

  ProbeResult p = Probe(kA, 1, 1, 0, 55, 56);
  EXPECT_EQ(p.r, 0);  // no cut-off and no "avoid null" either
  EXPECT_EQ(p.move, kE2E4);
  EXPECT_EQ(p.mate_threat, 0);  // the always entry had none
  p = Probe(kC, 1, 1, 420, -100, 100);
  EXPECT_EQ(p.r, 3);
  EXPECT_EQ(p.alpha, 9);
  EXPECT_EQ(pawn_hash_table[2].key, 0u);
  EXPECT_EQ(pawn_hash_table[2].white_passed, 0);
  EXPECT_EQ(root_tree->pawn_entry.key, 0u);
}

TEST_F(HashTable, PrincipalVariationInstall) {
  hash_age = 4;
  // No entry: a move-only entry in the always table.
  tree_->pos.hash_key = kA;
  HashStorePV(tree_, 1, kE2E4);
  EXPECT_EQ(hash_table_always[3].word[0], 0x10000u);
  EXPECT_EQ(hash_table_always[3].word[1], (4u << 29) | kE2E4);
  EXPECT_EQ(hash_table_always[3].word[2], 0x03u ^ 0x10000u);
  EXPECT_EQ(hash_table_always[3].word[3], 0xAAAAu ^ ((4u << 29) | kE2E4));
  EXPECT_TRUE(SameEntry(hash_table_depth[3], kEmpty));
  ProbeResult p = Probe(kA, 1, 1, 0, -100, 100);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.move, kE2E4);

  // A matching aged entry in the depth table gets the move, keeps the rest.
  ClearHashTables();
  hash_age = 4;
  Store(kA, 1, 1, 300, 3, 31, 1, kG1F3);
  const HashEntry before = hash_table_depth[3];
  tree_->pos.hash_key = kA;
  HashStorePV(tree_, 1, kB1C3);
  EXPECT_EQ(hash_table_depth[3].word[0], before.word[0]);
  EXPECT_EQ(hash_table_depth[3].word[1], (before.word[1] & 0xFFE00000u) | kB1C3);
  p = Probe(kA, 1, 1, 300, -100, 100);
  EXPECT_EQ(p.r, 3);
  EXPECT_EQ(p.alpha, 31);
  EXPECT_EQ(p.move, kB1C3);
  EXPECT_EQ(p.mate_threat, 1);

  // A learned entry is left alone; a matching always entry takes the move.
  ClearHashTables();
  hash_age = 4;
  const uint32_t w0 = (600u << 17) + 5 + 65536, w1 = (3u << 27) | kG1F3;
  HashStoreLearned((static_cast<uint64_t>(w1) << 32) | w0, kA);
  Store(kA, 1, 1, 60, 1, 20, 0, kE2E4);  // always slot 3
  const HashEntry always_before = hash_table_always[3];
  tree_->pos.hash_key = kA;
  HashStorePV(tree_, 1, kB1C3);
  EXPECT_EQ(hash_table_depth[3].word[1], w1);
  EXPECT_EQ(hash_table_always[3].word[0], always_before.word[0]);
  EXPECT_EQ(hash_table_always[3].word[1], (always_before.word[1] & 0xFFE00000u) | kB1C3);
  EXPECT_EQ(Probe(kA, 1, 1, 60, 30, 40).move, kG1F3);  // depth slot first

  // Black to move installs under the complemented key.
  ClearHashTables();
  tree_->pos.hash_key = kA;
  HashStorePV(tree_, 0, kG1F3);
  EXPECT_EQ(Probe(kA, 0, 1, 0, -1, 1).move, kG1F3);
  EXPECT_EQ(Probe(kA, 1, 1, 0, -1, 1).move, 0u);
}

TEST_F(HashTable, ProbeCountersSaturate) {
  Store(kA, 1, 1, 60, 3, 1, 0, kE2E4);
  tree_->transposition_probes = UINT64_MAX;
  tree_->transposition_hits = UINT64_MAX - 1;
  Probe(kA, 1, 1, 60, -5, 5);
  EXPECT_EQ(tree_->transposition_probes, UINT64_MAX);
  EXPECT_EQ(tree_->transposition_hits, UINT64_MAX);
  Probe(kA, 1, 1, 60, -5, 5);
  EXPECT_EQ(tree_->transposition_hits, UINT64_MAX);
}

// Every routine must leave absent tables alone and probes must find nothing.
void ExpectNoTableIsTouched(SearchTree* tree) {
  tree->pos.hash_key = kA;
  tree->hash_move[2] = 0x1234;
  tree->current_move[2] = kE2E4;
  int alpha = -10, beta = 10, mate_threat = 0;
  EXPECT_EQ(HashProbe(tree, 2, 60, 1, &alpha, &beta, &mate_threat), 0);
  EXPECT_EQ(tree->hash_move[2], 0u);
  EXPECT_EQ(alpha, -10);
  EXPECT_EQ(beta, 10);
  HashStore(tree, 2, 60, 1, 1, 5, 0);
  HashStore(tree, 2, 60, 0, 3, 5, 0);
  HashStorePV(tree, 1, kE2E4);
  HashStoreLearned(0x1234567800010000ull, kA);
  ClearHashScores();
  ClearHashTables();
  EXPECT_EQ(HashProbe(tree, 2, 0, 1, &alpha, &beta, &mate_threat), 0);
  EXPECT_EQ(tree->hash_move[2], 0u);
}

TEST_F(HashTable, FailedAllocationLeavesNoTablesAndNoMasks) {
  struct Case {
    const char* what;
    int log_hash, log_pawn;
  } cases[] = {
      {"transposition tables", 31, 4},
      {"pawn table after both others", 4, 40},
      {"negative size", -1, 4},
  };
  for (const Case& c : cases) {
    hash_age = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocateHashTables(c.log_hash, c.log_pawn), 0) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "malloc() failed, not enough memory.\n")
        << c.what;
    EXPECT_EQ(hash_table_depth, nullptr) << c.what;
    EXPECT_EQ(hash_table_always, nullptr) << c.what;
    EXPECT_EQ(pawn_hash_table, nullptr) << c.what;
    EXPECT_EQ(hash_table_size, 0u) << c.what;
    EXPECT_EQ(pawn_hash_size, 0u) << c.what;
    EXPECT_EQ(log_hash_table_size, 0) << c.what;
    EXPECT_EQ(log_pawn_hash_size, 0) << c.what;
    EXPECT_EQ(hash_mask_depth, 0u) << c.what;
    EXPECT_EQ(hash_mask_always, 0u) << c.what;
    EXPECT_EQ(pawn_hash_mask, 0u) << c.what;
    EXPECT_EQ(hash_age, 0) << c.what;
    ExpectNoTableIsTouched(tree_);
  }
  // A later allocation brings the tables back.
  testing::internal::CaptureStdout();
  EXPECT_EQ(AllocateHashTables(5, 3), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(hash_mask_depth, 31u);
  EXPECT_EQ(hash_mask_always, 63u);
  EXPECT_EQ(pawn_hash_mask, 7u);
}

TEST_F(HashTable, NoTablesWithoutAllocation) {
  // Tables released the way a size of 0 leaves them.
  HashEntry* depth = hash_table_depth;
  HashEntry* always = hash_table_always;
  PawnHashEntry* pawns = pawn_hash_table;
  hash_table_depth = hash_table_always = nullptr;
  pawn_hash_table = nullptr;
  hash_table_size = pawn_hash_size = 0;
  hash_mask_depth = hash_mask_always = pawn_hash_mask = 0;
  ExpectNoTableIsTouched(tree_);
  // Size 0 with the blocks still present is no table either.
  hash_table_depth = depth;
  hash_table_always = always;
  pawn_hash_table = pawns;
  const HashEntry first = hash_table_depth[0];
  ExpectNoTableIsTouched(tree_);
  EXPECT_TRUE(SameEntry(hash_table_depth[0], first));
  hash_table_size = 16;
  pawn_hash_size = 16;
  hash_mask_depth = 15;
  hash_mask_always = 31;
  pawn_hash_mask = 15;
}

// The table's continuation of a line: each move is checked for legality in
// its own position, the walk stops at the first that is not, and the note
// sees every added move before it is made.
TEST(LineFromTable, StopsAtAnIllegalTableMove) {
  struct Noted {
    int ply, side;
    Move move;
    uint64_t key;
  };
  ASSERT_EQ(AllocateHashTables(16, 15), 1);
  LoadFen("8/8/8/8/8/2k5/8/4K3 w - - 0 1");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const uint64_t start = root_tree->pos.hash_key;
  const Move kd1 = MakeMoveWord(E1, D1, king), kb2 = MakeMoveWord(C3, B2, king);
  // After 1. Kd1 Kb2 the table offers Kc2, next to the Black king.
  const Move kc2 = MakeMoveWord(D1, C2, king);
  ASSERT_TRUE(IsPseudoLegalMove(root_tree, 1, 1, kd1));
  MakeMove(root_tree, 1, kd1, 1);
  const uint64_t after_kd1 = root_tree->pos.hash_key;
  HashStorePV(root_tree, 0, kb2);
  MakeMove(root_tree, 2, kb2, 0);
  HashStorePV(root_tree, 1, kc2);
  ASSERT_TRUE(IsPseudoLegalMove(root_tree, 3, 1, kc2));
  UnmakeMove(root_tree, 2, kb2, 0);

  PrincipalVariation line{};
  line.path_moves[1] = kd1;
  line.pathl = 1;
  line.path_hash = 1;
  std::vector<Noted> noted;
  const LineMoveNote note = [](void* context, SearchTree* tree, int ply, int side, Move m) {
    static_cast<std::vector<Noted>*>(context)->push_back({ply, side, m, tree->pos.hash_key});
  };
  const int made = ExtendLineFromTable(root_tree, &line, 1, 0, note, &noted);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(line.pathl, 2);
  EXPECT_EQ(line.path_moves[2], kb2);
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0].ply, 2);
  EXPECT_EQ(noted[0].side, 0);
  EXPECT_EQ(noted[0].move, kb2);
  EXPECT_EQ(noted[0].key, after_kd1);
  UnmakeMove(root_tree, 2, kb2, 0);
  UnmakeMove(root_tree, 1, kd1, 1);
  EXPECT_EQ(root_tree->pos.hash_key, start);
  ClearHashTables();
}

}  // namespace
