// Transposition table and pawn hash table storage.
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "platform/platform.h"

HashEntry* hash_table_depth = nullptr;
HashEntry* hash_table_always = nullptr;
uint32_t hash_table_size = 0;
int log_hash_table_size = 0;
PawnHashEntry* pawn_hash_table = nullptr;
uint32_t pawn_hash_size = 0;
int log_pawn_hash_size = 0;
uint32_t hash_mask_depth = 0, hash_mask_always = 0, pawn_hash_mask = 0;
int8_t hash_age = 0;

// HashEntry, four 32-bit words:
//
//   word 0   31                          17 16                             0
//           +------------------------------+--------------------------------+
//           | draft (sixtieths of a ply)   |      value + 65536             |
//           +------------------------------+--------------------------------+
//   word 1   31  29 28 27 26 25   21 20                                    0
//           +------+-----+--+-------+-------------------------------------+
//           | age  |type |mt|   0   |   best move (low 21 bits of a Move)  |
//           +------+-----+--+-------+-------------------------------------+
//   word 2   low half of the key  XOR word 0
//   word 3   high half of the key XOR word 1
//
// type: 0 move only, 1 lower bound, 2 upper bound, 3 exact; mt: mate threat;
// age: hash_age of the storing search, 0 for entries that never age.
// The key is hash_key with White to move and its complement with Black to
// move. The XOR check words make an entry whose words come from different
// writes fail the key test, so readers on other threads never trust one.
namespace {

constexpr uint32_t kValueBias = 65536;
constexpr uint32_t kValueMask = 0x1FFFF;
constexpr int kDraftShift = 17;
constexpr uint32_t kMoveMask = 0x1FFFFF;
constexpr int kMateThreatShift = 26;
constexpr int kTypeShift = 27;
constexpr int kAgeShift = 29;
constexpr uint32_t kEmptyWord1 = 0xE0000000u;  // age 7, type 0

constexpr HashEntry kEmptyEntry = {{0, kEmptyWord1, 0, 0}};

// Both transposition tables are needed for any probe or store; after a failed
// allocation neither exists and every routine here leaves them alone.
inline bool HaveHashTables() {
  return hash_table_depth != nullptr && hash_table_always != nullptr &&
         hash_table_size != 0;
}

inline uint64_t TableKey(const SearchTree* tree, int side) {
  return side ? tree->pos.hash_key : ~tree->pos.hash_key;
}

inline uint32_t KeyLow(uint64_t key) { return static_cast<uint32_t>(key); }
inline uint32_t KeyHigh(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

// The tables are shared by the search threads without locks: every word is
// read and written as a relaxed atomic (plain moves on this machine), and a
// probe works on a copy, so an entry torn by two writers fails its key check.
inline HashEntry LoadEntry(const HashEntry* e) {
  HashEntry copy;
  for (int i = 0; i < 4; i++) copy.word[i] = __atomic_load_n(&e->word[i], __ATOMIC_RELAXED);
  return copy;
}

inline void StoreEntry(HashEntry* e, const HashEntry& value) {
  for (int i = 0; i < 4; i++) __atomic_store_n(&e->word[i], value.word[i], __ATOMIC_RELAXED);
}

inline uint64_t EntryKey(const HashEntry* e) {
  return (static_cast<uint64_t>(e->word[3] ^ e->word[1]) << 32) |
         (e->word[2] ^ e->word[0]);
}

inline bool EntryMatches(const HashEntry* e, uint64_t key) {
  return (e->word[2] ^ e->word[0]) == KeyLow(key) &&
         (e->word[3] ^ e->word[1]) == KeyHigh(key);
}

inline void WriteEntry(HashEntry* e, uint32_t w0, uint32_t w1, uint64_t key) {
  StoreEntry(e, HashEntry{{w0, w1, KeyLow(key) ^ w0, KeyHigh(key) ^ w1}});
}

inline uint32_t CurrentAge() { return static_cast<uint32_t>(hash_age) & 7u; }
inline int EntryValue(const HashEntry* e) {
  return static_cast<int>(e->word[0] & kValueMask) - static_cast<int>(kValueBias);
}
inline int EntryDraft(const HashEntry* e) {
  return static_cast<int>(e->word[0] >> kDraftShift);
}
inline int EntryType(const HashEntry* e) { return (e->word[1] >> kTypeShift) & 3; }
inline uint32_t EntryAge(const HashEntry* e) { return e->word[1] >> kAgeShift; }


// Steps a-f of a probe on one matching entry. Returns 1-3 for a usable
// bound, -1 when the entry gives none (too shallow or outside the window);
// *avoid_null becomes 4 when a null move here would fail low.
int UseEntry(const HashEntry* e, int ply, int depth, int* alpha, int* beta,
             int* avoid_null) {
  const int type = EntryType(e);
  const int draft = EntryDraft(e);
  int value = EntryValue(e);
  if ((type == 2 || type == 3) && draft >= depth - 180 && value < *beta)
    *avoid_null = 4;
  if (draft < depth) return -1;
  switch (type) {
    case 1:
      if (value >= *beta) {
        *beta = value;
        return 1;
      }
      return -1;
    case 2:
      if (value <= *alpha) {
        *alpha = value;
        return 2;
      }
      return -1;
    case 3:
      // Stored relative to the position; make it relative to the root again.
      if (value > kMateBound)
        value -= ply - 1;
      else if (value < -kMateBound)
        value += ply - 1;
      *alpha = value;
      return 3;
    default:
      return -1;
  }
}

void EmptyPawnHashTable() {
  if (!HavePawnHashTable()) return;
  std::memset(pawn_hash_table, 0, sizeof(PawnHashEntry) * pawn_hash_size);
}

// Table entry counts must fit the 32-bit size and mask globals (the
// always-store table is twice the depth table); larger requests can never be
// had and fail like an allocation.
void* AllocateTable(int log_entries, int max_log, size_t entry_bytes) {
  if (log_entries < 0 || log_entries > max_log) return nullptr;
  return AlignedAlloc16((static_cast<size_t>(1) << log_entries) * entry_bytes);
}

}  // namespace

void PrefetchHashEntries(const SearchTree* tree, int side) {
  if (!HaveHashTables()) return;
  const uint32_t low = KeyLow(TableKey(tree, side));
  __builtin_prefetch(hash_table_depth + (low & hash_mask_depth));
  __builtin_prefetch(hash_table_always + (low & hash_mask_always));
}

int HashProbe(SearchTree* tree, int ply, int depth, int side, int* alpha,
              int* beta, int* mate_threat) {
  tree->hash_move[ply] = 0;
  CountUp(tree->transposition_probes);
  if (!HaveHashTables()) return 0;
  const uint64_t key = TableKey(tree, side);
  int avoid_null = 0;

  const HashEntry depth_entry = LoadEntry(hash_table_depth + (KeyLow(key) & hash_mask_depth));
  const HashEntry* d = &depth_entry;
  if (EntryMatches(d, key)) {
    CountUp(tree->transposition_hits);
    tree->hash_move[ply] = d->word[1] & kMoveMask;
    *mate_threat = (d->word[1] >> kMateThreatShift) & 1;
    const int r = UseEntry(d, ply, depth, alpha, beta, &avoid_null);
    if (r > 0) return r;
  }

  const HashEntry always_entry = LoadEntry(hash_table_always + (KeyLow(key) & hash_mask_always));
  const HashEntry* a = &always_entry;
  if (!EntryMatches(a, key)) return avoid_null;
  CountUp(tree->transposition_hits);
  if (tree->hash_move[ply] == 0) tree->hash_move[ply] = a->word[1] & kMoveMask;
  *mate_threat = (a->word[1] >> kMateThreatShift) & 1;
  const int r = UseEntry(a, ply, depth, alpha, beta, &avoid_null);
  return r > 0 ? r : avoid_null;
}

void HashStore(SearchTree* tree, int ply, int depth, int side, int type,
               int value, int mate_threat) {
  if (!HaveHashTables()) return;
  Move move = 0;
  if (type == 3) {
    // Mate scores are kept as distances from the stored position.
    if (value > kMateBound)
      value += ply - 1;
    else if (value < -kMateBound)
      value -= ply - 1;
    if (tree->best_line[ply].pathl >= ply)
      move = tree->best_line[ply].path_moves[ply];
  } else if (type == 1) {
    move = tree->current_move[ply];
    if (value >= kMateBound) value = kMateBound;
  } else if (type == 2) {
    if (value <= -kMateBound) value = -kMateBound;
  }
  const uint32_t age = CurrentAge();
  const uint32_t w1 = (age << kAgeShift) |
                      (static_cast<uint32_t>(type & 3) << kTypeShift) |
                      (static_cast<uint32_t>(mate_threat & 1) << kMateThreatShift) |
                      (move & kMoveMask);
  const uint32_t w0 = (static_cast<uint32_t>(depth) << kDraftShift) +
                      static_cast<uint32_t>(value + static_cast<int>(kValueBias));
  const uint64_t key = TableKey(tree, side);

  HashEntry* d = hash_table_depth + (KeyLow(key) & hash_mask_depth);
  const HashEntry old = LoadEntry(d);
  const uint32_t d_age = EntryAge(&old);
  if ((d_age != 0 && d_age != age) || depth >= EntryDraft(&old)) {
    // The displaced entry of another position keeps a place in the
    // always-store table.
    const uint64_t old_key = EntryKey(&old);
    if (old_key != key) StoreEntry(hash_table_always + (KeyLow(old_key) & hash_mask_always), old);
    WriteEntry(d, w0, w1, key);
  } else {
    WriteEntry(hash_table_always + (KeyLow(key) & hash_mask_always), w0, w1, key);
  }
}

int ExtendLineFromTable(SearchTree* tree, PrincipalVariation* line, int made, int side,
                        LineMoveNote note, void* context) {
  for (int ply = made + 1; ply < kMaxPly; ply++) {
    int alpha = 0, beta = 0, mate_threat = 0;
    HashProbe(tree, ply, 0, side, &alpha, &beta, &mate_threat);
    const Move m = tree->hash_move[ply];
    if (!m || !IsLegalMove(tree, ply, side, m)) break;
    // A move already in the line means the table leads round a cycle.
    int cycle = 0;
    for (int i = 1; i < ply; i++) cycle |= line->path_moves[i] == m;
    if (cycle) break;
    line->path_moves[ply] = m;
    line->pathl = static_cast<uint8_t>(ply);
    if (note) note(context, tree, ply, side, m);
    MakeMove(tree, ply, m, side);
    made = ply;
    side = !side;
  }
  return made;
}

void HashStorePV(const SearchTree* tree, int side, Move move) {
  if (!HaveHashTables()) return;
  const uint64_t key = TableKey(tree, side);
  move &= kMoveMask;
  HashEntry* d = hash_table_depth + (KeyLow(key) & hash_mask_depth);
  HashEntry* a = hash_table_always + (KeyLow(key) & hash_mask_always);
  const HashEntry d_copy = LoadEntry(d), a_copy = LoadEntry(a);
  // Learned entries (age 0) keep their own move.
  if (EntryMatches(&d_copy, key) && EntryAge(&d_copy) != 0)
    WriteEntry(d, d_copy.word[0], (d_copy.word[1] & 0xFFE00000u) | move, key);
  else if (EntryMatches(&a_copy, key))
    WriteEntry(a, a_copy.word[0], (a_copy.word[1] & 0xFFE00000u) | move, key);
  else
    WriteEntry(a, kValueBias, (CurrentAge() << kAgeShift) | move, key);
}

void HashStoreLearned(uint64_t entry_words, uint64_t key) {
  if (!HaveHashTables()) return;
  WriteEntry(hash_table_depth + (KeyLow(key) & hash_mask_depth),
             static_cast<uint32_t>(entry_words),
             static_cast<uint32_t>(entry_words >> 32), key);
}

void ClearHashTables() {
  hash_age = 0;
  if (HaveHashTables()) {
    for (uint32_t i = 0; i < hash_table_size; i++) hash_table_depth[i] = kEmptyEntry;
    for (uint32_t i = 0; i < 2 * hash_table_size; i++)
      hash_table_always[i] = kEmptyEntry;
  }
  EmptyPawnHashTable();
}

void ClearHashScores() {
  // Keep draft and move, drop value and bound type.
  auto drop_score = [](HashEntry* e) {
    const uint64_t key = EntryKey(e);
    WriteEntry(e, (e->word[0] & 0xFFFE0000u) | kValueBias,
               e->word[1] & 0xE7FFFFFFu, key);
  };
  if (HaveHashTables()) {
    // Learned entries in the depth table keep their scores.
    for (uint32_t i = 0; i < hash_table_size; i++)
      if (EntryAge(hash_table_depth + i) != 0) drop_score(hash_table_depth + i);
    for (uint32_t i = 0; i < 2 * hash_table_size; i++)
      drop_score(hash_table_always + i);
  }
  EmptyPawnHashTable();
  if (root_tree != nullptr) root_tree->pawn_entry.key = 0;
}

namespace {

void FreeTranspositionTables() {
  AlignedFree(hash_table_depth);
  AlignedFree(hash_table_always);
  hash_table_depth = hash_table_always = nullptr;
  hash_table_size = 0;
  log_hash_table_size = 0;
}

void FreePawnHashTable() {
  AlignedFree(pawn_hash_table);
  pawn_hash_table = nullptr;
  pawn_hash_size = 0;
  log_pawn_hash_size = 0;
}

// Both tables or neither: the probe needs the pair.
bool TryTranspositionTables(int log_hash) {
  FreeTranspositionTables();
  hash_table_depth = static_cast<HashEntry*>(AllocateTable(log_hash, 30, sizeof(HashEntry)));
  hash_table_always =
      static_cast<HashEntry*>(AllocateTable(log_hash + 1, 31, sizeof(HashEntry)));
  if (!hash_table_depth || !hash_table_always) {
    FreeTranspositionTables();
    return false;
  }
  log_hash_table_size = log_hash;
  hash_table_size = 1u << log_hash;
  return true;
}

bool TryPawnHashTable(int log_pawn_hash) {
  FreePawnHashTable();
  pawn_hash_table =
      static_cast<PawnHashEntry*>(AllocateTable(log_pawn_hash, 31, sizeof(PawnHashEntry)));
  if (!pawn_hash_table) return false;
  log_pawn_hash_size = log_pawn_hash;
  pawn_hash_size = 1u << log_pawn_hash;
  return true;
}

// An absent table gets mask 0, never the mask of a one-entry table.
void SetHashMasks() {
  hash_mask_depth = hash_table_size ? (1u << log_hash_table_size) - 1 : 0;
  hash_mask_always = hash_table_size ? (2u << log_hash_table_size) - 1 : 0;
  pawn_hash_mask = pawn_hash_size ? (1u << log_pawn_hash_size) - 1 : 0;
}

void ReportAllocationFailure() {
  std::fputs("malloc() failed, not enough memory.\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int AllocateHashTables(int log_hash, int log_pawn_hash) {
  int ok = TryTranspositionTables(log_hash) && TryPawnHashTable(log_pawn_hash);
  if (!ok) {
    ReportAllocationFailure();
    FreeTranspositionTables();
    FreePawnHashTable();
  }
  SetHashMasks();
  ClearHashTables();
  return ok;
}

int AllocateTranspositionTables(int log_hash) {
  const int ok = TryTranspositionTables(log_hash);
  if (!ok) ReportAllocationFailure();
  SetHashMasks();
  ClearHashTables();
  return ok;
}

int AllocatePawnHashTable(int log_pawn_hash) {
  const int ok = TryPawnHashTable(log_pawn_hash);
  if (!ok) ReportAllocationFailure();
  SetHashMasks();
  EmptyPawnHashTable();
  if (root_tree != nullptr) root_tree->pawn_entry.key = 0;
  return ok;
}

void FreeHashTables() {
  FreeTranspositionTables();
  FreePawnHashTable();
  SetHashMasks();
}
