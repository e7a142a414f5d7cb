// Endgame tablebases: the table files found in a list of directories, read
// plain or compressed through a block cache in a buffer the caller owns, and
// the probe that gives the search, the root move list and the display the
// exact value of a position with few men.
//
// Policy: only registration fails loudly (a damaged or unreadable file found
// at registration ends the program with a "***" message and exit code 1);
// every problem afterwards only makes a probe find nothing.
#pragma once

#include <cstdint>

#include "core/core.h"

// Largest number of men (kings and pawns included) to probe; 0 while no
// tables are registered. The front end sets it from InitializeTablebases.
extern int tablebase_pieces;
// Bytes of the compressed files' decoding records and the decode buffer.
extern uint64_t decode_memory_bytes;

// Registers every table side found in the directories (separated by ',' or
// ';'; an empty element is the current directory), the first directory that
// holds a side winning. Returns the largest piece count covered, 0 for none.
// Values read before stay cached only until the cache is set up again.
int InitializeTablebases(const char* directories);
// The plug-in builds (TUVRAK_PLUGIN) live in a host's process, which a
// damaged table must not end: registration throws this instead, after the
// "***" message, and the plug-in plays without tables.
struct TablebaseFailure {};
// Closes every open table file; the next probe that needs one opens it.
void CloseAllTableFiles();
// Gives back everything InitializeTablebases built (the plug-in at
// shut-down); the next InitializeTablebases builds it again.
void FreeTablebases();
// Hands the cache its buffer (the caller keeps ownership): size / 8260
// blocks. Returns 0 (cache off) below 32 bytes or without a buffer.
int SetupBlockCache(uint64_t size, void* buffer);
// One block of the cache with its node: a smaller buffer holds none.
constexpr uint64_t kBlockCacheEntryBytes = 8260;
// Bytes of the tablebase block cache (the front end's setting).
extern uint64_t tablebase_cache_size;

// 1 with the position's value from the side to move's view in *score when
// the position is found in the tables, 0 when it is not.
// Probes that reached a table's value (the plug-in reports it to the host);
// counted with relaxed atomic adds.
extern uint64_t tablebase_value_lookups;
// The parallel build's (TUVRAK_SMP) search threads probe at once: the index
// takes no lock, the shared cache and files take their own.
int ProbeTablebase(SearchTree* tree, int ply, int wtm, int* score);
