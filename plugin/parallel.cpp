// The parallel search of the four-processor build: helper threads wait for
// work; a thread that has searched the first move of a node of at least
// three plies shares the remaining moves with the idle threads, each in its
// own copy of the search record (a split block), all taking moves from the
// node's move selection under the node's lock until the moves run out or one
// refutes the node, which stops the others. A thread with nothing to do
// spins only briefly, then parks until work is offered to it or the search
// ends: a plug-in shares its processors with the host and whatever else runs,
// and a spinning thread takes time from the thread it waits for. The
// one-processor build has none of it.
#include <immintrin.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/platform.h"
#include "plugin/plugin.h"
#include "plugin/plugin_exports.h"

#if TUVRAK_SMP

namespace {

constexpr int kMaxThreads = 4;
constexpr int kSplitBlocks = 64;
SearchTree* const kExitMark = reinterpret_cast<SearchTree*>(~uintptr_t{0});

// Index 0 is the main record, 1..64 the split blocks.
SearchTree* blocks[kSplitBlocks + 1];
// The words that threads spin on or write at every split each have a cache
// line of their own: a store to one does not disturb the threads reading
// another.
struct alignas(64) WorkSlot {
  std::atomic<SearchTree*> block{nullptr};
  // Bumped whenever the thread may have something new to do; an idle
  // thread parks on it, saying so in parked.
  int wake = 0;
  int parked = 0;
};
alignas(64) int split_lock = 0;
WorkSlot thread_work[kMaxThreads];
alignas(64) std::atomic<int> idle_helpers{0};
std::thread helper_threads[kMaxThreads];
int helpers_started = 0;
// The process could not start every helper (a limit on its threads): said
// once per set-up.
int told_short_of_threads = 0;

// An idle thread spins this long, then parks. It never yields instead: on
// a processor that other work shares, a yield hands that work the rest of
// its time slice, while a parked thread is woken at once. The host's thread
// wakes up on its own as often as kWatchMicroseconds to watch the clock and
// the host.
constexpr auto kIdleSpin = std::chrono::microseconds(200);
constexpr int kWatchMicroseconds = 5000;

// The root move list, the root value and the best line at the root, and
// what the time check reads of them: taken by every thread that hands out a
// root move, records a root result or asks the clock. A thread may take it
// again while holding it (the hand-out asks the clock).
alignas(64) int root_lock = 0;
[[gnu::tls_model("initial-exec")]] thread_local int root_lock_depth = 0;
void LockRoot() {
  if (root_lock_depth++ == 0) AcquireSpinLock(&root_lock);
}
void UnlockRoot() {
  if (--root_lock_depth == 0) ReleaseSpinLock(&root_lock);
}

int HostTimeCheck(int may_stop) {
  LockRoot();
  pondering = static_cast<uint8_t>(infinite_search.load(std::memory_order_relaxed));
  const int stop = TimeCheck(may_stop);
  UnlockRoot();
  return stop;
}

// The entry of a root move (entries move while threads search them).
RootMove* FindRootMove(Move m) {
  for (int i = 0; i < root_move_count; i++)
    if (root_moves[i].move == m) return &root_moves[i];
  return nullptr;
}

// The root may be split once the host's thread has searched a move, unless
// the next move is one of the last iteration's top moves; and only two plies
// after a ponder search the host stopped, while the value stays near the one
// it had or a third of the moves are done.
int CheckPonderStability() {
  int next = 0;
  while (next < root_move_count && (root_moves[next].status & 0x80)) next++;
  if (next < root_move_count && (root_moves[next].status & 0x40)) return 0;
  if (game_ply_count != stopped_ponder_plies + 2) return 0;
  return root_value >= stopped_ponder_value - 33 || next > root_move_count / 3;
}

// Sequentially consistent: an idle thread's last look before it parks and
// the store that gives it something to do must not pass each other.
inline int Load(const int* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }
inline int Add(int* word, int n) { return __atomic_add_fetch(word, n, __ATOMIC_SEQ_CST); }

// After the store that gives thread index something to do.
void WakeThread(int index) {
  WorkSlot& slot = thread_work[index];
  __atomic_fetch_add(&slot.wake, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&slot.parked, __ATOMIC_SEQ_CST)) WakeParked(&slot.wake, 1);
}

