// Set-up and teardown inside the host's process: the tables sized from the
// host's memory budget, built on Eng1 and given back on Eng2.
#include <cstdlib>
#include <cstring>

#include "plugin/plugin.h"

namespace {

uint64_t HighestPowerOfTwo(uint64_t n) {
  if (n == 0) return 0;
  return 1ull << (63 - __builtin_clzll(n));
}

int Log2(uint32_t n) { return 31 - __builtin_clz(n); }

}  // namespace

// 64-bit arithmetic throughout: budgets of a few GiB overflow 32 bits.
HashSizes ComputeHashSizes(uint64_t kilobytes) {
  const uint64_t bytes = kilobytes * 1024;
  uint64_t e = HighestPowerOfTwo(bytes / 58);
  if (e < 4096) e = 4096;
  if (e > (1u << 30)) e = 1u << 30;
  // A budget too small for the minimum table leaves the pawn table at E.
  uint64_t p = bytes > 48 * e ? HighestPowerOfTwo((bytes - 48 * e) / 20) : e;
  if (p < 2048) p = 2048;
  if (p > e) p = e;
  return HashSizes{static_cast<uint32_t>(e), static_cast<uint32_t>(p)};
}

uint64_t HashMemoryKB(const HashSizes& sizes) {
  return (48ull * sizes.entries + 20ull * sizes.pawn_entries + 512) >> 10;
}

uint64_t TablebaseCacheBytes(const char* text, int* capped) {
  constexpr uint64_t kDefault = 1048576;
  if (capped) *capped = 0;
  if (!text || !text[0]) return kDefault;
  // Signed: "-5" is a small size (1 MB), not a wrapped-around huge one.
  long long kb = std::strtoll(text, nullptr, 10);
  if (kb <= 0) return kDefault;
  // The cache writes a header into every block of its buffer, so all of a
  // size the system grants becomes resident in the host's process.
  if (kb > kMaxTablebaseCacheKB) {
    kb = kMaxTablebaseCacheKB;
    if (capped) *capped = 1;
  }
  const uint64_t bytes = static_cast<uint64_t>(kb) * 1024;
  return bytes < 1047553 ? kDefault : bytes;
}

int InitializeEngine(uint64_t kilobytes) {
  const HashSizes sizes = ComputeHashSizes(kilobytes);
  root_tree = static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)));
  if (!root_tree) return 0;
  InitializeCoreTables();
  InitializeSearchTree(root_tree);
  if (!AllocateSplitBlocks()) return 0;
  SetStartPosition(&root_tree->ply_state[0]);
  if (!AllocateHashTables(Log2(sizes.entries), Log2(sizes.pawn_entries))) FreeHashTables();
  SetupInitialPosition();
  ResetGameSearchState(0);
  ClearHistoryTables();
  std::memset(root_tree->killers, 0, sizeof(root_tree->killers));
  nodes_per_second = 5000;
  nodes_between_time_checks = 500;
  return 1;
}

void FreeEngineTables() {
  FreeSplitBlocks();
  FreeHashTables();
  free(root_tree);
  root_tree = nullptr;
}
