// The tablebase commands: "egtb" (registration, the piece limit, the best
// line), "cache" (the block cache buffer) and the registration that "tbpath"
// runs.
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"
#include "tablebase/tablebase.h"

void* tablebase_cache_buffer = nullptr;
int tablebases_ready = 0;

namespace {

constexpr uint64_t kDefaultCacheSize = 1048576;

// The default-size buffer after a failed allocation; with none at all the
// cache is off and says so.
void AllocateDefaultCache() {
  tablebase_cache_buffer = std::malloc(kDefaultCacheSize);
  tablebase_cache_size = kDefaultCacheSize;
  if (!tablebase_cache_buffer) {
    tablebase_cache_size = 0;
    PrintAndLog(4095, "ERROR:  unable to malloc default cache size, EGTB cache off\n");
  }
}

}  // namespace

void RegisterTablebases() {
  tablebase_pieces = InitializeTablebases(tbpath);
  PrintAndLog(128, "%d piece tablebase files found\n", tablebase_pieces);
  if (decode_memory_bytes)
    PrintAndLog(128, "%dkb of RAM used for TB indices and decompression tables\n",
                static_cast<int>((decode_memory_bytes + 1023) / 1024));
  if (!tablebase_pieces) return;
  if (!tablebase_cache_buffer) {
    tablebase_cache_buffer = std::malloc(tablebase_cache_size ? tablebase_cache_size : 1);
    if (!tablebase_cache_buffer) {
      PrintAndLog(4095, "ERROR  EGTB cache malloc failed\n");
      AllocateDefaultCache();
    }
  }
  SetupBlockCache(tablebase_cache_size, tablebase_cache_buffer);
  tablebases_ready = 1;
}

int HandleEgtb(SearchTree* tree) {
  if (!tablebases_ready) {
    PrintAndLog(128, "EGTB access enabled\n");
    PrintAndLog(128, "using tbpath=%s\n", tbpath);
    RegisterTablebases();
    return 1;
  }
  if (nargs == 1 || (nargs == 2 && std::strcmp(args[1], "!") == 0)) {
    // The line is walked on the tree a running search is using.
    if (thinking || pondering) return 2;
    PrintTablebaseLine(tree, wtm);
  } else if (nargs == 2) {
    // A word that is no number ("off") sets 0, as a number below 0 does.
    const int pieces = ReadClampedNumber(args[1]);
    tablebase_pieces = pieces >= 5 ? 5 : pieces < 0 ? 0 : pieces;
  }
  return 1;
}

int HandleCache(SearchTree*) {
  // A size that holds no block would switch the cache off.
  if (nargs < 2 || !IsSizeWord(args[1]) || ParseSizeWord(args[1]) < kBlockCacheEntryBytes) {
    PrintUsage("usage:  cache <size>[K|M] (at least 9K)\n");
    return 1;
  }
  // The cache lets go of the old buffer before it is freed.
  SetupBlockCache(0, nullptr);
  std::free(tablebase_cache_buffer);
  tablebase_cache_size = ParseSizeWord(args[1]);
  tablebase_cache_buffer = std::malloc(tablebase_cache_size);
  if (!tablebase_cache_buffer) {
    PrintAndLog(0x82F, "ERROR:  unable to malloc specified cache size, using default\n");
    AllocateDefaultCache();
  }
  if (tablebase_cache_size < 1048576)
    PrintAndLog(4095, "EGTB cache memory = %dK bytes.\n", static_cast<int>(tablebase_cache_size / 1024));
  else
    PrintAndLog(4095, "EGTB cache memory = %dM bytes.\n",
                static_cast<int>(tablebase_cache_size / 1048576));
  SetupBlockCache(tablebase_cache_size, tablebase_cache_buffer);
  return 1;
}
