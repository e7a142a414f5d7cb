// libFuzzer target: the readers of test-suite and evaluation-test files
// ("test", "evtest") on a file of the input's bytes. Test-file lines run as
// commands: only those the command fuzzer allows stay, and the searches are
// one ply deep.
#include <cstdint>
#include <cstring>

#include "frontend/frontend.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// The search limits stay where the harness put them.
int ChangesTheSearchLimits(const std::string& line) {
  char words_text[kMaxWords][kWordSize];
  char* words[kMaxWords];
  for (int i = 0; i < kMaxWords; i++) words[i] = words_text[i];
  if (SplitWords(line.c_str(), " \t;=/", words) == 0) return 0;
  const int index = FindCommand(words[0]);
  if (index < 0) return 0;
  for (const char* keyword : {"sd", "depth", "st", "sn", "level", "time", "otime", "settc",
                              "mode", "operator", "surplus", "usage", "timeleft", "clock", "tt"})
    if (!std::strcmp(command_table[index].keyword, keyword)) return 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFuzzEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratch();
  const std::string text = InputText(data, size);
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (AllowedCommandLine(line.substr(0, kInputLineSize - 1).c_str()) &&
        !ChangesTheSearchLimits(line))
      kept += line + "\n";
    start = end + 1;
  }
  WriteScratchFile("suite.tst", kept);
  search_depth_limit = 1;
  search_time_limit = 100;
  RunTestSuite("suite.tst");
  CheckGamePosition();
  RunEvalTest("suite.tst");
  CheckGamePosition();
  LeaveScratch();
  return 0;
}
