// Stand-ins for routines that other branches are writing (move text and the
// hash tables); removed when those land.
#include "frontend/frontend.h"
#include "frontend/pending_parts.h"

Move ParseMoveText(int, SearchTree*, const char* text, int, int silent, int) {
  if (!silent) PrintAndLog(4095, "Illegal move: %s\n", text);
  return 0;
}

const char* FormatMoveSAN(Move, SearchTree*, int, int) { return "null"; }

void AllocateHashTables(int, int) {}
