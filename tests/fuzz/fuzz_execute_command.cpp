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
  const std::string text = InputText(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start).substr(0, kInputLineSize - 1);
    if (AllowedCommandLine(line.c_str())) {
      std::strcpy(input_line, line.c_str());
      ExecuteCommand(root_tree);
    }
    start = end + 1;
  }
  LeaveScratch();
  return 0;
}
