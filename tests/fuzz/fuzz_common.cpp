/*
 * Prepares the engine's global state for each fuzz input and checks it afterwards.
 * InitializeFuzzEngine runs first and records the base directory and the listing of "/".
 * EnterScratch and LeaveScratch then bracket an input, and the second compares the disk with that
 * record. The text helpers and AllowedCommandLine shape the input before it reaches the engine,
 * while CheckGamePosition inspects the shared root_tree.
 */
#include "tests/fuzz/fuzz_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "frontend/frontend.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

namespace fs = std::filesystem;

std::string base_dir;
std::string run_dir;
std::set<std::string> root_entries;

// Names only, without descending into subdirectories. A directory that cannot be opened gives an
// empty set instead of an exception.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.insert(entry.path().filename());
  return names;
}

}  // namespace

void InitializeFuzzEngine() {
  SetUpFuzzedConsole();
  base_dir = fs::current_path();
  run_dir = base_dir + "/run";
  // A run directory left by an earlier process would make mkdir in EnterScratch fail and abort.
  fs::remove_all(run_dir);
  root_entries = Entries("/");
}

void EnterScratch() {
  if (mkdir(run_dir.c_str(), 0700) != 0 || chdir(run_dir.c_str()) != 0) abort();
  std::strcpy(logpath, ".");
  std::strcpy(bookpath, ".");
  std::strcpy(tbpath, ".");
  if (history_file) fclose(history_file);
  // An unnamed temporary file, so the game record adds no entry to the scratch directory.
  history_file = tmpfile();
  log_id = 1;
}

void LeaveScratch() {
  while (input_stream != stdin) PopInputStream();
  EmptyPendingInput();
  if (log_file) fclose(log_file);
  // Cleared so that the next LeaveScratch does not close the same file twice.
  log_file = nullptr;
  if (chdir(base_dir.c_str()) != 0) abort();
  fs::remove_all(run_dir);
  // Anything beside the scratch directory was written outside it.
  if (!Entries(base_dir).empty()) __builtin_trap();
  if (Entries("/") != root_entries) __builtin_trap();
}

void WriteScratchFile(const char* name, const std::string& text) {
  FILE* file = fopen(name, "wb");
  if (!file) abort();
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

std::string InputText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == 0) c = ' ';
  return text;
}

void CheckGamePosition() {
  Position* pos = &root_tree->pos;
  PlyState* ps = &root_tree->ply_state[0];
  if (pos->board[pos->white_king] != king || pos->board[pos->black_king] != -king)
    __builtin_trap();
  // Both keys are computed afresh from the position, so a slip in their incremental updating shows
  // here.
  if (pos->hash_key != ComputeHashKey(pos, ps)) __builtin_trap();
  if (pos->pawn_hash_key != ComputePawnHashKey(pos)) __builtin_trap();
  const Position before = *pos;
  RebuildBitboards(ps);
  if (std::memcmp(&before, pos, sizeof(Position)) != 0) __builtin_trap();
  // Perft starts at ply 1, which therefore needs a copy of the root state and the start of the
  // move list.
  root_tree->ply_state[1] = *ps;
  root_tree->last[1] = root_tree->move_list;
  perft_total = 0;
  Perft(root_tree, 1, 2, wtm);
  if (std::memcmp(&before, pos, sizeof(Position)) != 0) __builtin_trap();
}

// Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> InputLines(const uint8_t* data, size_t size) {
  const std::string text = InputText(data, size);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

// The line's words as the interpreter splits them.
char words_text[kMaxWords][kWordSize];
char* words[kMaxWords];

// Seven slashes mark a FEN board, which must stay one word; with fewer, "1/2-1/2" splits at each
// slash. The words stay in the shared array until the next call.
int SplitCommandLine(const char* line) {
  for (int i = 0; i < kMaxWords; i++) words[i] = words_text[i];
  return SplitWords(line, CountChar(line, '/') >= 7 ? " \t;=" : " \t;=/", words);
}

}  // namespace

// Returns the table's own spelling, so callers can compare full keywords even if the line
// abbreviates one. AllowedCommandLine also relies on the words left behind by the split.
const char* CommandKeyword(const char* line) {
  if (SplitCommandLine(line) == 0) return nullptr;
  const int index = FindCommand(words[0]);
  return index < 0 ? nullptr : command_table[index].keyword;
}

int AllowedCommandLine(const char* line) {
  if (line[0] == '!') return 0;
  const char* keyword = CommandKeyword(line);
  if (!keyword) return 1;
  // Analyze mode searches until input stops it, which batch mode never does.
  if (!std::strcmp(keyword, "end") || !std::strcmp(keyword, "quit") ||
      !std::strcmp(keyword, "perf") || !std::strcmp(keyword, "bench") ||
      !std::strcmp(keyword, "annotateh") || !std::strcmp(keyword, "analyze"))
    return 0;
  // Text that is no number reads as 0 and passes; "perft 3" is refused.
  if (!std::strcmp(keyword, "perft")) return std::strtol(words[1], nullptr, 10) <= 2;
  // Tables of gigabytes would only meet the fuzzer's memory limit, and long
  // auto232 delays its time limit.
  if (!std::strcmp(keyword, "hash") || !std::strcmp(keyword, "hashp"))
    return !std::strpbrk(words[1], "Mm") && std::strtoull(words[1], nullptr, 10) <= 65536;
  if (!std::strcmp(keyword, "delay")) return std::strtoul(words[1], nullptr, 10) <= 100;
  // File names stay inside the scratch directory: no absolute path, no
  // directory, no "..". The log path also places the game files of a new
  // game.
  static const char* const kFileCommands[] = {"savepos", "input",    "savegame", "SR",
                                              "read",    "reada",    "load",     "logpath",
                                              "bookpath", "tbpath",   "log",      "test",
                                              "evtest",  "book",     "books",    "bookc",
                                              "import"};
  // The raw line is searched because splitting may already have removed the slashes from the
  // words.
  for (const char* file_command : kFileCommands)
    if (!std::strcmp(keyword, file_command))
      return std::strchr(line, '/') == nullptr && std::strstr(line, "..") == nullptr;
  return 1;
}
