// The tablebase index tables, the catalogue, and the index functions of the
// three- and four-man kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tablebase/index.h"
#include "tests/tb_index_util.h"

namespace {

// Tests of this suite share the global tables built here. One of them frees the tables, and it
// must build them again before it returns, because the set-up does not run a second time.
class TablebaseIndex : public testing::Test {
 protected:
  static void SetUpTestSuite() { BuildIndexTables(); }
};

int Sq(const char* text) { return SquareFromText(text); }

// The pointers are compared as well as the byte count, since freeing and building anew could give
// the same count at other addresses and leave stale pointers with callers.
TEST_F(TablebaseIndex, BuildingTwiceAllocatesNothingMore) {
  const uint64_t bytes = index_table_memory_bytes;
  const uint8_t* map = square_map[kPlaceQueen];
  const int32_t* offsets = three_piece_offsets[kPlacePawn][kPlacePawn][kPlacePawn].offsets;
  // The sum is six square maps of 64 * 64 bytes, 24576, plus 38 offset tables of 1806 four-byte
  // entries, 274512, plus 34 of 462 entries, 62832.
  EXPECT_EQ(bytes, 361920u);
  BuildIndexTables();
  EXPECT_EQ(index_table_memory_bytes, bytes);
  EXPECT_EQ(square_map[kPlaceQueen], map);
  EXPECT_EQ(three_piece_offsets[kPlacePawn][kPlacePawn][kPlacePawn].offsets, offsets);
}

TEST_F(TablebaseIndex, FreedTablesAreBuiltAgainTheSame) {
  const uint64_t bytes = index_table_memory_bytes;
  // Taken while the first tables still exist, to be compared with the index that the rebuilt
  // tables give.
  const uint32_t index =
      IndexKbnkB(ListFromText("Ka1 Bc1 Nb1"), ListFromText("Kh8"), kNoEnPassant, 0);
  FreeIndexTables();
  EXPECT_EQ(index_table_memory_bytes, bytes - 361920);
  EXPECT_EQ(square_map[kPlacePawn], nullptr);
  EXPECT_EQ(two_piece_offsets_pawnless[kPlaceBishop][kPlaceKnight].offsets, nullptr);
  // A second call must find nothing to free. Subtracting the size twice would wrap the unsigned
  // byte count.
  FreeIndexTables();
  EXPECT_EQ(index_table_memory_bytes, bytes - 361920);
  // Needed for the checks below and for the tests that run after this one.
  BuildIndexTables();
  EXPECT_EQ(index_table_memory_bytes, bytes);
  EXPECT_EQ(two_piece_offsets_pawnless[kPlaceBishop][kPlaceKnight].total, 1550621u);
  EXPECT_EQ(IndexKbnkB(ListFromText("Ka1 Bc1 Nb1"), ListFromText("Kh8"), kNoEnPassant, 0), index);
}

// For a given king square, the tables say where a piece of each type may stand. The king's own
// square is excluded, and so are squares from which the piece would attack the king whatever else
// is on the board. A distant rook or bishop stays allowed, as something may stand between.
TEST_F(TablebaseIndex, SquareCountsBesideAKing) {
  struct Case {
    const char* king;
    int counts[6];  // p P N B R Q
  };
  // On e4 a knight loses the king's square and eight attacking squares, 64 - 9 = 55, and a rook
  // loses the king's square and its four neighbours, 59. A pawn starts from 48 squares: p loses
  // only e4 itself, leaving 47, and P also loses the two squares it attacks from, leaving 45.
  const Case cases[] = {
      {"e4", {47, 45, 55, 59, 59, 55}},
      {"a1", {48, 48, 61, 62, 61, 60}},
  };
  for (const Case& c : cases)
    for (int t = 0; t < 6; t++) EXPECT_EQ(square_count[t][Sq(c.king)], c.counts[t]) << c.king << t;
  // A pawn of the side to move may not stand where it attacks the king.
  EXPECT_EQ(square_map[kPlacePawn][Sq("e8") * 64 + Sq("d7")], 255);
  EXPECT_EQ(square_map[kPlacePawn][Sq("e8") * 64 + Sq("f7")], 255);
  EXPECT_EQ(square_count[kPlacePawn][Sq("e8")], 46);

  // Over all king squares the counts keep to their ranges, and each row
  // numbers its allowed squares 0, 1, 2, ... in square order.
  const int low[6] = {47, 45, 55, 59, 59, 55}, high[6] = {48, 48, 61, 62, 61, 60};
  for (int t = 0; t < 6; t++) {
    for (int k = 0; k < 64; k++) {
      EXPECT_GE(square_count[t][k], low[t]);
      EXPECT_LE(square_count[t][k], high[t]);
      // Counts the allowed squares met so far, which is the number the next one must carry. A gap,
      // a repeat or a swap in the row makes the comparison fail.
      int next = 0;
      for (int s = 0; s < 64; s++) {
        const int v = square_map[t][k * 64 + s];
        if (v != 255) {
          EXPECT_EQ(v, next++);
        }
      }
      EXPECT_EQ(next, square_count[t][k]);
      EXPECT_EQ(square_map[t][k * 64 + k], 255);
    }
  }
}

// A king pair is numbered only when it is in normal form and the kings do not touch. With pawns
// the king to move must be on files a to d. Without pawns it must be in the triangle a1, d1, d4,
// and if it is on the diagonal the other king may not be above it.
TEST_F(TablebaseIndex, KingPairNumbers) {
  struct Case {
    bool pawnless;
    const char* king_to_move;
    const char* other;
    int pair;
  };
  // With pawns, a king on a1 leaves 64 - 4 = 60 squares for the other king, so its pairs are 0 to
  // 59 and h8 is the last. A king on d8 has 58 pairs, which are the last ones and start at 1806 -
  // 58 = 1748. Without pawns a1 has 33 pairs, 0 to 32.
  const Case cases[] = {
      {false, "a1", "c1", 0},          {false, "a1", "b1", kNoKingPair},
      {false, "d8", "a1", 1748},       {false, "a1", "h8", 59},
      {false, "d8", "h8", 1805},       {false, "e1", "a8", kNoKingPair},
      {true, "a1", "c1", 0},           {true, "a1", "h8", 32},
      {true, "a1", "a2", kNoKingPair}, {true, "a1", "a3", kNoKingPair},
      {true, "d4", "h8", 461},         {true, "a2", "h8", kNoKingPair},
  };
  for (const Case& c : cases) {
    const int pair = c.pawnless ? KingPairPawnless(Sq(c.king_to_move), Sq(c.other))
                                : KingPairPawn(Sq(c.king_to_move), Sq(c.other));
    EXPECT_EQ(pair, c.pair) << c.king_to_move << c.other << c.pawnless;
  }
  // Numbers run without gaps through the pairs that exist.
  for (const bool pawnless : {false, true}) {
    // Numbers are gathered in scan order, king to move outermost, so comparing them with their
    // position checks the order as well as the absence of gaps.
    std::vector<int> seen;
    for (int a = 0; a < 64; a++)
      for (int b = 0; b < 64; b++) {
        const int pair = pawnless ? KingPairPawnless(a, b) : KingPairPawn(a, b);
        if (pair != kNoKingPair) seen.push_back(pair);
      }
    ASSERT_EQ(seen.size(), pawnless ? 462u : 1806u);
    for (size_t i = 0; i < seen.size(); i++) EXPECT_EQ(seen[i], static_cast<int>(i));
  }
}

TEST_F(TablebaseIndex, OffsetTotals) {
  // The same order as the columns of the square counts: p is place 0 and P place 1.
  enum { p, P, N, B, R, Q };
  struct Case {
    const OffsetTable* table;
    // One past the range of the last king pair. Two like pieces are counted without regard to
    // order, which is why two knights have 735304 placements but bishop and knight 1550621.
    uint32_t total;
  };
  const Case cases[] = {
      {&one_piece_offsets[P], 81664},
      {&one_piece_offsets[p], 84012},
      {&one_piece_offsets[N], 102748},
      {&one_piece_offsets[B], 106500},
      {&one_piece_offsets[R], 105684},
      {&one_piece_offsets[Q], 100212},
      {&one_piece_offsets_pawnless[N], 26282},
      {&one_piece_offsets_pawnless[B], 27243},
      {&one_piece_offsets_pawnless[R], 27036},
      {&one_piece_offsets_pawnless[Q], 25635},
      {&two_piece_offsets[P][P], 1806671},
      {&two_piece_offsets[p][p], 1912372},
      {&two_piece_offsets_pawnless[N][N], 735304},
      {&two_piece_offsets_pawnless[B][N], 1550621},
      {&two_piece_offsets_pawnless[B][B], 789885},
      {&two_piece_offsets_pawnless[R][N], 1538479},
      {&two_piece_offsets_pawnless[R][B], 1594560},
      {&two_piece_offsets_pawnless[R][R], 777639},
      {&two_piece_offsets_pawnless[Q][N], 1459616},
      {&two_piece_offsets_pawnless[Q][B], 1512507},
      {&two_piece_offsets_pawnless[Q][R], 1500642},
      {&two_piece_offsets_pawnless[Q][Q], 699072},
      {&three_piece_offsets[P][P][P], 26061704},
      {&three_piece_offsets[p][p][p], 28388716},
      {&three_piece_offsets_pawnless[N][N][N], 13486227},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.table->offsets, nullptr);
    EXPECT_EQ(c.table->total, c.total) << (&c - cases);
  }
  // 38 tables over the pawn king pairs and 34 over the pawnless ones, each
  // starting at 0 and ascending.
  int pawn_tables = 0, pawnless_tables = 0;
  // A null table is a combination that is not built, and it is not counted. An entry is the index
  // at which its king pair begins, so the values must rise strictly, and the total must lie beyond
  // the last of them.
  auto check = [](const OffsetTable& t, int pairs, int& count) {
    if (!t.offsets) return;
    count++;
    EXPECT_EQ(t.offsets[0], 0);
    for (int i = 1; i < pairs; i++) EXPECT_GT(t.offsets[i], t.offsets[i - 1]);
    EXPECT_GT(t.total, static_cast<uint32_t>(t.offsets[pairs - 1]));
  };
  // Goes through all 258 places of both families, so a table built under an unexpected combination
  // changes the counts below.
  for (int a = 0; a < 6; a++) {
    check(one_piece_offsets[a], 1806, pawn_tables);
    check(one_piece_offsets_pawnless[a], 462, pawnless_tables);
    for (int b = 0; b < 6; b++) {
      check(two_piece_offsets[a][b], 1806, pawn_tables);
      check(two_piece_offsets_pawnless[a][b], 462, pawnless_tables);
      for (int c = 0; c < 6; c++) {
        check(three_piece_offsets[a][b][c], 1806, pawn_tables);
        check(three_piece_offsets_pawnless[a][b][c], 462, pawnless_tables);
      }
    }
  }
  EXPECT_EQ(pawn_tables, 38);
  EXPECT_EQ(pawnless_tables, 34);
}