// The counters a block adds to its parent.
void AddCounters(SearchTree* to, const SearchTree* from) {
  uint64_t* const fields_to[] = {&to->nodes_searched, &to->fail_high, &to->fail_high_first,
                                 &to->evaluations, &to->transposition_probes,
                                 &to->transposition_hits, &to->pawn_probes, &to->pawn_hits,
                                 &to->egtb_probes, &to->egtb_probes_successful,
                                 &to->check_extensions_done, &to->recapture_extensions_done,
                                 &to->passed_pawn_extensions_done,
                                 &to->one_reply_extensions_done, &to->mate_extensions_done};
  const uint64_t fields_from[] = {from->nodes_searched, from->fail_high, from->fail_high_first,
                                  from->evaluations, from->transposition_probes,
                                  from->transposition_hits, from->pawn_probes, from->pawn_hits,
                                  from->egtb_probes, from->egtb_probes_successful,
                                  from->check_extensions_done, from->recapture_extensions_done,
                                  from->passed_pawn_extensions_done,
                                  from->one_reply_extensions_done, from->mate_extensions_done};
  for (int i = 0; i < 15; i++) __atomic_fetch_add(fields_to[i], fields_from[i], __ATOMIC_RELAXED);
}

void ClearCounters(SearchTree* t) {
  t->nodes_searched = t->fail_high = t->fail_high_first = 0;
  ClearSearchStatistics(t);
}

}  // namespace

// Called under split_lock: a free block set up to search below parent's
// split node, or nullptr when all are taken.
SearchTree* TakeSplitBlock(SearchTree* parent) {
  SearchTree* child = nullptr;
  for (int i = 1; i <= kSplitBlocks && !child; i++)
    if (blocks[i] && !Load(&blocks[i]->in_use)) child = blocks[i];
  if (!child) return nullptr;
  const int ply = parent->split_ply;
  child->stop = 0;
  __atomic_store_n(&child->in_use, 1, __ATOMIC_RELAXED);
  for (SearchTree*& c : child->children) c = nullptr;
  child->pos = parent->pos;
  child->best_line[ply - 1] = parent->best_line[ply - 1];
  child->best_line[ply] = parent->best_line[ply];
  child->next_status[ply] = parent->next_status[ply];
  for (int p = 0; p <= ply; p++) {
    child->saved_hash_key[p] = parent->saved_hash_key[p];
    child->saved_pawn_hash_key[p] = parent->saved_pawn_hash_key[p];
    child->hash_move[p] = parent->hash_move[p];
    child->current_move[p] = parent->current_move[p];
    child->ply_state[p] = parent->ply_state[p];
    child->in_check[p] = parent->in_check[p];
    child->extension_flags[p] = parent->extension_flags[p];
  }
  child->ply_state[ply + 1] = parent->ply_state[ply + 1];
  // The plies below are marked unreached, as the host's position leaves
  // the main record's, so that the child's reach can be told.
  for (int p = ply + 2; p < kMaxPly + 3; p++) child->ply_state[p].rule_50_moves = 0xff;
  std::memcpy(child->rep_list_w, parent->rep_list_w, sizeof(child->rep_list_w));
  std::memcpy(child->rep_list_b, parent->rep_list_b, sizeof(child->rep_list_b));
  child->rep_fill_w = child->rep_list_w + (parent->rep_fill_w - parent->rep_list_w);
  child->rep_fill_b = child->rep_list_b + (parent->rep_fill_b - parent->rep_list_b);
  // The moves of the split ply stay in the parent; the child's own list
  // starts below it.
  child->last[ply] = child->move_list;
  child->last[ply + 1] = child->move_list;
  child->all_pawns = parent->all_pawns;
  // The block's own pawn entry may be from an earlier search, scored with
  // other tables or another root side.
  child->pawn_entry = parent->pawn_entry;
  std::memcpy(child->killers, parent->killers, sizeof(child->killers));
  ClearCounters(child);
  child->split_alpha = parent->split_alpha;
  child->split_beta = parent->split_beta;
  child->split_entry_alpha = parent->split_entry_alpha;
  child->split_wtm = parent->split_wtm;
  child->split_depth = parent->split_depth;
  child->split_ply = ply;
  child->split_threat = parent->split_threat;
  child->split_value = 0;
  child->root_move_index = parent->root_move_index;
  return child;
}

