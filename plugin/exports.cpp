// The exported functions of the plug-in and its lifecycle: set-up on Eng1,
// one search per Eng9, the host's stop and ponder hit from another thread,
// idle clean-up, and shutdown on Eng2.
#include <sched.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "plugin/plugin.h"
#include "plugin/plugin_exports.h"
#include "tablebase/tablebase.h"

std::atomic<int> engine_initialised{0};
std::atomic<int> engine_busy{0};
std::atomic<int> host_stop{0};
std::atomic<int> ponder_hit{0};
std::atomic<int> infinite_search{0};
std::atomic<int> timed_search{0};
int hash_cleared = 0, files_closed = 0;
int processor_count = 1;
int thread_count = TUVRAK_SMP ? 4 : 1;
[[gnu::tls_model("initial-exec")]] thread_local int on_search_thread = 0;

namespace {

// Eng2 from another thread waits for the running search, which must not
// start after it; Eng2 from the search's own threads (the host's callback)
// leaves the shutdown to the end of Eng9.
std::atomic<int> shutdown_requested{0};
std::atomic<int> shutdown_deferred{0};
// What Eng4 tells: 1 from the moment the search's stop and ponder hit are
// cleared, so that an Eng3 or Eng10 made once the host saw it counts
// (engine_busy, taken first, keeps out other calls).
std::atomic<int> search_running{0};
// Bumped by every call that may end a wait for the host (Eng2, Eng3, Eng10).
int host_calls = 0;

void NoteHostCall() {
  __atomic_fetch_add(&host_calls, 1, __ATOMIC_SEQ_CST);
  WakeParked(&host_calls, INT_MAX);
}

void ReleaseBusy() {
  engine_busy.store(0);
  engine_busy.notify_all();
}

constexpr int kPathSize = 511;
char plugin_folder[kPathSize];
char module_name[kPathSize];
// The 16 extra bytes hold the ten characters of Tablebase/ after the longest folder name.
char tablebase_path[kPathSize + 16];
void* cache_buffer = nullptr;
uint64_t cache_bytes = 0;
const BitmapResource* engine_bitmap = nullptr;

constexpr const char* kSettingsFile = "Quormlin.ini";

void FindPluginFolder() {
  char path[kPathSize];
  FindOwnLibraryPath(reinterpret_cast<const void*>(&FindPluginFolder), path, sizeof(path));
  SplitPluginPath(path, plugin_folder, sizeof(plugin_folder), module_name, sizeof(module_name));
}

// Runs when the library is loaded, so plugin_folder is filled before SetUpTablebases builds a
// default path from it.
__attribute__((constructor)) void AttachToProcess() { FindPluginFolder(); }

void SetUpTablebases() {
  char text[kPathSize];
  ReadIniText(kSettingsFile, "Tablebase", "Path", "", text, sizeof(text));
  if (text[0])
    snprintf(tablebase_path, sizeof(tablebase_path), "%s", text);
  else
    snprintf(tablebase_path, sizeof(tablebase_path), "%sTablebase/", plugin_folder);
  void* dialog = ShowInitDialog("Tuvrak 17.14", "Initializing Tablebases...");
  try {
    tablebase_pieces = InitializeTablebases(tablebase_path);
  } catch (const TablebaseFailure&) {
    // A damaged table: the host goes on, the plug-in without tables.
    tablebase_pieces = 0;
  } catch (const std::bad_alloc&) {
    // Or no memory for the catalogue: likewise.
    tablebase_pieces = 0;
  }
  if (dialog) DestroyInitDialog(dialog);
  ReadIniText(kSettingsFile, "Tablebase", "CacheSizeKB", "", text, sizeof(text));
  int capped;
  cache_bytes = TablebaseCacheBytes(text, &capped);
  if (capped) {
    char note[600];
    snprintf(note, sizeof(note),
             "%s: CacheSizeKB=%s is more than the largest cache, %lld KB, used instead",
             kSettingsFile, text, kMaxTablebaseCacheKB);
    ShowHostNote(note);
  }
  cache_buffer = malloc(cache_bytes);
  if (!cache_buffer) cache_bytes = 0;
  // Without a cache no probe finds a value.
  SetupBlockCache(cache_bytes, cache_buffer);
}

void TearDownTablebases() {
  // The block cache lets go of the buffer first; freeing it earlier would leave the cache pointing
  // at released memory.
  SetupBlockCache(0, nullptr);
  FreeTablebases();
  free(cache_buffer);
  cache_buffer = nullptr;
  cache_bytes = 0;
  tablebase_pieces = 0;
}

// With engine_busy held; the previous engine_initialised.
int ShutDown() {
  if (engine_initialised.load()) {
    FreeEngineTables();
    TearDownTablebases();
    line_record = root_move_record = depth_record = nodes_record = memory_record = nullptr;
  }
  const int was = engine_initialised.exchange(0);
  shutdown_deferred.store(0);
  shutdown_requested.store(0);
  return was;
}

}  // namespace

void WaitForHostCall() {
  for (;;) {
    const int seen = __atomic_load_n(&host_calls, __ATOMIC_SEQ_CST);
    if (host_stop.load() || !infinite_search.load()) return;
    ParkWhileEqual(&host_calls, seen, 0);
  }
}

