// libFuzzer target: arbitrary FEN words through ParseFEN, then a check that
// the position it left is one the engine can work on: bitboards and keys
// agree with the board, and moves can be generated, made and unmade.
#include <cstdint>

#include "frontend/frontend.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFuzzEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: the flag; the rest: the words, split as "setboard" does.
  const int flag = data[0] & 1;
  const std::string line = InputText(data + 1, size - 1).substr(0, kInputLineSize - 1);
  nargs = SplitWords(line.c_str(), " \t;=", args);
  ParseFEN(nargs, args, flag);
  CheckGamePosition();
  return 0;
}
