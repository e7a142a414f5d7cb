// The four-processor plug-in against the one-processor build on the bench
// positions, in one run: nodes per second and time to a fixed depth, as
// ratios. Both plug-ins are loaded at once and each position is searched by
// one and then the other (the order changes every round), so that a change in
// the machine's speed during the run falls on both alike; the rounds repeat
// the whole set, because a parallel search takes a different path each time.
// Usage: plugin_bench [DEPTH [ROUNDS]] (default 12, 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
constexpr int kPositionCount = sizeof(kPositions) / sizeof(kPositions[0]);

struct Totals {
  double seconds = 0;
  double nodes = 0;
  void Add(const Totals& t) {
    seconds += t.seconds;
    nodes += t.nodes;
  }
  double Rate() const { return seconds > 0 ? nodes / seconds : 0; }
};

void SetUp(testhost::TestHost& host, const char* path) {
  const std::string error = host.Load(path);
  if (!error.empty() || host.Initialise(65536) != 0) {
    fprintf(stderr, "cannot set up %s: %s\n", path, error.c_str());
    exit(1);
  }
}

// One search from a fresh table.
Totals Search(testhost::TestHost& host, const char* fen, int depth) {
  testhost::ThinkRequest request;
  request.fen = fen;
  request.mode = 2;
  request.depth = depth;
  host.eng15();
  const auto start = std::chrono::steady_clock::now();
  host.Think(request);
  Totals t;
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The last node report of the search (sent from depth 6 on).
  for (const testhost::Message& m : host.TakeMessages())
    if (m.message == 343) t.nodes = testhost::Get32(m.record, 0x14);
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? atoi(argv[1]) : 12;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  testhost::TestHost one_host, four_host;
  SetUp(one_host, TUVRAK_PLUGIN_ONE);
  SetUp(four_host, TUVRAK_PLUGIN_P4);

  printf("depth %d, %d positions, %d rounds\n", depth, kPositionCount, rounds);
  printf("round position   one: s      nodes   four: s      nodes   time ratio\n");
  Totals one_all, four_all;
  std::vector<double> rate_ratios, time_ratios;
  for (int round = 1; round <= rounds; round++) {
    Totals one_round, four_round;
    for (int i = 0; i < kPositionCount; i++) {
      Totals one, four;
      if ((round + i) % 2) {
        one = Search(one_host, kPositions[i], depth);
        four = Search(four_host, kPositions[i], depth);
      } else {
        four = Search(four_host, kPositions[i], depth);
        one = Search(one_host, kPositions[i], depth);
      }
      printf("%5d %8d %9.3f %10.0f %9.3f %10.0f %8.2f\n", round, i + 1, one.seconds, one.nodes,
             four.seconds, four.nodes, one.seconds / four.seconds);
      one_round.Add(one);
      four_round.Add(four);
    }
    rate_ratios.push_back(four_round.Rate() / one_round.Rate());
    time_ratios.push_back(one_round.seconds / four_round.seconds);
    printf("round %d: nodes per second ratio %.2f, time to depth ratio %.2f\n", round,
           rate_ratios.back(), time_ratios.back());
    one_all.Add(one_round);
    four_all.Add(four_round);
  }
  one_host.eng2();
  four_host.eng2();

  printf("one processor:   %8.2f s  %10.0f nodes/s\n", one_all.seconds, one_all.Rate());
  printf("four processors: %8.2f s  %10.0f nodes/s\n", four_all.seconds, four_all.Rate());
  printf("all rounds: nodes per second ratio %.2f (goal 3.5), time to depth ratio %.2f (goal 2.5)\n",
         four_all.Rate() / one_all.Rate(), one_all.seconds / four_all.seconds);
  printf("median round: nodes per second ratio %.2f, time to depth ratio %.2f\n",
         Median(rate_ratios), Median(time_ratios));
  return 0;
}