void SplitPluginPath(const char* path, char* folder, int folder_size, char* module,
                     int module_size) {
  // The scan runs on after a match, so the last /engines/ wins, in upper or lower case. For
  // /opt/Engines/sub/x.so the folder is /opt/Engines/ and the module sub/x.so. Without a match the
  // cut falls after the last slash; without a slash the folder is empty.
  const char* marker = nullptr;
  for (const char* p = path; *p; p++)
    if (strncasecmp(p, "/engines/", 9) == 0) marker = p;
  const char* cut;
  if (marker) {
    cut = marker + 9;
  } else {
    const char* slash = std::strrchr(path, '/');
    cut = slash ? slash + 1 : path;
  }
  snprintf(module, static_cast<size_t>(module_size), "%s", cut);
  snprintf(folder, static_cast<size_t>(folder_size), "%.*s", static_cast<int>(cut - path), path);
}

extern "C" int Eng1(void* line, void* root_move, void* depth, void* nodes, void* memory, int hash_kb,
                    int) {
  if (engine_initialised.load() || engine_busy.load() || line_record) return 1;
  // The exchange lets just one of several simultaneous callers go on. A refused call returns 1, a
  // failed set-up 2 and success 0.
  if (engine_initialised.exchange(1)) return 1;
  InstallPluginSearchHost();
  if (!InitializeEngine(hash_kb > 0 ? static_cast<uint64_t>(hash_kb) : 0)) {
    // The flag goes back to 0 and line_record is still null, so a later Eng1 can try again.
    FreeEngineTables();
    engine_initialised.store(0);
    return 2;
  }
  line_record = static_cast<uint8_t*>(line);
  root_move_record = static_cast<uint8_t*>(root_move);
  depth_record = static_cast<uint8_t*>(depth);
  nodes_record = static_cast<uint8_t*>(nodes);
  memory_record = static_cast<uint8_t*>(memory);
  engine_busy.store(0);
  if (memory_record)
    host::Put32(memory_record, host::kMemoryKB,
                static_cast<uint32_t>(HashMemoryKB(HashSizes{hash_table_size, pawn_hash_size})));
  ResetEngineOptions();
  ApplyEngineOptions();
  const int usable = CountUsableProcessors();
  const int cap = TUVRAK_SMP ? 4 : 1;
  processor_count = usable < cap ? usable : cap;
  thread_count = cap;
  if (processor_count > 1) InstallSplitHook();
  nps_estimate = 0;
  stopped_ponder_plies = -100;
  SetUpTablebases();
  files_closed = 1;
  return 0;
}

extern "C" int Eng2() {
  if (!engine_initialised.load()) return 0;
  if (on_search_thread) {
    // The search is what called the host: waiting for it would never end.
    // It stops, and Eng9 shuts the engine down as it returns.
    if (shutdown_deferred.exchange(1)) return 0;
    host_stop.store(1);
    NoteHostCall();
    return 1;
  }
  // A search running on another thread is stopped and waited for before
  // anything it reads is freed; none starts after this.
  shutdown_requested.store(1);
  while (engine_busy.exchange(1)) {
    host_stop.store(1);
    NoteHostCall();
    engine_busy.wait(1);
  }
  const int was = ShutDown();
  ReleaseBusy();
  return was;
}

extern "C" void Eng3() {
  host_stop.store(1);
  NoteHostCall();
}

extern "C" int Eng4() { return search_running.load(); }

extern "C" int Eng5() { return engine_initialised.load(); }

extern "C" const char* Eng6() { return "The Tuvrak authors"; }

extern "C" const char* Eng7() { return TUVRAK_SMP ? "Tuvrak 17.14 P4" : "Tuvrak 17.14"; }

extern "C" int Eng8() { return 2400; }

extern "C" int Eng9(const void* think_record) {
  // One search at a time, and only between Eng1 and Eng2.
  if (!think_record || engine_busy.exchange(1)) return 0;
  if (!engine_initialised.load()) {
    ReleaseBusy();
    return 0;
  }
  const uint8_t* think = static_cast<const uint8_t*>(think_record);
  ponder_hit.store(0);
  host_stop.store(0);
  // After clearing the stop: an Eng2 that set it before is seen here.
  if (shutdown_requested.load()) {
    ReleaseBusy();
    return 0;
  }
  on_search_thread = 1;
  search_running.store(1);
  int result = 0;
  if (LoadHostPosition(think)) {
    SetHostTimeControl(think);
    ApplyEngineOptions();
    __atomic_store_n(&tablebase_value_lookups, 0, __ATOMIC_RELAXED);
    tablebase_root_blocked = 0;
    ReportSearchStart();
    result = StartHostSearch(think);
  }
  search_running.store(0);
  on_search_thread = 0;
  if (shutdown_deferred.load()) ShutDown();
  ReleaseBusy();
  return result;
}

extern "C" int Eng10() {
  ponder_hit.store(1);
  timed_search.store(1);
  infinite_search.store(0);
  NoteHostCall();
  return 1;
}

extern "C" void Eng11() {}

extern "C" int Eng12() { return TUVRAK_SMP ? 41040 : 8272; }

extern "C" void Eng15() {
  // Idle clean-up only: a running search owns the tables.
  if (!engine_initialised.load() || engine_busy.exchange(1)) return;
  if (!hash_cleared) {
    hash_cleared = 1;
    ClearHashTables();
  }
  if (!files_closed) {
    files_closed = 1;
    CloseAllTableFiles();
  }
  stopped_ponder_plies = -100;
  ReleaseBusy();
}

extern "C" const void* Eng19(int picture_type) {
  if (picture_type != 1 && picture_type != 2) return nullptr;
  if (!engine_bitmap) engine_bitmap = LoadEngineBitmap();
  return engine_bitmap;
}
