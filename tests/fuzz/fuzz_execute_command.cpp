// libFuzzer target: arbitrary command lines through ExecuteCommand, each
// input in a scratch directory of its own.
#include <cstdint>
#include <cstring>

#include "frontend/frontend.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFuzzEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratch();
  // Each line of the input is one command line.
  for (const std::string& whole : InputLines(data, size)) {
    const std::string line = whole.substr(0, kInputLineSize - 1);
    if (!AllowedCommandLine(line.c_str())) continue;
    std::strcpy(input_line, line.c_str());
    ExecuteCommand(root_tree);
  }
  LeaveScratch();
  return 0;
}
