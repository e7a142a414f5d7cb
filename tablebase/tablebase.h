// Endgame tablebases: registration of the table files, the block cache and
// the probe that the search, the root move list and the display call.
#pragma once

#include "core/core.h"

// Largest number of men (kings and pawns included) of the tables present;
// 0 when none are registered.
extern int tablebase_pieces;
// Bytes of the tablebase block cache.
extern uint64_t tablebase_cache_size;

// 1 with the position's value from the side to move's view in *score when
// the position is found in the tables, 0 when it is not.
int ProbeTablebase(SearchTree* tree, int ply, int wtm, int* score);