void StopSplitBlock(SearchTree* block) {
  AcquireSpinLock(&block->block_lock);
  block->stop = 1;
  for (SearchTree* c : block->children)
    if (c) StopSplitBlock(c);
  ReleaseSpinLock(&block->block_lock);
}

// Under split_lock and the parent's lock: the child's result and counters
// go to the parent, and the child is free again.
void MergeSplitBlock(SearchTree* parent, SearchTree* child) {
  // The parent's: the child's own split fields describe its latest split
  // below this one.
  const int ply = parent->split_ply;
  if (child->nodes_searched && !child->stop && child->split_value > parent->split_value) {
    parent->best_line[ply] = child->best_line[ply];
    parent->split_value = child->split_value;
    std::memcpy(parent->killers, child->killers, sizeof(parent->killers));
  }
  AddCounters(parent, child);
  // The deepest ply the host is told of is the first still marked in the
  // main record: a child's reach below the split counts for its parent (those
  // plies are scratch there until the parent's own moves fill them).
  for (int p = ply + 2; p < kMaxPly + 3 && child->ply_state[p].rule_50_moves != 0xff; p++)
    if (parent->ply_state[p].rule_50_moves == 0xff) parent->ply_state[p].rule_50_moves = 0;
  __atomic_store_n(&child->in_use, 0, __ATOMIC_RELEASE);
}

