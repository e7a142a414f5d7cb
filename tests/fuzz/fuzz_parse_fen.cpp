// libFuzzer target: arbitrary FEN words through ParseFEN, then a check that
// the position it left is one the engine can work on: bitboards and keys
// agree with the board, and moves can be generated, made and unmade.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's messages only slow the fuzzer down.
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
  InitializeCoreTables();
  root_tree = static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)));
  InitializeSearchTree(root_tree);
  SetStartPosition(&root_tree->ply_state[0]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: the flag; the rest: the words, split as "setboard" does.
  const int flag = data[0] & 1;
  char line[kInputLineSize];
  size_t length = size - 1 < sizeof(line) - 1 ? size - 1 : sizeof(line) - 1;
  for (size_t i = 0; i < length; i++) {
    const char c = static_cast<char>(data[1 + i]);
    line[i] = c == 0 ? ' ' : c;
  }
  line[length] = 0;
  nargs = SplitWords(line, " \t;=", args);
  ParseFEN(nargs, args, flag);

  Position* pos = &root_tree->pos;
  PlyState* ps = &root_tree->ply_state[0];
  if (pos->board[pos->white_king] != king || pos->board[pos->black_king] != -king)
    __builtin_trap();
  if (pos->hash_key != ComputeHashKey(pos, ps)) __builtin_trap();
  if (pos->pawn_hash_key != ComputePawnHashKey(pos)) __builtin_trap();
  const Position before = *pos;
  RebuildBitboards(ps);
  if (std::memcmp(&before, pos, sizeof(Position)) != 0) __builtin_trap();
  perft_total = 0;
  root_tree->ply_state[1] = *ps;
  root_tree->last[1] = root_tree->move_list;
  Perft(root_tree, 1, 2, wtm);
  if (std::memcmp(&before, pos, sizeof(Position)) != 0) __builtin_trap();
  return 0;
}
