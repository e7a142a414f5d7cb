// Stand-ins for routines that other branches are writing (hash-table
// allocation); removed when those land.
#pragma once
void AllocateHashTables(int log_hash, int log_pawn_hash);