namespace {

// The host's stop counts once the host's thread has turned it into the
// abort: the search below tests only that and the block's stop, so a block
// that left its moves on the host's stop alone would hand its parent an
// unfinished node as finished.
inline int Stopped(const SearchTree* block) { return block->stop || time_abort; }

// Under split_lock: every other child of the parent stops (block refuted
// the parent's node).
void StopSiblings(SearchTree* block) {
  SearchTree* parent = block->parent;
  AcquireSpinLock(&split_lock);
  AcquireSpinLock(&parent->block_lock);
  if (!block->stop)
    for (SearchTree* sibling : parent->children)
      if (sibling && sibling != block) StopSplitBlock(sibling);
  ReleaseSpinLock(&parent->block_lock);
  ReleaseSpinLock(&split_lock);
}

// The remaining root moves, one at a time, as the root search takes them.
void SearchRootSplitPoint(SearchTree* block) {
  SearchTree* parent = block->parent;
  const int side = block->split_wtm, depth = block->split_depth, beta = block->split_beta;
  int alpha = block->split_alpha;
  block->split_value = alpha;
  for (;;) {
    AcquireSpinLock(&parent->block_lock);
    LockRoot();
    const int more = NextRootMove(parent, side);
    const Move m = parent->current_move[1];
    UnlockRoot();
    ReleaseSpinLock(&parent->block_lock);
    if (!more) break;
    block->current_move[1] = m;
    const int d = MakeRootMove(block, m, side, depth);
    const uint64_t nodes_before = block->nodes_searched;
    int v = d >= 60 ? -Search(block, -alpha - 1, -alpha, !side, d, 2, 1)
                    : -QuiescenceSearch(block, -alpha - 1, -alpha, !side, 2);
    if (v > alpha && v < beta && !Stopped(block))
      v = d >= 60 ? -Search(block, -beta, -alpha, !side, d, 2, 1)
                  : -QuiescenceSearch(block, -beta, -alpha, !side, 2);
    if (Stopped(block)) {
      // Not searched out: the next pass over the root searches it again.
      UnmakeMove(block, 1, m, side);
      LockRoot();
      if (RootMove* r = FindRootMove(m)) r->status &= static_cast<uint8_t>(~0x80);
      UnlockRoot();
      return;
    }
    LockRoot();
    if (RootMove* r = FindRootMove(m)) r->move_nodes = block->nodes_searched - nodes_before;
    if (v > alpha && v > root_value) {
      NewBestLine(block, v, beta);
      root_value = v;
    }
    UnlockRoot();
    if (v >= beta) {
      // A sibling's fail high may have raised the root value first: the
      // refutation is still the line the root takes from this block.
      PrincipalVariation* line = &block->best_line[1];
      if (line->pathl < 1 || line->path_moves[1] != m) {
        line->path_moves[1] = m;
        line->pathl = 1;
      }
      UnmakeMove(block, 1, m, side);
      block->split_value = v;
      StopSiblings(block);
      return;
    }
    if (v > alpha) alpha = v;
    UnmakeMove(block, 1, m, side);
    block->split_value = alpha;
  }
}

// The remaining moves of the parent's split node, one at a time.
void SearchSplitPoint(SearchTree* block) {
  if (block->split_ply == 1) {
    SearchRootSplitPoint(block);
    return;
  }
  SearchTree* parent = block->parent;
  const int ply = block->split_ply, side = block->split_wtm, depth = block->split_depth;
  const int beta = block->split_beta, threat = block->split_threat;
  int alpha = block->split_alpha;
  for (;;) {
    AcquireSpinLock(&parent->block_lock);
    const int more = parent->in_check[ply] ? NextEvasion(parent, ply, side) : NextMove(parent, ply, side);
    const Move m = parent->current_move[ply];
    ReleaseSpinLock(&parent->block_lock);
    if (!more) break;
    block->current_move[ply] = m;
    block->split_value = alpha;
    int v;
    if (!SearchMove(block, alpha, beta, side, depth, ply, threat, 0, &v)) continue;
    if (Stopped(block)) break;
    if (v > alpha) {
      if (v >= beta) {
        // The refutation is the line the parent takes.
        block->best_line[ply].path_moves[ply] = m;
        block->best_line[ply].pathl = static_cast<uint8_t>(ply);
        block->split_value = v;
        StopSiblings(block);
        return;
      }
      alpha = v;
    }
    block->split_value = alpha;
  }
}

// The host's thread watches the clock and the host while it waits.
void WatchWhileWaiting() {
  PollHostFlags();
  if (!time_abort && HostTimeCheck(0)) {
    abort_search++;
    time_abort = 1;
  }
}

// Searches the blocks handed to thread index until the exit mark comes, or,
// for the owner of a split (waiting), until its helpers are done.
void WaitForSplitWork(int index, SearchTree* waiting) {
  WorkSlot& slot = thread_work[index];
  auto idle = [&] {
    return slot.block.load() == nullptr && (!waiting || Load(&waiting->helpers_working) != 0);
  };
  for (;;) {
    idle_helpers.fetch_add(1);
    const auto spin_end = std::chrono::steady_clock::now() + kIdleSpin;
    bool spinning = true;
    for (int round = 0; idle(); round++) {
      if (spinning) {
        _mm_pause();
        if ((round & 31) == 31) spinning = std::chrono::steady_clock::now() < spin_end;
      } else {
        const int seen = __atomic_load_n(&slot.wake, __ATOMIC_SEQ_CST);
        __atomic_store_n(&slot.parked, 1, __ATOMIC_SEQ_CST);
        if (idle()) ParkWhileEqual(&slot.wake, seen, index == 0 ? kWatchMicroseconds : 0);
        __atomic_store_n(&slot.parked, 0, __ATOMIC_RELAXED);
        if (index == 0) WatchWhileWaiting();
      }
    }
    AcquireSpinLock(&split_lock);
    if (thread_work[index].block.load() == nullptr) thread_work[index].block.store(waiting);
    idle_helpers.fetch_sub(1);
    SearchTree* block = thread_work[index].block.load();
    ReleaseSpinLock(&split_lock);
    if (block == waiting || block == kExitMark) return;
    SearchSplitPoint(block);
    SearchTree* parent = block->parent;
    const int owner = parent->thread_id;
    AcquireSpinLock(&split_lock);
    AcquireSpinLock(&parent->block_lock);
    MergeSplitBlock(parent, block);
    const int left = Add(&parent->helpers_working, -1);
    parent->children[index] = nullptr;
    ReleaseSpinLock(&parent->block_lock);
    thread_work[index].block.store(nullptr);
    ReleaseSpinLock(&split_lock);
    // The last one out lets the owner of the split go on.
    if (left == 0 && owner != index) WakeThread(owner);
  }
}

void HelperThreadMain(int index) {
  on_search_thread = 1;
  WaitForSplitWork(index, nullptr);
}

int TrySplit(SearchTree* tree, int alpha, int beta, int side, int depth, int ply, int threat,
             int* value) {
  if (idle_helpers.load(std::memory_order_relaxed) == 0) return 0;
  if (ply == 1 && !CheckPonderStability()) return 0;
  AcquireSpinLock(&split_lock);
  int free_thread = 0;
  for (int j = 0; j < thread_count; j++) free_thread |= thread_work[j].block.load() == nullptr;
  if (!free_thread || tree->stop) {
    ReleaseSpinLock(&split_lock);
    return 0;
  }
  tree->split_alpha = tree->split_entry_alpha = alpha;
  tree->split_beta = beta;
  tree->split_wtm = side;
  tree->split_depth = depth;
  tree->split_ply = ply;
  tree->split_threat = threat;
  const int own = tree->thread_id;
  thread_work[own].block.store(nullptr);
  __atomic_store_n(&tree->helpers_working, 0, __ATOMIC_RELAXED);
  int made = 0;
  AcquireSpinLock(&tree->block_lock);
  for (int j = 0; j < thread_count; j++) {
    tree->children[j] = nullptr;
    if (made >= 4 || thread_work[j].block.load() != nullptr) continue;
    SearchTree* child = TakeSplitBlock(tree);
    if (!child) continue;
    child->thread_id = j;
    child->parent = tree;
    tree->children[j] = child;
    Add(&tree->helpers_working, 1);
    made++;
  }
  tree->split_value = alpha;
  ReleaseSpinLock(&tree->block_lock);
  if (!made) {
    // The slot goes back before the lock is released, so no split can
    // hand this thread a block in between.
    thread_work[own].block.store(tree);
    ReleaseSpinLock(&split_lock);
    return 0;
  }
  int handed[kMaxThreads], hands = 0;
  for (int j = 0; j < thread_count; j++)
    if (tree->children[j]) {
      thread_work[j].block.store(tree->children[j]);
      if (j != own) handed[hands++] = j;
    }
  ReleaseSpinLock(&split_lock);
  for (int h = 0; h < hands; h++) WakeThread(handed[h]);
  WaitForSplitWork(own, tree);
  *value = tree->split_value;
  return 1;
}

}  // namespace

