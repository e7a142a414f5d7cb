// The plug-in for a host chess application: the exported Eng functions, the
// host's binary records and callback messages, the engine options, set-up and
// teardown inside the host's process, and the host's search drivers. Built
// twice from these sources with the engine compiled in: the four-processor
// build (TUVRAK_SMP) and the one-processor build. Only the Eng exports leave
// the shared object; every report reaches the host through Func3 of its
// library Velmo32, one at a time under one lock: from the thread that runs
// Eng9, and at a shared root also from the helper that finished a move.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/core.h"

#ifndef TUVRAK_SMP
#define TUVRAK_SMP 0
#endif

// ---------------------------------------------------------------------------
// Host records: byte arrays the host owns, read and written field by field at
// fixed offsets, little-endian. Every record starts with a 20-byte header
// whose words 0x10 and 0x08 go back with each message.
namespace host {

inline uint16_t Get16(const uint8_t* r, int at) {
  return static_cast<uint16_t>(r[at] | r[at + 1] << 8);
}
inline uint32_t Get32(const uint8_t* r, int at) {
  return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
         static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}
inline void Put16(uint8_t* r, int at, int v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* r, int at, uint32_t v) {
  for (int i = 0; i < 4; i++) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr int kHeaderWord08 = 0x08;
constexpr int kHeaderWord0c = 0x0c;
constexpr int kHeaderWord10 = 0x10;

// HostThinkRecord (given to Eng9).
constexpr int kThinkBoard = 0x18;           // 64 host piece codes by host square
constexpr int kThinkStartPosition = 0x58;   // non-zero: the standard start
constexpr int kThinkSide = 0x59;            // 0 White
constexpr int kThinkEnPassantFile = 0x5a;   // 1..8, 0 none
constexpr int kThinkCastling = 0x5b;        // 1 W long, 2 W short, 4 B long, 8 B short
constexpr int kThinkGameMoves = 0x5c;       // 512 HostMove
constexpr int kThinkGameMoveCount = 0x85c;  // int16
constexpr int kThinkVariations = 0x85e;     // int16
constexpr int kThinkMode = 0x862;           // int16: 2, 3 fixed depth; 4 infinite
constexpr int kThinkTimeLeft = 0x864;       // int32 seconds
constexpr int kThinkIncrement = 0x868;      // int32 seconds
constexpr int kThinkMovesToGo = 0x870;      // int16, 0x7fff none
constexpr int kThinkDepth = 0x874;          // int16
constexpr int kThinkPonder = 0x876;         // int16, 2 ponder
constexpr int kMaxGameMoves = 512;

// HostLineRecord (messages 340, 341).
constexpr int kLineFlags = 0x14;
constexpr int kLineZero58 = 0x58;
constexpr int kLineMoveCount = 0x5a;
constexpr int kLineMoves = 0x5c;  // 32 HostMove
constexpr int kLineSeconds = 0xdc;
constexpr int kLineVariationCount = 0xe2;
constexpr int kLineVariationMoveCounts = 0xe4;  // int16[64]
constexpr int kLineVariationMoves = 0x164;      // 64 x 32 HostMove
constexpr int kLineVariationValues = 0x2164;    // int16[64]
constexpr int kLineVariationKinds = 0x21e4;     // int16[64]
constexpr int kLineVariationSeconds = 0x2264;   // int32[64]
constexpr int kLineZero2366 = 0x2366;
constexpr int kLineScoreValue = 0x2768;
constexpr int kLineScoreKind = 0x276a;
constexpr int kLineMaxMoves = 32;
constexpr int kMaxVariations = 64;

// HostRootMoveRecord (342), HostDepthRecord (344), HostNodesRecord (343),
// HostMemoryRecord.
constexpr int kRootMoveNumber = 0x14;
constexpr int kRootMoveCount = 0x16;
constexpr int kRootMoveMove = 0x18;
constexpr int kDepthDepth = 0x14;
constexpr int kDepthDeepest = 0x16;
constexpr int kNodesNodes = 0x14;
constexpr int kNodesZero = 0x18;
constexpr int kNodesTablebase = 0x1c;
constexpr int kMemoryKB = 0x14;

enum Message { kLine = 340, kSearchStart = 341, kRootMove = 342, kNodes = 343, kDepth = 344 };

}  // namespace host

// HostMove (4 bytes): from and to as host squares (file x 8 + rank), a zero
// byte, the promotion piece in host code (2 Q, 3 N, 4 B, 5 R; 0 none).
void ToHostMove(Move move, uint8_t* out);
// HostScore: kind 1 centipawns (a draw score as 0), kind 2 moves to mate.
void ToHostScore(int score, int* value, int* kind);
constexpr int HostToEngineSquare(int h) { return ((h & 7) << 3) | (h >> 3); }
constexpr int EngineToHostSquare(int s) { return ((s & 7) << 3) | (s >> 3); }

// ---------------------------------------------------------------------------
// Plug-in state.
extern std::atomic<int> engine_initialised;
extern std::atomic<int> engine_busy;
extern std::atomic<int> host_stop;
extern std::atomic<int> ponder_hit;
extern std::atomic<int> infinite_search;
extern std::atomic<int> timed_search;
extern int hash_cleared, files_closed;
// Set on the threads that run a search (the host's thread inside Eng9, and
// the helpers): a host call made from its callback on one of them. The
// plug-in's thread-local words are in each thread's static block: in a
// loaded library the other kind is allocated at a thread's first use, and
// when that allocation fails the loader ends the whole process.
[[gnu::tls_model("initial-exec")]] extern thread_local int on_search_thread;
extern int processor_count;
extern int thread_count;
extern uint8_t* line_record;
extern uint8_t* root_move_record;
extern uint8_t* depth_record;
extern uint8_t* nodes_record;
extern uint8_t* memory_record;
extern uint32_t search_start_ticks;
extern int game_ply_count;
extern int variations_wanted;
extern int64_t nps_estimate;
extern int stopped_ponder_value, stopped_ponder_plies;
extern int host_clock;  // own time left, centiseconds

// Sends one message with its record (header words taken from the record).
void SendHostMessage(int message, uint8_t* record);
void ReportNodes(uint64_t nodes);
void ReportDepth(int depth);
void ReportRootMove(Move move, int number, int count);
void ReportLine(const Move* moves, int count, int score);
void ReportSearchStart();
// Seconds since the search started, rounded.
uint32_t SecondsSinceStart();
// 1 with the position of the think record set up at the root; 0 when the
// record holds no playable position (nothing is changed then) or a game move
// that is not legal there (the root then holds a position of the game).
int LoadHostPosition(const uint8_t* think);
void SetupInitialPosition();
void ResetGameSearchState(int mode);
void SetHostTimeControl(const uint8_t* think);

// Engine options (Eng13, Eng14).
void ResetEngineOptions();
void ApplyEngineOptions();

// Where the plug-in lies: the folder ends after the last "/engines/" of its
// path (any case; the rest is the module name), or is the plug-in's own
// folder when the path has none.
void SplitPluginPath(const char* path, char* folder, int folder_size, char* module,
                     int module_size);

// Set-up and teardown.
struct HashSizes {
  uint32_t entries;       // E: depth-preferred entries (always-store holds 2E)
  uint32_t pawn_entries;  // P
};
HashSizes ComputeHashSizes(uint64_t kilobytes);
uint64_t HashMemoryKB(const HashSizes& sizes);
int InitializeEngine(uint64_t kilobytes);
void FreeEngineTables();
// Tablebase block cache size in bytes from the "CacheSizeKB" text: 1 MB
// unless the text asks for more, at most kMaxTablebaseCacheKB (capped set
// when the text asked for more than that).
constexpr long long kMaxTablebaseCacheKB = 1 << 20;
uint64_t TablebaseCacheBytes(const char* text, int* capped = nullptr);

// The host's search drivers.
void InstallPluginSearchHost();
int StartHostSearch(const uint8_t* think);
int HostIterate(int wtm);
int HostIterateLines(int wtm);
void ResetVariationState();
// Shared pieces of both drivers: the start of a search (clocks, draw scores,
// table age, counters) and the report of a root without moves.
void StartHostIterations(SearchTree* tree, int wtm);
int ReportEmptyRoot(SearchTree* tree, int wtm);
void UpdateSpeedEstimate(const SearchTree* tree);
// The host's stop and ponder hit as the core's flags (host's thread only).
void PollHostFlags();
// Sleeps until the host stops the search (Eng3, Eng2) or makes it timed
// (Eng10).
void WaitForHostCall();

// Parallel search (the one-processor build has empty forms): the 64 split
// blocks, the helper threads of one search, and the split offer.
int AllocateSplitBlocks();
void FreeSplitBlocks();
void StartHelperThreads();
void StopHelperThreads();
void InstallSplitHook();
#if TUVRAK_SMP
// The split blocks: a free one set up below the parent's split node (or
// none), a finished child's result and counters into its parent, and a stop
// of a block with all below it.
SearchTree* TakeSplitBlock(SearchTree* parent);
void MergeSplitBlock(SearchTree* parent, SearchTree* child);
void StopSplitBlock(SearchTree* block);
#endif
