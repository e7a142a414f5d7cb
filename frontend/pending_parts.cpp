// Stand-ins for routines that other branches are writing (the hash
// tables); removed when those land.
#include "frontend/frontend.h"
#include "frontend/pending_parts.h"

void AllocateHashTables(int, int) {}