// The catalogue's names follow from the rule that orders the kinds; build
// them here from that rule alone.
std::vector<std::string> KindNamesByRule() {
  const std::string order = "pnbrq";
  std::vector<std::string> names = {"kk"};
  for (char x : order) names.push_back(std::string("k") + x + "k");
  for (size_t x = 0; x < 5; x++)
    for (size_t y = 0; y <= x; y++) names.push_back(std::string("k") + order[x] + "k" + order[y]);
  std::vector<std::string> pairs;
  for (size_t x = 0; x < 5; x++)
    for (size_t y = 0; y <= x; y++) pairs.push_back(std::string() + order[x] + order[y]);
  for (const std::string& xy : pairs) names.push_back("k" + xy + "k");
  for (const std::string& xy : pairs)
    for (char z : order) names.push_back("k" + xy + "k" + z);
  for (size_t x = 0; x < 5; x++)
    for (size_t y = 0; y <= x; y++)
      for (size_t z = 0; z <= y; z++)
        names.push_back(std::string("k") + order[x] + order[y] + order[z] + "k");
  // The six-man kinds are a selection, so they are written out; their order here fixes ids 146 to
  // 178.
  for (const char* six :
       {"knnknn", "kbnknn", "kbbknn", "kbbkbn", "kbbkbb", "krnknn", "krnkbb", "krbknn", "krbkbb",
        "krrknn", "krrkbn", "krrkbb", "krrkrn", "krrkrr", "kqnknn", "kqnkbb", "kqnkrr", "kqbknn",
        "kqbkbb", "kqbkrr", "kqrknn", "kqrkbb", "kqrkrr", "kqqknn", "kqqkbn", "kqqkbb", "kqqkrn",
        "kqqkrb", "kqqkrr", "kqqkqn", "kqqkqb", "kqqkqr", "kqqkqq"})
    names.push_back(six);
  return names;
}

