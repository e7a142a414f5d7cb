// The index functions of the five- and six-man kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tablebase/index.h"
#include "tests/tb_index_util.h"

namespace {

// The index tables are global and are built once before the first test of this suite. The tests
// only read them, so their order does not matter and none may free them without building them
// again.
class TablebaseIndexLarge : public testing::Test {
 protected:
  static void SetUpTestSuite() { BuildIndexTables(); }
};

TEST_F(TablebaseIndexLarge, WorkedExamplesThreeAgainstTwo) {
  // A row holds the index function, the two piece lists, the en-passant square or null, the colour
  // flag and the expected index. The lists keep the order of the kind's name whichever side moves.
  // Naming the two pawns in the other order must not change the index, hence the repeated c5 and
  // e5 row. Its en-passant index 83143583 lies 36717 past the start of that region, 83106866.
  CheckExamples({
      {IndexKppknW, "Kc1 Pd4 Pe5", "Ke8 Nb8", nullptr, 0, 10609314},
      {IndexKbnkpB, "Kg1 Bc1 Nb1", "Kd8 Pe5", nullptr, 0, 38949841},
      {IndexKppkpW, "Ka1 Pc5 Pe5", "Kh8 Pd5", "d6", 0, 83143583},
      {IndexKppkpW, "Ka1 Pe5 Pc5", "Kh8 Pd5", "d6", 0, 83143583},
      {IndexKnpkpB, "Ka1 Nf3 Pd4", "Kh8 Pe4", "d3", 0, 231574862},
      // Colours exchanged and the board turned.
      {IndexKppknW, "Kc8 Pd5 Pe4", "Ke1 Nb1", nullptr, 1, 10609314},
      {IndexKnpkpB, "Ka8 Nf6 Pd5", "Kh1 Pe5", "d6", 1, 231574862},
  });
}

TEST_F(TablebaseIndexLarge, WorkedExamplesFourAgainstOne) {
  // Pawn kinds may be mirrored left to right only: c3 d3 f3 e4 with h8 becomes f3 e3 c3 d4 with a8
  // and keeps 94619031. Pawnless kinds may also be transposed, so h1 f1 e2 with c5 equals a8 a6 b5
  // with e3. Moving only the lone king from c5 to e3 is a different position and gives 42695058.
  // Index 0 comes from the lowest king pair, a1 and c1, with the queens on the first free squares
  // b1, d1 and e1.
  CheckExamples({
      {IndexKbnpkW, "Kc3 Bd3 Nf3 Pe4", "Kh8", nullptr, 0, 94619031},
      {IndexKbnpkB, "Kc3 Bd3 Nf3 Pe4", "Kh8", nullptr, 0, 7174818},
      {IndexKbnpkW, "Kc6 Bd6 Nf6 Pe5", "Kh1", nullptr, 1, 94619031},
      {IndexKbnpkB, "Kc6 Bd6 Nf6 Pe5", "Kh1", nullptr, 1, 7174818},
      {IndexKbnpkW, "Kf3 Be3 Nc3 Pd4", "Ka8", nullptr, 0, 94619031},
      {IndexKbnpkB, "Kf3 Be3 Nc3 Pd4", "Ka8", nullptr, 0, 7174818},
      {IndexKpppkW, "Ke1 Pa2 Pb2 Pc2", "Ke8", nullptr, 0, 3430891},
      {IndexKpppkB, "Ke1 Pa2 Pb2 Pc2", "Ke8", nullptr, 0, 3782418},
      {IndexKpppkW, "Ke1 Pc2 Pa2 Pb2", "Ke8", nullptr, 0, 3430891},
      {IndexKnppkW, "Ke1 Ng1 Pa2 Pb2", "Ke8", nullptr, 0, 13322897},
      {IndexKnppkB, "Ke1 Ng1 Pa2 Pb2", "Ke8", nullptr, 0, 15055921},
      {IndexKrbnkW, "Kb2 Rh1 Bf1 Ne2", "Kc5", nullptr, 0, 42831317},
      {IndexKrbnkW, "Kb2 Ra8 Ba6 Nb5", "Ke3", nullptr, 0, 42831317},
      {IndexKrbnkW, "Kb2 Rh1 Bf1 Ne2", "Ke3", nullptr, 0, 42695058},
      {IndexKbbnkB, "Kb1 Bc4 Bf4 Ng3", "Kh8", nullptr, 0, 3571770},
      {IndexKbnnkB, "Kb1 Bc4 Nf4 Ng3", "Kh8", nullptr, 0, 3596133},
      {IndexKqqqkB, "Kd1 Qa1 Qb2 Qc3", "Kh8", nullptr, 0, 1020679},
      {IndexKqqqkB, "Kc1 Qb1 Qd1 Qe1", "Ka1", nullptr, 0, 0},
      // No member of these kinds reads the en-passant square, and the
      // pawnless ones ignore the colours.
      {IndexKbnpkW, "Kc3 Bd3 Nf3 Pe4", "Kh8", "e3", 0, 94619031},
      {IndexKqqqkB, "Kd1 Qa1 Qb2 Qc3", "Kh8", nullptr, 1, 1020679},
  });
}

TEST_F(TablebaseIndexLarge, WorkedExamplesSixMen) {
  // In knnknn, exchanging the lists and the side to move together gives the same index: 244970330
  // comes from the B function on one order and from the W function on the other. Turning the board
  // upside down also keeps the index of these pawnless kinds, with the colour flag either 0 or 1.
  // The krbknn index 2816648873 is above 2^31, so it needs an unsigned 32-bit number.
  CheckExamples({
      {IndexKbnknnW, "Kb1 Bc2 Nd2", "Kg7 Nf6 Nh6", nullptr, 0, 475596448},
      {IndexKbnknnB, "Kb1 Bc2 Nd2", "Kg7 Nf6 Nh6", nullptr, 0, 1314075352},
      {IndexKbnknnW, "Kb1 Bc2 Nd2", "Kg7 Nh6 Nf6", nullptr, 0, 475596448},
      {IndexKbnknnW, "Kb8 Bc7 Nd7", "Kg2 Nf3 Nh3", nullptr, 1, 475596448},
      {IndexKbnknnW, "Kb8 Bc7 Nd7", "Kg2 Nf3 Nh3", nullptr, 0, 475596448},
      {IndexKnnknnW, "Kc1 Nd4 Ne4", "Kg8 Nf6 Ng6", nullptr, 0, 410849805},
      {IndexKnnknnB, "Kc1 Nd4 Ne4", "Kg8 Nf6 Ng6", nullptr, 0, 244970330},
      {IndexKnnknnW, "Kg8 Nf6 Ng6", "Kc1 Nd4 Ne4", nullptr, 0, 244970330},
      {IndexKnnknnW, "Ka1 Nb1 Nd1", "Kc1 Ne1 Nf1", nullptr, 0, 0},
      {IndexKnnknnB, "Kc1 Ne1 Nf1", "Ka1 Nb1 Nd1", nullptr, 0, 0},
      {IndexKrbknnW, "Kd4 Rh1 Ba1", "Kh8 Ng1 Nh2", nullptr, 0, 2816648873u},
      {IndexKrbknnB, "Kd4 Rh1 Ba1", "Kh8 Ng1 Nh2", nullptr, 0, 131680565},
      {IndexKqqkqrW, "Kg1 Qd1 Qb4", "Kg8 Qa5 Rh8", nullptr, 0, 446123596},
      {IndexKqqkqrB, "Kg1 Qd1 Qb4", "Kg8 Qa5 Rh8", nullptr, 0, 482319495},
      {IndexKqqkqrW, "Kb1 Qe1 Qg4", "Kb8 Qh5 Ra8", nullptr, 0, 446123596},
      {IndexKqqkqrW, "Kb8 Qe8 Qg5", "Kb1 Qh4 Ra1", nullptr, 0, 446123596},
      {IndexKbbkbnW, "Ka1 Bc1 Bf1", "Kh8 Bc8 Nb8", nullptr, 0, 192462479},
      {IndexKbbkbnW, "Ka1 Bc1 Bf1", "Kh8 Bc8 Nb8", nullptr, 1, 192462479},
      {IndexKbbkbnB, "Ka1 Bc1 Bf1", "Kh8 Bc8 Nb8", nullptr, 0, 188427058},
  });
}

// Ids 36 to 145 are the five-man kinds, kppkp to kqqqk, and 146 to 178 the six-man ones. The
// ranges are plain numbers, so adding a kind to the catalogue means revising them.
TEST_F(TablebaseIndexLarge, HighestIndexMatchesFileSizeFiveMen) { CheckHighestKingPairs(36, 145); }

TEST_F(TablebaseIndexLarge, SlowFiveMenKingPairsShareNoIndex) {
  CheckKingPairsShareNoIndex(36, 145);
}

TEST_F(TablebaseIndexLarge, SlowHighestIndexMatchesFileSizeSixMen) {
  CheckHighestKingPairs(146, 178);
}

// The en-passant region of each side starts right after the normal region
// and ends the file; its positions never share an index.
struct EnPassantCase {
  const char* kind;
  // Number of indexes in the normal region, by side to move. Because that region starts at 0, this
  // is also the first index an en-passant position may have.
  uint32_t normal_region[2];
};
// These are the kinds with a pawn on both sides, without which no en-passant capture can arise.
const EnPassantCase kEnPassantCases[] = {
    {"kpkp", {3838208, 3838208}},      {"kppkp", {83106866, 88278784}},
    {"knpkp", {218483307, 230292480}}, {"kbpkp", {226405016, 230292480}},
    {"krpkp", {224642328, 230292480}}, {"kqpkp", {213078448, 230292480}},
};

struct EnPassantScan {
  // low starts at the largest value so that the first index replaces it, while top and normal_top
  // are one past the highest index and can be compared with sizes directly. A scan that meets no
  // position leaves low huge and top 0.
  uint64_t positions = 0, low = ~0ull, top = 0, shared = 0, normal_top = 0;
};

// Collects an index and a canonical code for each position of the en-passant region. Symmetric
// copies have one code, so an index counts as shared only when its codes differ.
EnPassantScan ScanEnPassant(const TbKind& kind, int side,
                            const std::vector<std::pair<int, int>>& kings) {
  EnPassantScan r;
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  ForEachTbEnPassantPosition(kind, side, kings, [&](const TbPosition& p) {
    const uint32_t index = IndexOf(kind, side, p);
    r.positions++;
    r.low = std::min<uint64_t>(r.low, index);
    // Widening before the addition keeps the largest 32-bit index from wrapping to 0.
    r.top = std::max<uint64_t>(r.top, uint64_t{index} + 1);
    seen.push_back({index, CanonicalCode(kind, p)});
  });
  // Sorting by index and then by code puts equal indexes side by side, so comparing neighbours is
  // enough: codes A, A, B on one index count as one clash.
  std::sort(seen.begin(), seen.end());
  for (size_t i = 1; i < seen.size(); i++)
    r.shared += seen[i].first == seen[i - 1].first && seen[i].second != seen[i - 1].second;
  return r;
}

void CheckEnPassantRegions(bool every_king_pair) {
  const int count = static_cast<int>(std::size(kEnPassantCases)) * 2;
  std::vector<EnPassantScan> results(count);
  // Two jobs serve one case: job 5 is case 2, knpkp, with side 1 to move. A job writes only its
  // own slot of results, and the expectations wait until the jobs are done.
  RunTbJobs(count, [&](int job) {
    const EnPassantCase& c = kEnPassantCases[job / 2];
    const TbKind kind = TbKindByName(c.kind);
    const int side = job % 2;
    // The lowest king pair (a1 and c1) and the highest (d8 and h8), the
    // king to move first, in the frame that the region never turns.
    const int a1 = 0, c1 = 2, d8 = 59, h8 = 63;
    // An empty list makes the scan go through all king pairs.
    std::vector<std::pair<int, int>> kings;
    if (!every_king_pair)
      kings = side == 0 ? std::vector<std::pair<int, int>>{{a1, c1}, {d8, h8}}
                        : std::vector<std::pair<int, int>>{{c1, a1}, {h8, d8}};
    // This assignment replaces the whole result, so it has to come before the scan below fills in
    // normal_top.
    results[job] = ScanEnPassant(kind, side, kings);
    // The second scan measures how far the normal region reaches. En-passant positions are
    // skipped, since they would lift the maximum into the other region.
    ForEachTbPosition(kind, side, HighestKingPairs(kind, side), [&](const TbPosition& p) {
      if (p.en_passant == kNoEnPassant)
        results[job].normal_top =
            std::max<uint64_t>(results[job].normal_top, IndexOf(kind, side, p) + 1ull);
    });
  });
  for (int job = 0; job < count; job++) {
    const EnPassantCase& c = kEnPassantCases[job / 2];
    const int side = job % 2;
    const EnPassantScan& r = results[job];
    EXPECT_GT(r.positions, 0u);
    // With the kings on a1 and c1 a piece on the first rank gives check, so
    // the lowest places of the region may stay empty.
    EXPECT_GE(r.low, c.normal_region[side]) << c.kind << " side " << side;
    // The first used index must lie within 70 places of the start, for kpkp below 3838278.
    EXPECT_LT(r.low, c.normal_region[side] + 14 * 5) << c.kind << " side " << side;
    // Equality is allowed because normal_top is one past the highest normal index.
    EXPECT_LE(r.normal_top, c.normal_region[side]) << c.kind << " side " << side;
    EXPECT_EQ(r.top, tablebase_kinds[TbKindByName(c.kind).id].expected_size[side])
        << c.kind << " side " << side;
    EXPECT_EQ(r.shared, 0u) << c.kind << " side " << side;
  }
}

TEST_F(TablebaseIndexLarge, EnPassantRegionsAtTheFirstAndLastKingPairs) {
  CheckEnPassantRegions(false);
}

TEST_F(TablebaseIndexLarge, SlowEveryEnPassantPosition) { CheckEnPassantRegions(true); }

TEST_F(TablebaseIndexLarge, FiveMenSymmetries) { CheckIndexSymmetries(36, 145, 300); }

TEST_F(TablebaseIndexLarge, SixMenSymmetries) { CheckIndexSymmetries(146, 178, 300); }

// Random positions over all king pairs: two positions with one index are
// one position up to symmetry.
TEST_F(TablebaseIndexLarge, SampledPositionsShareNoIndex) {
  // Starts at the first four-man kind, since the three-man kinds are scanned in full elsewhere.
  // That makes 173 kinds and 346 jobs.
  const int first = 6, last = kTablebaseKindCount - 1;
  const int count = (last - first + 1) * 2;
  std::vector<uint64_t> shared(count);
  RunTbJobs(count, [&](int job) {
    const TbKind kind = TbKindById(first + job / 2);
    const int side = job % 2;
    // The seed follows from the job number alone, so it does not depend on the order in which jobs
    // run.
    uint64_t seed = 0xabcdefu + static_cast<uint64_t>(job);
    std::vector<std::pair<uint32_t, uint64_t>> seen;
    for (int n = 0; n < 20000; n++) {
      const TbPosition p = RandomTbPosition(kind, side, seed, n % 8 == 0);
      seen.push_back({IndexOf(kind, side, p), CanonicalCode(kind, p)});
    }
    // The same position may be drawn twice; its codes are then equal and it is not counted as a
    // clash.
    std::sort(seen.begin(), seen.end());
    for (size_t i = 1; i < seen.size(); i++)
      shared[job] += seen[i].first == seen[i - 1].first && seen[i].second != seen[i - 1].second;
  });
  for (int job = 0; job < count; job++)
    EXPECT_EQ(shared[job], 0u) << tablebase_kinds[first + job / 2].name << " side " << job % 2;
}

}  // namespace
