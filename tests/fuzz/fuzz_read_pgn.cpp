// libFuzzer target: the PGN reader through "read", on a file of the input's
// bytes; the game it leaves must be one the engine can play on.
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
  WriteScratchFile("game.pgn", std::string(reinterpret_cast<const char*>(data), size));
  std::strcpy(input_line, "read game.pgn");
  ExecuteCommand(root_tree);
  CheckGamePosition();
  LeaveScratch();
  return 0;
}
