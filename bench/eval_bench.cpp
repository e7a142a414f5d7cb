// Evaluation speed: full evaluations per second over a fixed set of a few
// hundred positions (the published suites in tests/data and positions a move
// or two from each), and the pawn-hash hit rate. Run from a Release build.
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

struct Sample {
  Position pos;
  PlyState state;
  int side;
};

std::vector<Sample> samples;

void Keep(int side, const PlyState& state) { samples.push_back({root_tree->pos, state, side}); }

// Each suite position, two of its moves, and one reply to each.
void Collect(const std::string& fen) {
  const int side = LoadFen(fen);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  Keep(side, root_tree->ply_state[0]);
  const std::vector<Move> moves = LegalMoves(root_tree, 1, side);
  for (size_t i = 0; i < moves.size() && i < 2; i++) {
    const Move m = moves[(i * 7) % moves.size()];
    MakeMove(root_tree, 1, m, side);
    Keep(1 - side, root_tree->ply_state[2]);
    const std::vector<Move> replies = LegalMoves(root_tree, 2, 1 - side);
    if (!replies.empty()) {
      const Move r = replies[(i * 5) % replies.size()];
      MakeMove(root_tree, 2, r, 1 - side);
      Keep(side, root_tree->ply_state[3]);
      UnmakeMove(root_tree, 2, r, 1 - side);
    }
    UnmakeMove(root_tree, 1, m, side);
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitializeCoreTables();
  static SearchTree tree;
  root_tree = &tree;
  InitializeSearchTree(root_tree);
  SetStartPosition(&root_tree->ply_state[0]);
  constexpr uint32_t kPawnEntries = 1u << 15;
  pawn_hash_table =
      static_cast<PawnHashEntry*>(AlignedAlloc16(kPawnEntries * sizeof(PawnHashEntry)));
  for (uint32_t i = 0; i < kPawnEntries; i++) pawn_hash_table[i] = PawnHashEntry{};
  pawn_hash_size = kPawnEntries;
  pawn_hash_mask = kPawnEntries - 1;

  for (const PerftCase& c : ReadPerftSuite(TestDataPath("perft.epd"))) Collect(c.fen);
  FILE* bk = std::fopen(TestDataPath("bk.epd").c_str(), "r");
  char line[512];
  while (bk && std::fgets(line, sizeof(line), bk)) {
    char board[128], side[4], castle[8], ep[4];
    if (std::sscanf(line, "%127s %3s %7s %3s", board, side, castle, ep) == 4)
      Collect(std::string(board) + " " + side + " " + castle + " " + ep);
  }
  if (bk) std::fclose(bk);

  // The program plays White; the phase of a game in its middle.
  root_wtm = 1;
  test_mode = 1;
  opening = 0;
  middle_game = 1;
  end_game = 0;
  PrepareEvaluation(root_tree, 1);

  auto run_round = [&](long long& checksum) {
    for (const Sample& s : samples) {
      tree.pos = s.pos;
      tree.ply_state[1] = s.state;
      checksum += Evaluate(&tree, 1, s.side, -999999, 999999);
    }
  };
  // One cold round: how often the set repeats a pawn structure, through the
  // tree's copy of the last entry or the table.
  long long checksum = 0;
  run_round(checksum);
  std::printf("positions %zu  full evaluations %llu  pawn hash %llu probes, %.1f%% hits (cold)\n",
              samples.size(), static_cast<unsigned long long>(tree.evaluations),
              static_cast<unsigned long long>(tree.pawn_probes),
              100.0 * static_cast<double>(tree.pawn_hits) / static_cast<double>(tree.pawn_probes));

  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  tree.evaluations = tree.pawn_probes = tree.pawn_hits = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) run_round(checksum);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double calls = static_cast<double>(samples.size()) * rounds;
  std::printf("rounds %d  time %.3f s  %.2f M calls/s  %.2f M full evaluations/s  "
              "pawn hash %.1f%% hits (warm)  checksum %lld\n",
              rounds, secs, calls / secs / 1e6, static_cast<double>(tree.evaluations) / secs / 1e6,
              100.0 * static_cast<double>(tree.pawn_hits) / static_cast<double>(tree.pawn_probes),
              checksum);
  return 0;
}
