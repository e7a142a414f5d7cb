// Tablebase speed: probes per second on random legal positions with a warm
// cache and with a one-entry cache (every probe a block read), and the
// console program's search speed with tables on and off.
//   tablebase_bench TABLEDIR [WTUVRAKX]
// TABLEDIR holds tables from tbgen (kqkr when present, else kqk). Run from
// a Release build.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "tablebase/tablebase.h"
#include "tests/test_util.h"

namespace {

struct Sample {
  Position pos;
  int side;
};

// Random legal positions of king, queen and rook against king (or king and
// queen against king), White to move half the time.
std::vector<Sample> RandomPositions(bool with_rook, int count) {
  std::mt19937 random(12345);
  std::vector<Sample> samples;
  while (static_cast<int>(samples.size()) < count) {
    const int wk = random() % 64, bk = random() % 64, q = random() % 64, r = random() % 64;
    if (wk == bk || q == wk || q == bk || (with_rook && (r == wk || r == bk || r == q))) continue;
    char board[64];
    std::memset(board, 0, sizeof board);
    board[wk] = 'K', board[bk] = 'k', board[q] = 'Q';
    if (with_rook) board[r] = 'r';
    const int side = random() % 2;
    const std::string fen = FenFromLetters(board, side);
    LoadFen(fen);
    const int their_king = side ? root_tree->pos.black_king : root_tree->pos.white_king;
    if (std::abs(File(wk) - File(bk)) <= 1 && std::abs(Rank(wk) - Rank(bk)) <= 1) continue;
    if (IsSquareAttacked(root_tree, their_king, side)) continue;
    samples.push_back({root_tree->pos, side});
  }
  return samples;
}

double ProbesPerSecond(const std::vector<Sample>& samples, int rounds, int* found) {
  root_tree->ply_state[1] = PlyState{};
  *found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (const Sample& s : samples) {
      root_tree->pos = s.pos;
      int score;
      *found += ProbeTablebase(root_tree, 1, s.side, &score);
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return samples.size() * rounds / seconds;
}

// Runs the program (no shell: the path and the FEN are plain arguments) in
// dir with input on its standard input; its output.
std::string RunProgramIn(const std::string& program, const std::string& dir, const std::string& input) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0) return "";
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 2);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  char* envp[] = {nullptr};  // none of the caller's TUVRAK_* settings
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  std::string out;
  if (spawned == 0) {
    // The input is a few lines: the pipe takes them whole before the
    // program reads.
    const bool sent = write(to_child[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(to_child[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(from_child[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!sent) out.clear();
  } else {
    close(to_child[1]);
  }
  close(from_child[0]);
  return out;
}

// The "nps=" figure of a console search of the position, run in a scratch
// directory of its own that takes its log and game files.
long SearchSpeed(const std::string& program, const std::string& dir, const char* fen, bool tables) {
  const char* temp = std::getenv("TMPDIR");
  std::string scratch = std::string(temp && *temp ? temp : "/tmp") + "/tuvrak_tb_bench_XXXXXX";
  if (!mkdtemp(scratch.data())) return 0;
  const std::string input = std::string(tables ? "tbpath " + dir + "\n" : "") + "setboard " + fen +
                            "\nsd 14\ngo\nquit\n";
  const std::string out = RunProgramIn(program, scratch, input);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  long nps = 0;
  for (size_t at = out.find("nps="); at != std::string::npos; at = out.find("nps=", at + 4))
    nps = std::atol(out.c_str() + at + 4);
  return nps;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tablebase_bench TABLEDIR [WTUVRAKX]\n");
    return 2;
  }
  InitializeTestEngine();
  signal(SIGPIPE, SIG_IGN);  // a program that dies early is a figure of 0
  char table_dir[4096];
  if (!realpath(argv[1], table_dir)) {
    std::fprintf(stderr, "no directory %s\n", argv[1]);
    return 1;
  }
  static std::vector<uint8_t> big(64 << 20), one(8260);
  const int pieces = InitializeTablebases(table_dir);
  if (pieces < 3) {
    std::fprintf(stderr, "no tables in %s\n", argv[1]);
    return 1;
  }
  const std::vector<Sample> samples = RandomPositions(pieces >= 4, 200000);
  int found = 0;
  SetupBlockCache(big.size(), big.data());
  ProbesPerSecond(samples, 1, &found);  // warm the cache
  const double cached = ProbesPerSecond(samples, 5, &found);
  std::printf("probes, warm 64 MB cache:   %10.0f per second (%d found of %zu)\n", cached, found,
              samples.size() * 5);
  SetupBlockCache(one.size(), one.data());
  const double uncached = ProbesPerSecond(samples, 1, &found);
  std::printf("probes, one-entry cache:    %10.0f per second (%d found)\n", uncached, found);
  char program[4096];
  if (argc >= 3 && !realpath(argv[2], program)) {
    std::fprintf(stderr, "no program %s\n", argv[2]);
    return 1;
  }
  if (argc >= 3) {
    // King and queen against king and rook from outside the tables: the
    // search probes after captures.
    const char* fen = "8/8/4k3/8/2r5/8/1Q6/K2N4 w - -";
    std::printf("search nps, tables on:      %10ld\n", SearchSpeed(program, table_dir, fen, true));
    std::printf("search nps, tables off:     %10ld\n", SearchSpeed(program, table_dir, fen, false));
  }
  return 0;
}