TEST_F(TablebaseIndex, CatalogueOrderNamesAndFlags) {
  const std::vector<std::string> names = KindNamesByRule();
  // The sizes are asserted first because the loop below uses the id as an index into names.
  ASSERT_EQ(names.size(), 179u);
  ASSERT_EQ(kTablebaseKindCount, 179);
  EXPECT_EQ(names[36], "kppkp");
  EXPECT_EQ(names[41], "knpkp");
  EXPECT_EQ(names[110], "kqqkq");
  EXPECT_EQ(names[111], "kpppk");
  EXPECT_EQ(names[145], "kqqqk");
  const std::vector<std::string> wide = {"krnknn", "krnkbb", "krbknn", "kqnkrr"};
  for (int id = 0; id < kTablebaseKindCount; id++) {
    const TablebaseKind& kind = tablebase_kinds[id];
    EXPECT_EQ(kind.id, id);
    EXPECT_EQ(kind.name, names[id]);
    const std::string name = kind.name;
    // The second king splits the name: in "kbnkb" it is at 3, leaving "bn" and "b". In "kk" it is
    // at 1 and both parts are empty, so that kind counts as symmetric.
    const size_t second = name.find('k', 1);
    // Pawns run in opposite directions, so kpkp needs both files.
    const bool symmetric = name.substr(1, second - 1) == name.substr(second + 1) &&
                           name.find('p') == std::string::npos;
    EXPECT_EQ((kind.flags & kTablebaseSymmetric) != 0, symmetric) << name;
    const bool is_wide = std::find(wide.begin(), wide.end(), name) != wide.end();
    EXPECT_EQ((kind.flags & kTablebaseWideEntries) != 0, is_wide) << name;
    // Two bare kings have no index function, so the checks below do not apply to them.
    if (id == 0) {
      EXPECT_EQ(kind.flags, kTablebaseSymmetric);
      EXPECT_EQ(kind.index_fn[0], nullptr);
      EXPECT_EQ(kind.index_fn[1], nullptr);
      continue;
    }
    EXPECT_NE(kind.index_fn[0], nullptr);
    EXPECT_NE(kind.index_fn[1], nullptr);
    if (symmetric) {
      EXPECT_EQ(kind.expected_size[0], kind.expected_size[1]) << name;
    }
  }
  // A few sizes as listed, from each group of kinds.
  EXPECT_EQ(tablebase_kinds[1].expected_size[0], 81664u);
  // This is kbnk, one entry shorter than the bishop and knight total of 1550621, so an offset
  // total cannot simply be used as a file size.
  EXPECT_EQ(tablebase_kinds[25].expected_size[0], 1550620u);
  EXPECT_EQ(tablebase_kinds[36].expected_size[1], 89391280u);
  EXPECT_EQ(tablebase_kinds[145].expected_size[0], 12479974u);
  EXPECT_EQ(tablebase_kinds[153].expected_size[0], 2822371200u);
  EXPECT_EQ(tablebase_kinds[178].expected_size[1], 1237357440u);
}

