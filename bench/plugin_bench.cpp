// The four-processor plug-in against the one-processor build on the bench
// positions, in one run: nodes per second and time to a fixed depth, as
// ratios. Usage: plugin_bench [DEPTH] (default 10).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/host/test_host.h"

namespace {

const char* const kPositions[] = {
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -",
};

struct Totals {
  double seconds = 0;
  double nodes = 0;
};

Totals Run(const char* path, int depth) {
  Totals t;
  testhost::TestHost host;
  const std::string error = host.Load(path);
  if (!error.empty() || host.Initialise(65536) != 0) {
    fprintf(stderr, "cannot set up %s: %s\n", path, error.c_str());
    exit(1);
  }
  for (const char* fen : kPositions) {
    testhost::ThinkRequest request;
    request.fen = fen;
    request.mode = 2;
    request.depth = depth;
    host.eng15();
    const auto start = std::chrono::steady_clock::now();
    host.Think(request);
    t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The last node report of the search (sent from depth 6 on).
    uint32_t nodes = 0;
    for (const testhost::Message& m : host.TakeMessages())
      if (m.message == 343) nodes = testhost::Get32(m.record, 0x14);
    t.nodes += nodes;
  }
  host.eng2();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? atoi(argv[1]) : 10;
  const Totals one = Run(TUVRAK_PLUGIN_ONE, depth);
  const Totals four = Run(TUVRAK_PLUGIN_P4, depth);
  printf("depth %d, %zu positions\n", depth, sizeof(kPositions) / sizeof(kPositions[0]));
  printf("one processor:   %8.2f s  %10.0f nodes/s\n", one.seconds, one.nodes / one.seconds);
  printf("four processors: %8.2f s  %10.0f nodes/s\n", four.seconds, four.nodes / four.seconds);
  printf("nodes per second ratio %.2f (goal 3.5), time to depth ratio %.2f (goal 2.5)\n",
         (four.nodes / four.seconds) / (one.nodes / one.seconds), one.seconds / four.seconds);
  return 0;
}
