// libFuzzer target: continuing a game ("c") from a game file and the start
// position kept beside it. The input's first line is start.001 (none when
// empty), the rest game.001.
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
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t line_end = text.find('\n');
  const std::string start = text.substr(0, line_end);
  if (!start.empty()) WriteScratchFile("start.001", start + "\n");
  WriteScratchFile("game.001", line_end == std::string::npos ? "" : text.substr(line_end + 1));
  fclose(history_file);
  history_file = fopen("game.001", "r+");
  log_id = 1;
  ContinueGame(root_tree, "game.001");
  CheckGamePosition();
  // The game goes on from there: take-backs replay the same file.
  std::strcpy(input_line, "undo");
  ExecuteCommand(root_tree);
  CheckGamePosition();
  initial_position_text[0] = 0;
  LeaveScratch();
  return 0;
}