TEST_F(TablebaseIndex, WorkedExamplesThreeAndFourMen) {
  // For knk with h8 to move the board is turned: the kings become a1 and h8, pair 32, and the
  // knight goes from c3 to f6. Each earlier pair has 62 places for the knight, and f6 is square 45
  // with one king below it, so the index is 32 * 62 + 44 = 2028. The two rows for kpkp with d5
  // differ only in the en-passant square, which moves the index from 128384 to 3839037.
  CheckExamples({
      {IndexKpkW, "Ka1 Pb2", "Kh8", nullptr, 0, 2704},
      {IndexKpkB, "Ka1 Pb2", "Kh8", nullptr, 0, 2832},
      {IndexKnkB, "Ka1 Nc3", "Kh8", nullptr, 0, 2028},
      {IndexKbnkB, "Ka1 Bc1 Nb1", "Kh8", nullptr, 0, 124744},
      {IndexKpkpW, "Ka1 Pe5", "Kh8 Pd5", "d6", 0, 3839037},
      {IndexKpkpW, "Ka1 Pe5", "Kh8 Pd5", nullptr, 0, 128384},
      {IndexKpkpB, "Ka1 Pd4", "Kh8 Pe4", "d3", 0, 3860324},
      // The same positions with colours exchanged and the board turned.
      {IndexKpkW, "Ka8 Pb7", "Kh1", nullptr, 1, 2704},
      {IndexKpkpB, "Ka8 Pd5", "Kh1 Pe5", "d6", 1, 3860324},
  });
}

