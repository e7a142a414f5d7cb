// The engine core: the board as bitboards with three rotated occupancy
// copies and a square array, the attack tables, hash keys, making and
// unmaking moves, move generation and the exchange evaluator.
//
// Bit order: square s (a1 = 0 ... h8 = 63) is bit 63 - s, so a1 is the most
// significant bit. Everything that builds, stores or reads a bitboard relies
// on it. Tables are built once by InitializeCoreTables() and read-only after.
#pragma once

#include <cstdint>
#include <cstdio>

#if TUVRAK_SMP
#include "platform/platform.h"
#endif

using Bitboard = uint64_t;

// ---------------------------------------------------------------------------
// Move word (32 bits):
//   bits  0- 5 from      bits  6-11 to      bits 12-14 piece (1-7)
//   bits 15-17 captured (1 also for en passant)
//   bits 18-20 promote (2, 5, 6, 7)         bits 21-31 zero
// 0 is "no move". Castling is the king's two-file move.
using Move = uint32_t;

constexpr int From(Move m) { return static_cast<int>(m & 63); }
constexpr int To(Move m) { return static_cast<int>((m >> 6) & 63); }
constexpr int Piece(Move m) { return static_cast<int>((m >> 12) & 7); }
constexpr int Captured(Move m) { return static_cast<int>((m >> 15) & 7); }
constexpr int Promote(Move m) { return static_cast<int>((m >> 18) & 7); }
constexpr bool CaptureOrPromote(Move m) { return (m & 0x1F8000u) != 0; }
constexpr Move MakeMoveWord(int from, int to, int piece, int captured = 0,
                            int promote = 0) {
  return static_cast<Move>(from | (to << 6) | (piece << 12) | (captured << 15) |
                           (promote << 18));
}

enum PieceCode : int {
  empty = 0,
  pawn = 1,
  knight = 2,
  king = 3,
  bishop = 5,
  rook = 6,
  queen = 7
};

constexpr int File(int sq) { return sq & 7; }
constexpr int Rank(int sq) { return sq >> 3; }
constexpr int Square(int file, int rank) { return rank * 8 + file; }

enum SquareName : int {
  A1, B1, C1, D1, E1, F1, G1, H1,
  A2, B2, C2, D2, E2, F2, G2, H2,
  A3, B3, C3, D3, E3, F3, G3, H3,
  A4, B4, C4, D4, E4, F4, G4, H4,
  A5, B5, C5, D5, E5, F5, G5, H5,
  A6, B6, C6, D6, E6, F6, G6, H6,
  A7, B7, C7, D7, E7, F7, G7, H7,
  A8, B8, C8, D8, E8, F8, G8, H8
};

// Lowest-numbered square of a non-empty set (the most significant bit).
inline int FirstOne(Bitboard b) { return __builtin_clzll(b); }
// Highest-numbered square of a non-empty set (the least significant bit).
inline int LastOne(Bitboard b) { return 63 - __builtin_ctzll(b); }
inline int PopCount(Bitboard b) { return __builtin_popcountll(b); }
constexpr Bitboard SquareBit(int sq) { return 1ull << (63 - sq); }

// ---------------------------------------------------------------------------
// Limits. Plies 1..64 are searched; 65 and 66 are scratch for the notation
// and legality routines. A ply's move list is sized for the worst position the
// readers accept (16 men a side, at most 8 pawns): 15 queens and a king give
// fewer than 420 pseudo-legal moves.
constexpr int kMaxPly = 64;
constexpr int kMaxMovesPerPly = 512;
constexpr int kMoveListSize = (kMaxPly + 3) * kMaxMovesPerPly;
// A repetition list holds up to kRepGameKeys game positions of one side; the
// search writes the keys of its current line behind them.
constexpr int kRepGameKeys = 128;
constexpr int kRepListSize = kRepGameKeys + kMaxPly / 2 + 4;

// Scores beyond this magnitude are mate scores (mate is 32768 less the ply).
constexpr int kMateBound = 32468;

