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
  const char* keyword = CommandKeyword(line.c_str());
  if (!keyword) return 0;
  for (const char* limit : {"sd", "depth", "st", "sn", "level", "time", "otime", "settc", "mode",
                            "operator", "surplus", "usage", "timeleft", "clock", "tt"})
    if (!std::strcmp(keyword, limit)) return 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFuzzEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratch();
  std::string kept;
  for (const std::string& line : InputLines(data, size))
    if (AllowedCommandLine(line.substr(0, kInputLineSize - 1).c_str()) && !ChangesTheSearchLimits(line))
      kept += line + "\n";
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