TEST_F(TablebaseIndex, HighestIndexMatchesFileSizeThreeAndFourMen) { CheckHighestKingPairs(1, 35); }

// Every legal position: the highest index plus one is the file size, no two
// positions of different symmetry classes share an index, and each keeps
// its index under colour reversal and one of the board symmetries in turn.
struct WholeKindResult {
  // top is one past the highest index, outside counts indexes beyond the file, and moved counts
  // symmetric copies that got another index. One position can add two to moved.
  uint64_t positions = 0, top = 0, outside = 0, shared = 0, moved = 0;
};

WholeKindResult ScanWholeKind(const TbKind& kind, int side) {
  const uint32_t size = tablebase_kinds[kind.id].expected_size[side];
  // Holds the canonical code of the position that first used an index; all ones marks an index not
  // used yet. This takes eight bytes per table entry.
  std::vector<uint64_t> owner(size, ~0ull);
  WholeKindResult r;
  ForEachTbPosition(kind, side, {}, [&](const TbPosition& p) {
    const uint32_t index = IndexOf(kind, side, p);
    r.positions++;
    r.top = std::max<uint64_t>(r.top, uint64_t{index} + 1);
    // With pawns only symmetry 1 is tried. Otherwise the position count picks one of 1 to 7 in
    // turn, so the scan covers them all without trying seven copies of a position.
    const int symmetry = kind.pawns ? 1 : 1 + static_cast<int>(r.positions % 7);
    // Symmetries with bit 4 are skipped when both kings stand on one long diagonal. Transposing
    // can then leave the kings in place, so normalisation has nothing to tell the two copies apart
    // and their indexes may differ.
    if (!(symmetry & 4) || !KingsOnOneLongDiagonal(p))
      r.moved += IndexOf(kind, side, TransformPosition(p, symmetry)) != index;
    r.moved += IndexOf(kind, side, p, 1) != index;
    // Leaves before owner is read, which has no element for such an index.
    if (index >= size) {
      r.outside++;
      return;
    }
    // Symmetric copies come up separately in the scan and have the same code, so finding the own
    // code in the slot is no clash.
    const uint64_t code = CanonicalCode(kind, p);
    if (owner[index] == ~0ull)
      owner[index] = code;
    else if (owner[index] != code)
      r.shared++;
  });
  return r;
}

