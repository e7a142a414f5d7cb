// libFuzzer target: arbitrary command lines through ExecuteCommand. Lines
// that would end the process (quit, end), run a shell, take seconds (perf,
// bench, annotate, deep perft), search until input stops them (analyze, which
// batch mode never interrupts) or reach files outside the scratch directory
// (file names and paths with '/') are not run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

int Allowed(const char* line) {
  if (line[0] == '!') return 0;
  char words_text[kMaxWords][kWordSize];
  char* words[kMaxWords];
  for (int i = 0; i < kMaxWords; i++) words[i] = words_text[i];
  const char* delimiters = CountChar(line, '/') >= 7 ? " \t;=" : " \t;=/";
  const int count = SplitWords(line, delimiters, words);
  if (count == 0) return 1;
  const int index = FindCommand(words[0]);
  if (index < 0) return 1;
  const char* keyword = command_table[index].keyword;
  if (!std::strcmp(keyword, "end") || !std::strcmp(keyword, "quit") ||
      !std::strcmp(keyword, "perf") || !std::strcmp(keyword, "bench") ||
      !std::strcmp(keyword, "annotateh") || !std::strcmp(keyword, "analyze"))
    return 0;
  if (!std::strcmp(keyword, "perft")) return std::strtol(words[1], nullptr, 10) <= 2;
  // Tables of gigabytes would only meet the fuzzer's memory limit, and long
  // auto232 delays its time limit.
  if (!std::strcmp(keyword, "hash") || !std::strcmp(keyword, "hashp"))
    return !std::strpbrk(words[1], "Mm") && std::strtoull(words[1], nullptr, 10) <= 65536;
  if (!std::strcmp(keyword, "delay")) return std::strtoul(words[1], nullptr, 10) <= 100;
  // File names stay inside the scratch directory, and so do the game files
  // that a new game creates under the log path.
  static const char* const kFileCommands[] = {"savepos", "input",    "savegame", "SR",
                                              "read",    "reada",    "load",     "logpath",
                                              "bookpath", "tbpath",   "log",      "book",
                                              "books",   "bookc",    "import"};
  for (const char* file_command : kFileCommands)
    if (!std::strcmp(keyword, file_command))
      return std::strchr(line, '/') == nullptr && std::strstr(line, "..") == nullptr;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // "savepos" and "input" work in the scratch directory.
  SetUpFuzzedConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each line of the input is one command line.
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && data[end] != '\n') end++;
    char line[kInputLineSize];
    size_t length = end - start;
    if (length > sizeof(line) - 1) length = sizeof(line) - 1;
    for (size_t i = 0; i < length; i++) {
      const char c = static_cast<char>(data[start + i]);
      line[i] = c == 0 ? ' ' : c;
    }
    line[length] = 0;
    if (Allowed(line)) {
      std::strcpy(input_line, line);
      ExecuteCommand(root_tree);
    }
    start = end + 1;
  }
  while (input_stream != stdin) PopInputStream();
  EmptyPendingInput();
  return 0;
}
