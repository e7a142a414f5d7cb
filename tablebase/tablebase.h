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

// Probes that reached a table's value (the plug-in reports it to the host);
// counted with relaxed atomic adds.
extern uint64_t tablebase_value_lookups;

// One side's men. Slots 0-2 pawns, 3-5 knights, 6-8 bishops, 9-11 rooks,
// 12-14 queens, 15 the king; like men fill their slots from the first on in
// any order, unused slots are never read. Squares a1 = 0 ... h8 = 63.
struct PieceSquareList {
  int32_t squares[16];
};
constexpr int kTypeSlots = 3;  // no table has more men of one type

// A position as the probe reads it: each side's men (0 White, 1 Black), the
// count of its pawns, knights, bishops, rooks and queens (beyond three only
// counted), and the en-passant target square (0 for none).
struct TablebasePosition {
  PieceSquareList men[2];
  int count[2][5];
  int enpassant;
};
// 1 with the position's value for the side to move (wtm 1: White) in
// *score when the position is found in the tables, 0 when it is not: a mate
// score (mate is 32768 less the plies to it), or draw_value for a draw.
// The parallel build's (TUVRAK_SMP) search threads probe at once: the index
// takes no lock, the shared cache and files take their own.
int ProbeTablebasePosition(const TablebasePosition& position, int wtm, int draw_value,
                           int* score);