void CheckWholeKinds(int first_id, int last_id) {
  const int count = (last_id - first_id + 1) * 2;
  std::vector<WholeKindResult> results(count);
  RunTbJobs(count, [&](int job) {
    results[job] = ScanWholeKind(TbKindById(first_id + job / 2), job % 2);
  });
  // Comparing top for equality catches a listed size that is too large as well as one that is too
  // small. Indexes that no position reaches are not reported.
  for (int job = 0; job < count; job++) {
    const int id = first_id + job / 2, side = job % 2;
    const WholeKindResult& r = results[job];
    EXPECT_GT(r.positions, 0u);
    EXPECT_EQ(r.top, tablebase_kinds[id].expected_size[side]) << tablebase_kinds[id].name << side;
    EXPECT_EQ(r.outside, 0u) << tablebase_kinds[id].name << " side " << side;
    EXPECT_EQ(r.shared, 0u) << tablebase_kinds[id].name << " side " << side;
    EXPECT_EQ(r.moved, 0u) << tablebase_kinds[id].name << " side " << side;
  }
}

TEST_F(TablebaseIndex, EveryThreeManPosition) { CheckWholeKinds(1, 5); }

TEST_F(TablebaseIndex, SlowEveryFourManPosition) { CheckWholeKinds(6, 35); }

}  // namespace

namespace {

TEST_F(TablebaseIndex, PawnlessNormalisationFromG7) {
  // The king to move on g7 brings every square over by XOR 63 (g7 to b2, on
  // the diagonal); the board is then transposed exactly when the other king
  // lands above the diagonal.
  struct Pair {
    const char *first, *second, *normal_first, *normal_second;
  };
  // c4 is square 26, and 26 XOR 63 is 37, f5. In the last row the transposition turns f5 into e6
  // and leaves b2 where it is.
  const Pair pairs[] = {
      {"Kg7 Rc4", "Ka1", "Kb2 Rf5", "Kh8"},  // a1 to h8: on the diagonal, kept
      {"Kg7 Rc4", "Ka2", "Kb2 Rf5", "Kh7"},  // h7: below, kept
      {"Kg7 Rc4", "Kh1", "Kb2 Re6", "Kh1"},  // a8: above, transposed to h1
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(
        IndexKrkW(ListFromText(p.first), ListFromText(p.second), kNoEnPassant, 0),
        IndexKrkW(ListFromText(p.normal_first), ListFromText(p.normal_second), kNoEnPassant, 0))
        << p.first << " / " << p.second;
}

TEST_F(TablebaseIndex, ThreeAndFourMenSymmetries) { CheckIndexSymmetries(1, 35, 2000); }

// Touching kings have no pair number, and the index functions must pass this on as kNoIndex for
// both sides to move. The loop starts at 1 because kk has no index function.
TEST_F(TablebaseIndex, AdjacentKingsGiveNoIndex) {
  for (int id = 1; id < kTablebaseKindCount; id++) {
    const TbKind kind = TbKindById(id);
    TbPosition p;
    p.first_king = Sq("e4");
    p.second_king = Sq("e5");
    // A six-man kind needs four of these squares. They lie on ranks 2 to 7, where a pawn may
    // stand, and the counter runs on through both loops so that no square is used twice.
    const int spare[] = {Sq("b2"), Sq("b7"), Sq("g2"), Sq("g7"), Sq("c3"), Sq("f6")};
    int used = 0;
    for (size_t i = 0; i < kind.first.size(); i++) p.first[i] = spare[used++];
    for (size_t i = 0; i < kind.second.size(); i++) p.second[i] = spare[used++];
    for (int side = 0; side < 2; side++) EXPECT_EQ(IndexOf(kind, side, p), kNoIndex) << kind.name;
  }
}

}  // namespace
