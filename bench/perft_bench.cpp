// Perft speed: leaf nodes per second for the start position at depth 6 and
// Kiwipete at depth 5. Run from a Release build.
#include <cstdio>
#include <cstring>
#include <chrono>

#include "core/core.h"
#include "frontend/frontend.h"

namespace {

// The four FEN fields are kept apart because ParseFEN takes them as separate words. The expected
// count holds for the unreduced depth.
struct BenchCase {
  const char* name;
  const char* fen_words[4];
  int side;
  int depth;
  uint64_t expected;
};

// ParseFEN wants writable strings, so the constant words are copied into local buffers first.
void SetUp(const BenchCase& c) {
  char words[4][128];
  char* args[4];
  for (int i = 0; i < 4; i++) {
    std::snprintf(words[i], sizeof(words[i]), "%s", c.fen_words[i]);
    args[i] = words[i];
  }
  ParseFEN(4, args, 0);
}

}  // namespace

int main(int argc, char** argv) {
  InitializeCoreTables();
  static SearchTree tree;
  root_tree = &tree;
  InitializeSearchTree(root_tree);
  SetStartPosition(&root_tree->ply_state[0]);
  const int scale = argc > 1 ? std::atoi(argv[1]) : 0;  // depth reduction
  const BenchCase cases[] = {
      {"start", {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "w", "KQkq", "-"}, 1, 6, 119060324},
      {"kiwipete", {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R", "w", "KQkq", "-"}, 1, 5, 193690690},
  };
  int status = 0;
  for (const BenchCase& c : cases) {
    SetUp(c);
    const int depth = c.depth - scale;
    // Perft starts at ply 1, so its move list start and state are set again from the position
    // SetUp has just loaded.
    root_tree->last[1] = root_tree->move_list;
    root_tree->ply_state[1] = root_tree->ply_state[0];
    // The count is a global, cleared here so that one case's leaves are not added to the next.
    perft_total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Perft(root_tree, 1, depth, c.side);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-9s depth %d  leaves %llu  time %.3f s  %.1f M leaves/s\n", c.name, depth,
                static_cast<unsigned long long>(perft_total), secs,
                perft_total / secs / 1e6);
    // A reduced depth has no count to compare with. A mismatch does not stop the run; it shows in
    // the exit status.
    if (scale == 0 && perft_total != c.expected) status = 1;
  }
  return status;
}