// A word that the threads of the parallel build (TUVRAK_SMP) read and write
// while they search: relaxed atomic loads and stores there (an update lost
// to a race is harmless for what such words hold), a plain variable in the
// one-thread programs.
#if TUVRAK_SMP
template <typename T>
class SharedWord {
 public:
  constexpr SharedWord(T v = T()) : v_(v) {}
  operator T() const { return __atomic_load_n(&v_, __ATOMIC_RELAXED); }
  SharedWord& operator=(T x) {
    __atomic_store_n(&v_, x, __ATOMIC_RELAXED);
    return *this;
  }
  SharedWord& operator+=(T x) { return *this = static_cast<T>(*this + x); }
  T operator--() { return *this = static_cast<T>(*this - 1); }
  T operator++(int) {
    const T old = *this;
    *this = static_cast<T>(old + 1);
    return old;
  }
  T operator--(int) {
    const T old = *this;
    *this = static_cast<T>(old - 1);
    return old;
  }

 private:
  T v_;
};

#else
template <typename T>
using SharedWord = T;
#endif

// A word written at every node by one thread and read by the others: it
// fills a cache line alone, so that its stores do not evict the settings
// that every thread reads beside it.
template <typename T>
struct alignas(64) OwnLine {
  T word;
  operator T() const { return word; }
  OwnLine& operator=(T x) {
    word = x;
    return *this;
  }
  T operator--() { return --word; }
  T operator--(int) { return word--; }
};

// Counters that grow with the search stop at their largest value.
inline void CountUp(uint64_t& counter) { counter += counter != ~0ull; }

// ---------------------------------------------------------------------------
// Position: the board state at the head of every SearchTree.
struct Position {
  Bitboard w_occupied;
  Bitboard b_occupied;
  Bitboard occupied_rl90;
  Bitboard occupied_rl45;
  Bitboard occupied_rr45;
  Bitboard rooks_queens;
  Bitboard bishops_queens;
  Bitboard w_pawn;
  Bitboard w_knight;
  Bitboard w_bishop;
  Bitboard w_rook;
  Bitboard w_queen;
  Bitboard b_pawn;
  Bitboard b_knight;
  Bitboard b_bishop;
  Bitboard b_rook;
  Bitboard b_queen;
  Bitboard hash_key;
  uint32_t pawn_hash_key;
  int32_t material_evaluation;
  int8_t white_king;
  int8_t black_king;
  int8_t board[64];
  // Piece units are 16 bits: the readers accept up to 15 queens a side,
  // which is more than a signed byte holds.
  int16_t white_pieces;
  int8_t white_minors;
  int8_t white_majors;
  int8_t white_pawns;
  int16_t black_pieces;
  int8_t black_minors;
  int8_t black_majors;
  int8_t black_pawns;
  int8_t TotalPieces;
};

// Per-ply en-passant square, castling status and fifty-move counter.
// Castling status: bit 1 short, bit 2 long, 0 none, -4 castled. Only a status
// above 0 counts as rights.
struct PlyState {
  uint8_t enpassant;
  int8_t w_castle;
  int8_t b_castle;
  uint8_t rule_50_moves;
};
static_assert(sizeof(PlyState) == 4);

// Pawn hash entry (memory only; the evaluation fills it).
struct PawnHashEntry {
  uint32_t key;
  int32_t score;  // wider than it needs to be so large scales cannot wrap
  uint8_t black_passed;
  uint8_t black_shelter_kingside;
  uint8_t black_shelter_queenside;
  uint8_t white_passed;
  uint8_t white_shelter_kingside;
  uint8_t white_shelter_queenside;
  uint8_t protected_passers;
  uint8_t passer_flags;
  uint8_t white_candidates;
  uint8_t black_candidates;
  uint8_t white_pawn_files;
  uint8_t black_pawn_files;
};

static_assert(sizeof(PawnHashEntry) == 20 && alignof(PawnHashEntry) == 4);