int AllocateSplitBlocks() {
  blocks[0] = root_tree;
  root_tree->parent = nullptr;
  root_tree->in_use = 1;
  for (int i = 1; i <= kSplitBlocks; i++) {
    blocks[i] = static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)));
    if (!blocks[i]) return 0;
    InitializeSearchTree(blocks[i]);
  }
  split_lock = 0;
  root_lock = 0;
  for (SearchTree* b : blocks) b->block_lock = 0;
  told_short_of_threads = 0;
  return 1;
}

void FreeSplitBlocks() {
  for (int i = 1; i <= kSplitBlocks; i++) {
    free(blocks[i]);
    blocks[i] = nullptr;
  }
  blocks[0] = nullptr;
}

// Helpers for processors 1 .. processor_count - 1 (none with one processor);
// from now on the searches count the threads that did start. A helper that
// cannot be started (the process is at its limit of threads or of memory)
// leaves the search to those that did, or to the host's thread alone.
void StartHelperThreads() {
  thread_count = 1;
  if (processor_count < 2) return;
  thread_work[0].block.store(root_tree);
  root_tree->thread_id = 0;
  int started = 1;
  for (int i = 1; i < processor_count; i++, started++) {
    thread_work[i].block.store(nullptr);
    try {
      helper_threads[i] = std::thread(HelperThreadMain, i);
    } catch (const std::exception&) {
      break;
    }
  }
  // No split has been offered yet: the helpers learn the count under the
  // split lock of the first.
  helpers_started = started;
  thread_count = started;
  if (started < processor_count && !told_short_of_threads) {
    told_short_of_threads = 1;
    char text[120];
    snprintf(text, sizeof(text), "%s: %d of %d search threads could be started", Eng7(), started,
             processor_count);
    ShowHostNote(text);
  }
}

// Every helper gets the exit mark and is joined: none outlives the search.
void StopHelperThreads() {
  for (int i = 1; i < helpers_started; i++) {
    thread_work[i].block.store(kExitMark);
    WakeThread(i);
  }
  for (int i = 1; i < helpers_started; i++)
    if (helper_threads[i].joinable()) helper_threads[i].join();
  helpers_started = 0;
  idle_helpers.store(0);
}

void InstallSplitHook() {
  search_host.split = TrySplit;
  search_host.time_check = HostTimeCheck;
}

#else

int AllocateSplitBlocks() { return 1; }
void FreeSplitBlocks() {}
void StartHelperThreads() {}
void StopHelperThreads() {}
void InstallSplitHook() {}

#endif
