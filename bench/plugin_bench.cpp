// The four-processor plug-in against the one-processor build on the bench
// positions, in one run: nodes per second and time to a fixed depth, as
// ratios. Both plug-ins are loaded at once and each position is searched by
// one and then the other (the order changes every round), so that a change in
// the machine's speed during the run falls on both alike; the rounds repeat
// the whole set, because a parallel search takes a different path each time.
//
// "shared" runs the same on cores that other work shares, as a plug-in inside
// a host application always does: one busy process on each of the first four
// processors this program may use, the four-processor build on those four
// and the one-processor build on the first of them.
// Usage: plugin_bench [shared] [DEPTH [ROUNDS]] (default 12, 3).
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The processors this program may use, in order.
std::vector<int> UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

// The calling thread (and the threads it starts from now on) runs on these.
void RunOn(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof(set), &set) != 0) {
    perror("sched_setaffinity");
    exit(1);
  }
}

// A process that keeps one core busy until it is killed (or this program
// ends).
pid_t StartBusyProcess(int core) {
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(1);
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    RunOn({core});
    for (;;) asm volatile("" ::: "memory");
  }
  return pid;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool shared = argc > arg && strcmp(argv[arg], "shared") == 0;
  if (shared) arg++;
  const int depth = argc > arg ? atoi(argv[arg]) : 12;
  const int rounds = argc > arg + 1 ? std::max(1, atoi(argv[arg + 1])) : 3;
  std::vector<int> four_cores = UsableProcessors(), one_core;
  std::vector<pid_t> busy;
  if (shared) {
    if (four_cores.size() < 4) {
      fprintf(stderr, "the shared case needs four processors\n");
      return 1;
    }
    four_cores.resize(4);
    one_core = {four_cores[0]};
    for (int c : four_cores) busy.push_back(StartBusyProcess(c));
    RunOn(four_cores);
  }
  testhost::TestHost one_host, four_host;
  SetUp(one_host, TUVRAK_PLUGIN_ONE);
  SetUp(four_host, TUVRAK_PLUGIN_P4);
  auto search_one = [&](const char* fen) {
    if (shared) RunOn(one_core);
    const Totals t = Search(one_host, fen, depth);
    if (shared) RunOn(four_cores);
    return t;
  };

  if (shared)
    printf("shared cores %d-%d-%d-%d, one busy process on each; one processor on core %d\n",
           four_cores[0], four_cores[1], four_cores[2], four_cores[3], one_core[0]);
  printf("depth %d, %d positions, %d rounds\n", depth, kPositionCount, rounds);
  printf("round position   one: s      nodes   four: s      nodes   time ratio\n");
  Totals one_all, four_all;
  std::vector<double> rate_ratios, time_ratios;
  for (int round = 1; round <= rounds; round++) {
    Totals one_round, four_round;
    for (int i = 0; i < kPositionCount; i++) {
      Totals one, four;
      if ((round + i) % 2) {
        one = search_one(kPositions[i]);
        four = Search(four_host, kPositions[i], depth);
      } else {
        four = Search(four_host, kPositions[i], depth);
        one = search_one(kPositions[i]);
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
  for (pid_t pid : busy) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  printf("one processor:   %8.2f s  %10.0f nodes/s\n", one_all.seconds, one_all.Rate());
  printf("four processors: %8.2f s  %10.0f nodes/s\n", four_all.seconds, four_all.Rate());
  if (shared)
    printf("all rounds: nodes per second ratio %.2f, time to depth ratio %.2f (goal 2.0)\n",
           four_all.Rate() / one_all.Rate(), one_all.seconds / four_all.seconds);
  else
    printf("all rounds: nodes per second ratio %.2f (goal 3.5), time to depth ratio %.2f (goal 2.5)\n",
           four_all.Rate() / one_all.Rate(), one_all.seconds / four_all.seconds);
  printf("median round: nodes per second ratio %.2f, time to depth ratio %.2f\n",
         Median(rate_ratios), Median(time_ratios));
  return 0;
}