// The pawn table is shared by the search threads without locks: entries are
// copied word by word as relaxed atomics (a torn entry costs one pawn score).
inline void LoadPawnEntry(const PawnHashEntry* slot, PawnHashEntry* out) {
  uint32_t words[5];
  const uint32_t* from = reinterpret_cast<const uint32_t*>(slot);
  for (int i = 0; i < 5; i++) words[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
  __builtin_memcpy(out, words, sizeof(words));
}
inline void StorePawnEntry(PawnHashEntry* slot, const PawnHashEntry& entry) {
  uint32_t words[5];
  __builtin_memcpy(words, &entry, sizeof(words));
  uint32_t* to = reinterpret_cast<uint32_t*>(slot);
  for (int i = 0; i < 5; i++) __atomic_store_n(to + i, words[i], __ATOMIC_RELAXED);
}

struct NextStatus {
  int phase;
  int remaining;
  Move* next;
};

struct PrincipalVariation {
  Move path_moves[kMaxPly + 1];
  uint8_t path_hash;  // 0 searched out, 1 exact table hit, 2 tablebase
  uint8_t pathl;
  uint8_t path_depth;
};

struct RootMove {
  uint64_t move_nodes;
  Move move;
  uint8_t status;
};

struct SearchTree {
  Position pos;
  PawnHashEntry pawn_entry;
  NextStatus next_status[kMaxPly + 1];
  uint64_t saved_hash_key[kMaxPly + 3];
  uint64_t rep_list_w[kRepListSize];
  uint64_t rep_list_b[kRepListSize];
  uint64_t* rep_fill_w;
  uint64_t* rep_fill_b;
  Bitboard all_pawns;
  PlyState ply_state[kMaxPly + 3];
  uint32_t saved_pawn_hash_key[kMaxPly + 3];
  Move current_move[kMaxPly + 1];
  Move hash_move[kMaxPly];
  Move* last[kMaxPly + 2];
  PrincipalVariation best_line[kMaxPly + 1];
  // Counters; 64 bits because long searches pass 2^32 nodes.
  uint64_t nodes_searched;
  uint64_t fail_high;
  uint64_t fail_high_first;
  uint64_t evaluations;
  uint64_t transposition_probes;
  uint64_t transposition_hits;
  uint64_t pawn_probes;
  uint64_t pawn_hits;
  uint64_t egtb_probes;
  uint64_t egtb_probes_successful;
  uint64_t check_extensions_done;
  uint64_t recapture_extensions_done;
  uint64_t passed_pawn_extensions_done;
  uint64_t one_reply_extensions_done;
  uint64_t mate_extensions_done;
  Move killers[kMaxPly + 1][2];
  Move move_list[kMoveListSize];
  int sort_value[kMaxMovesPerPly];
  uint8_t in_check[kMaxPly + 1];
  uint8_t extension_flags[kMaxPly + 1];
  int white_safety;
  int black_safety;
  int white_king_area;
  int black_king_area;
  int eval_endgame;
  int root_move_index;
  int thread_id;
  SharedWord<uint8_t> stop;
  char progress_move_text[16];
  char progress_count_text[16];
#if TUVRAK_SMP
  // Parallel search: a split node's block. Lock words and counters are
  // accessed atomically.
  int split_value;  // best value below the split node
  int block_lock;
  SearchTree* children[4];  // by thread index; none when idle
  SearchTree* parent;
  int helpers_working;
  int split_alpha, split_beta, split_entry_alpha, split_wtm, split_depth, split_ply,
      split_threat;
  int in_use;
#endif
};

// ---------------------------------------------------------------------------
// Constant data.
extern const int piece_values[15];  // indexed by signed code + 7
// The king is worth more than any exchange can win.
inline int PieceValue(int signed_code) { return piece_values[signed_code + 7]; }
extern const char piece_letters[];         // " PNK BRQ" by code 0..7
extern const char signed_piece_letters[];  // "qrb*knp*PNK*BRQ" by code + 7
extern const int rotate_rl90[64];
extern const int rotate_rl45[64];
extern const int rotate_rr45[64];

// Tables built at start-up.
extern Bitboard set_mask[65], clear_mask[65];
extern Bitboard set_mask_rl90[65], clear_mask_rl90[65];
extern Bitboard set_mask_rl45[65], clear_mask_rl45[65];
extern Bitboard set_mask_rr45[65], clear_mask_rr45[65];
extern Bitboard knight_attacks[64], king_attacks[64];
extern Bitboard pawn_attacks[2][64];  // [1] White: ahead; [0] Black: behind
extern Bitboard ray_plus1[65], ray_plus7[65], ray_plus8[65], ray_plus9[65];
extern Bitboard ray_minus1[65], ray_minus7[65], ray_minus8[65], ray_minus9[65];
extern int8_t directions[64][64];
extern Bitboard obstructed[64][64];
extern Bitboard enpassant_capture_squares[64];
// Every square on a rank/file (diagonal) through s: lets the attack test skip
// the slider lookups when no slider of the kind stands on those lines.
extern Bitboard rook_lines[64], bishop_lines[64];

// Sliding-attack tables.
extern uint8_t pattern_index[8][64];
extern uint8_t rank_attack_bytes[8][12];
extern Bitboard file_attacks[8][12];
extern Bitboard diagonal_attacks_rl45[296];
extern Bitboard diagonal_attacks_rr45[296];
extern uint8_t line_mobility[209];

struct DiagonalLookup {
  const Bitboard* rr45_attacks;
  const uint8_t* rr45_mobility;
  const uint8_t* rr45_index;
  uint8_t rr45_shift;
  uint8_t rr45_mask;
  uint8_t rl45_shift;
  uint8_t rl45_mask;
  const uint8_t* rl45_index;
  const uint8_t* rl45_mobility;
  const Bitboard* rl45_attacks;
};
extern DiagonalLookup diagonal_lookups[64];

// Hash keys.
extern uint64_t w_pawn_random[64], b_pawn_random[64];
extern uint64_t w_knight_random[64], b_knight_random[64];
extern uint64_t w_bishop_random[64], b_bishop_random[64];
extern uint64_t w_rook_random[64], b_rook_random[64];
extern uint64_t w_queen_random[64], b_queen_random[64];
extern uint64_t w_king_random[64], b_king_random[64];
extern uint64_t castle_random_w[2], castle_random_b[2];
extern uint64_t enpassant_random[65];
extern uint64_t wtm_random[2];
extern uint32_t w_pawn_random32[64], b_pawn_random32[64];

// ---------------------------------------------------------------------------
// Game state shared by the subsystems.
extern SearchTree* root_tree;
extern int wtm;
extern int move_number;
extern uint64_t perft_total;
// Game phase flags and the lazy-evaluation margin (set by the set-up routines,
// used by the evaluation).
extern int opening, middle_game, end_game;
extern SharedWord<int> lazy_eval_margin;
extern PrincipalVariation last_pv;
extern int last_mate_score;
extern int moves_out_of_book;
// FEN text of the position the current game started from; empty for the
// standard start position.
extern char initial_position_text[256];
extern FILE* log_file;
// Search time limit and the program's own clock, in centiseconds.
extern int time_limit;
extern int time_remaining;

// Draw score by side (index wtm), in centipawns.
extern int draw_score[2];

// ---------------------------------------------------------------------------
// Transposition and pawn hash tables (entry layouts beside their code).
struct HashEntry {
  uint32_t word[4];
};
static_assert(sizeof(HashEntry) == 16);
extern HashEntry* hash_table_depth;   // hash_table_size entries
extern HashEntry* hash_table_always;  // 2 x hash_table_size entries
extern uint32_t hash_table_size;
extern int log_hash_table_size;
extern PawnHashEntry* pawn_hash_table;
extern uint32_t pawn_hash_size;
extern int log_pawn_hash_size;
// Index masks; 0 when a table is absent (every probe and store skips it).
extern uint32_t hash_mask_depth, hash_mask_always, pawn_hash_mask;
// 1 when the pawn hash table can be probed (a table of one entry has mask 0
// and is never used).
inline bool HavePawnHashTable() { return pawn_hash_table != nullptr && pawn_hash_mask != 0; }
extern int8_t hash_age;

// ---------------------------------------------------------------------------
// Builders, in start-up order.
void BuildBitMasks();
void BuildHashKeys();
void BuildAttackTables();
void BuildPawnMasks();
// Runs every builder of the core in its order.
void InitializeCoreTables();
// Sets up a SearchTree's list bounds and fill pointers (before first use).
void InitializeSearchTree(SearchTree* tree);

uint32_t NextRandom32();
// Clears the move-ordering history tables (the set-up routines call it).
void ClearHistoryTables();

// ---------------------------------------------------------------------------
// Attack lookups (board.h holds the inline bodies, IsSquareAttacked too).
#include "core/board.h"

Bitboard AttackersOfSquare(const SearchTree* tree, int square);
Bitboard SquaresBetween(int step, int a, int b);
int IsPinnedOnKing(const SearchTree* tree, int square, int side);

// Position set-up. SetStartPosition honours the stored initial position;
// SetStandardStartPosition always sets up the standard one.
void SetStartPosition(PlyState* ply_state);
void SetStandardStartPosition(PlyState* ply_state);
void RebuildBitboards(PlyState* ply_state);
// Keys recomputed from board and a PlyState (used by the consistency check).
uint64_t ComputeHashKey(const Position* pos, const PlyState* ps);
uint32_t ComputePawnHashKey(const Position* pos);

// Making and unmaking moves.
void MakeMove(SearchTree* tree, int ply, Move move, int wtm);
void UnmakeMove(SearchTree* tree, int ply, Move move, int wtm);
void MakeMoveRoot(SearchTree* tree, Move move, int wtm);

// Move generation, legality, perft.
Move* GenerateCaptures(SearchTree* tree, int ply, int wtm, Move* list);
Move* GenerateNonCaptures(SearchTree* tree, int ply, int wtm, Move* list);
Move* GenerateCheckEvasions(SearchTree* tree, int ply, int wtm, Move* list);
int IsLegalMove(SearchTree* tree, int ply, int wtm, Move move);
int IsPseudoLegalMove(SearchTree* tree, int ply, int wtm, Move move);
void Perft(SearchTree* tree, int ply, int depth, int wtm);

// Static exchange evaluation.
int EvaluateExchange(const SearchTree* tree, int from, int to, int wtm);
int EvaluateSquareExchange(int square, int side);
Bitboard AddXrayAttacker(const SearchTree* tree, int vacated, int step,
                         Bitboard attackers);

// A board the engine can play on: one king a side, no pawn on a back rank,
// no more men or pawns than a side starts with (the move lists are sized by
// that). Returns what is wrong, or nullptr for a playable board.
const char* FindBoardFault(const int8_t* board);

// Position consistency check; ends the program with exit code 1 on a fault.
void ValidatePosition(SearchTree* tree, int ply, Move move, const char* caller);

// ---------------------------------------------------------------------------
// The search host: what the engine reports to, and asks of, the program that
// runs it (the console front end, or the plug-in). The program installs its
// hooks before the first search; a hook left empty does nothing, so a bare
// core prints nothing, reads no input and plays no book move. Hooks run on
// the thread that runs Iterate.
struct SearchHost {
  // Text under a display mask; PrintAndLog formats and forwards here.
  void (*print)(int mask, const char* text);
  // Sets up the stored initial position (initial_position_text) in root_tree.
  void (*read_initial_position)();
  // 1 with a book move for the root in tree->best_line[1].
  int (*choose_book_move)(SearchTree* tree, int wtm, int root_list_ready);
  // Before the first iteration: learned positions into the table.
  void (*install_learned_positions)();
  // Every so many nodes, on the thread that runs the iterations: handles
  // input that arrived; may end the search (abort_search, time_abort).
  void (*poll_input)(SearchTree* tree, int ply);
  // The root move list once sorted, with the sort scores.
  void (*show_root_list)(SearchTree* tree, const Move* list, const int* score, int n, int wtm);
  // A root move handed out (index into root_moves), and the clock's refresh
  // of that progress in between (elapsed since start_time).
  void (*show_root_move)(SearchTree* tree, int wtm, int index);
  void (*show_progress)(SearchTree* tree, int wtm, int elapsed);
  // kind 5 a completed iteration, 6 a new best move during one. The host may
  // extend the line from the transposition table.
  void (*show_line)(SearchTree* tree, int kind, int wtm, int time, int score,
                    PrincipalVariation* line);
  // The root window failed high on move, or low on the first move.
  void (*show_fail_high)(SearchTree* tree, int wtm, Move move);
  void (*show_fail_low)(SearchTree* tree, int wtm, Move move, int time);
  // Root moves with their node counts after an iteration.
  void (*show_root_nodes)(SearchTree* tree, int wtm);
  // The end of a search that was not cut short by the clock.
  void (*show_statistics)(SearchTree* tree, int wtm);
  // A new best root line was stored in tree->best_line[0] (value from the
  // root side's view).
  void (*new_best_line)(SearchTree* tree, int value);
  // Parallel search: after a move of a node of at least three plies, the
  // remaining moves may be shared among idle threads. 1 when they were
  // searched so (the node's best value in *value, its line in
  // best_line[ply]), 0 when no thread could be had.
  // At the root (ply 1) the remaining root moves are shared the same way.
  int (*split)(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply,
               int mate_threat, int* value);
  // Replaces TimeCheck when set: the parallel build's form, which keeps the
  // root state it reads still while other threads change it.
  int (*time_check)(int may_stop);
};
extern SearchHost search_host;

void PrintAndLog(int mask, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The time check the search asks: the host's form when it has one.
int AskTimeCheck(int may_stop);
void PrintBoard(Position pos, FILE* out);
void PrintTwoBitBoards(Bitboard a, Bitboard b);

// What the program running the search is doing. Set by the host and read
// live by the search (a ponder hit clears pondering in mid-search).
extern int analyze_mode;    // open-ended analysis: no time limit
extern uint8_t thinking;    // searching for the program's own move
extern uint8_t pondering;   // searching on the opponent's time
extern uint8_t puzzling;    // the short search that picks a ponder move
extern int annotate_mode;   // annotating a game
extern int booking;         // the book's own search among its moves
extern int auto232;         // the auto232 link: the clock is checked more often
// 1: a drawn tablebase root with more material is searched for a swindle.
extern int swindle_mode;
// Search output starts after this many nodes, or at a mate score.
extern int noise_level;

// ---------------------------------------------------------------------------
// Transposition table (entry layout beside the code in hash.cpp). With the
// tables absent (failed allocation) probes find nothing and every write is
// skipped.
//
// HashProbe returns 0 nothing usable, 1 fail high (*beta = stored lower
// bound), 2 fail low (*alpha = stored upper bound), 3 exact (*alpha = value),
// 4 nothing usable but a null move here would fail low. It sets
// hash_move[ply] and, on a matching entry, *mate_threat.
int HashProbe(SearchTree* tree, int ply, int depth, int wtm, int* alpha,
              int* beta, int* mate_threat);
// type: 1 lower bound, 2 upper bound, 3 exact.
// Starts loading the two table slots of the position for wtm to move, so
// that the probe at the next node finds them in the cache.
void PrefetchHashEntries(const SearchTree* tree, int wtm);
void HashStore(SearchTree* tree, int ply, int depth, int wtm, int type,
               int value, int mate_threat);
// Puts a move of the previous principal variation in the entry of the
// current position (wtm to move).
void HashStorePV(const SearchTree* tree, int wtm, Move move);
// Continues line from the table after its plies 1..made (made on the tree,
// side to move next): each table move that is legal there and not already in
// the line is added and made, up to the last ply the move slots hold. note,
// when given, sees each move just before it is made. Returns the plies now
// made; the caller takes them back.
using LineMoveNote = void (*)(void* context, SearchTree* tree, int ply, int side, Move move);
int ExtendLineFromTable(SearchTree* tree, PrincipalVariation* line, int made, int side,
                        LineMoveNote note = nullptr, void* context = nullptr);
// Installs a learned entry: entry_words holds words 0 (low half) and 1 (high
// half), key is the table key (already complemented for Black to move).
void HashStoreLearned(uint64_t entry_words, uint64_t key);
// Empties all three tables; hash_age = 0.
void ClearHashTables();
// Keeps moves and drafts, drops scores and bounds; empties the pawn table.
void ClearHashScores();
// Allocates 2^log_hash depth-preferred entries, twice that always-store
// entries and 2^log_pawn_hash pawn entries, then clears them and sets the
// masks. On failure prints the message, leaves no tables and returns 0.
int AllocateHashTables(int log_hash, int log_pawn_hash);
// The same for the two transposition tables alone (the pawn table is kept)
// and for the pawn table alone; each replaces only its own tables.
int AllocateTranspositionTables(int log_hash);
int AllocatePawnHashTable(int log_pawn_hash);
// Gives the three tables back; sizes and masks become 0.
void FreeHashTables();

// ---------------------------------------------------------------------------
// Repetition and draw tests (game level).
// 1 when the position at ply repeats one of the game positions with the same
// side to move, or the fifty-move rule is reached.
int IsRepeatedPosition(const SearchTree* tree, int ply, int wtm);
// On the game position: 2 fifty-move rule, 1 threefold repetition, 0 neither.
int CheckRepetitionDraw(const SearchTree* tree, int wtm);
// value is the score of the last search: 2 no mating material, 1 equal
// minor-piece material (a draw may be offered), 0 otherwise.
int CheckMaterialDraw(const SearchTree* tree, int value);

// ---------------------------------------------------------------------------
// Static evaluation: tables, settings and routines.
#include "core/evaluate.h"

// ---------------------------------------------------------------------------
// The search: move selection, alpha-beta with quiescence, the root move list
// and root search, the iteration driver, time allocation and the time check.
// Depths are in sixtieths of a ply, times in centiseconds.

// Move selection. History scores of quiet moves by side, indexed by the
// move's from + 64 x to.
extern int history_w[4096], history_b[4096];
int NextMove(SearchTree* tree, int ply, int wtm);
int NextEvasion(SearchTree* tree, int ply, int wtm);
void UpdateHistoryKillers(SearchTree* tree, int ply, int depth, Move move,
                          int wtm);

// Extension amounts and null-move reductions ("extensions", "selective").
extern int incheck, onerep, recapture, pushpp, threat;
extern int null_depth_min, null_depth_max;
// State of the running search.
extern int iteration_depth;
extern int root_alpha, root_beta, root_value;
extern int search_tablebase_pieces;
// The tablebase probe at a node: the position of the tree with the
// en-passant square of ply, valued for side; 1 with the score (a draw is the
// side's draw score) in *score when the tables hold it.
int ProbeTablebase(SearchTree* tree, int ply, int side, int* score);
extern OwnLine<SharedWord<int>> next_time_check;
extern int nodes_between_time_checks;
extern SharedWord<int> abort_search;
extern SharedWord<uint8_t> time_abort;

inline int KingSquare(const SearchTree* tree, int side) {
  return side ? tree->pos.white_king : tree->pos.black_king;
}
// Pawn moves onto the second or seventh rank.
constexpr bool IsPushToSeventh(Move m) {
  return Piece(m) == pawn && (Rank(To(m)) == 1 || Rank(To(m)) == 6);
}

int Search(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply,
           int do_null);
int QuiescenceSearch(SearchTree* tree, int alpha, int beta, int wtm, int ply);
// Searches current_move[ply] below the node at ply: its extensions, the move
// made, a full window for the first move, else a null window with a full
// re-search when the value lands inside; the move taken back. 0 when the
// move leaves the own king attacked (not searched), else 1 with its value.
int SearchMove(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply,
               int mate_threat, int first, int* value);

// Root move list and root search.
extern RootMove root_moves[kMaxMovesPerPly];
extern int root_move_count;
extern int easy_move;
extern int root_drawn;
extern int tablebase_root_blocked;
// Above 0: only this root move is searched; below 0: that move is left out.
extern int search_move;
extern int output_started;
extern int best_line_value, best_line_depth;
// The opponent's move just made at the root (0 none).
extern Move last_root_move;

void BuildRootMoveList(int wtm);
int SearchRoot(SearchTree* tree, int alpha, int beta, int wtm, int depth);
// Makes root move m (current_move[1]) with its extensions and check flags;
// returns the depth to search below it.
int MakeRootMove(SearchTree* tree, Move m, int wtm, int depth);
int NextRootMove(SearchTree* tree, int wtm);
// Root moves handed out in this iteration.
int CountHandedOutRootMoves();
void NewBestLine(SearchTree* tree, int value, int beta);

// Iteration driver.
extern int drawscore;
extern int iteration_value;
extern int last_value;
extern int start_time, end_time, think_start_time, think_end_time;
extern int64_t nodes_per_second;
extern int cpu_percent;
extern int book_move;
extern int trace_level;
constexpr int kMaxSolutionMoves = 16;
extern Move solution_moves[kMaxSolutionMoves];
extern int solution_count;
extern int solution_avoid;
extern int early_exit;
extern int search_depth_limit;
extern int64_t search_nodes_limit;
extern int predicted;

// search_type 1 think, 2 puzzle (the short search for a ponder move).
int Iterate(int wtm, int search_type, int root_list_ready);
// Pieces of an iteration that every driver shares. The counters of probes,
// hits and extensions start again from 0 (nodes and fail highs apart).
void ClearSearchStatistics(SearchTree* tree);
// The start of every search: the lazy-evaluation margin, the draw scores,
// no abort, the root side and its evaluation set-up, node counters at 0.
void StartSearchState(SearchTree* tree, int wtm);
// The start of the iterations: the next table age, the first progress line,
// the node countdown and the statistics.
void StartIterationState(SearchTree* tree);
// A root tablebase hit is
// not taken as final (0) when an en-passant capture, or a pawn that may yet
// be taken in passing, could change it.
int RootTablebaseTrust(const SearchTree* tree);
// The line of the previous iteration (best_line[0]) goes into the table move
// by move, so that it is searched first again; it stops at an illegal move.
void InstallPrincipalVariation(SearchTree* tree, int wtm);
// One iteration at iteration_depth in the window root_alpha..root_beta,
// searched again after a fail high or a fail low of the first move.
int SearchIteration(SearchTree* tree, int wtm);
// Root moves 1 to the last by falling node count (the best stays first);
// the busiest are marked for the next iteration, the counts cleared.
void SortRootMovesByNodes(SearchTree* tree, int wtm);

// Time allocation and the time check.
extern int time_type;  // 1 wall clock, 0 processor time
extern int moves_to_time_control;
extern int sudden_death;
extern int operator_time;
extern int safety_margin;
extern int usage_percent;
extern int search_time_limit;
extern int tournament_mode;
extern int computer_opponent;
extern int absolute_time_limit;
extern int next_progress_time;

// The time control the allocation plans for (centiseconds, moves).
extern int tc_moves, tc_time, tc_secondary_moves, tc_secondary_time;
extern int increment;
extern int opponent_time_remaining;

// Centiseconds: type 0 processor time, anything else wall time.
int ReadClock(int type);
void AllocateTime(int search_type);
int TimeCheck(int may_stop);

// Times for display; each returns a text of its own, valid until its next
// call.
const char* FormatTime(int centiseconds);  // 6 characters
const char* FormatTimeShort(int centiseconds);
