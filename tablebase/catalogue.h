// Internal to tablebase/: the registered table sides, the block cache and
// the fatal-error path shared by registration, cache and probe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tablebase/compressed.h"
#include "tablebase/index.h"

constexpr int kCacheBuckets = 32;

#if TUVRAK_SMP
// A chain head with the spin lock over its chain.
struct CacheBucket {
  int bucket_lock;
  int32_t head;  // cache node number + 1, 0 none
};
#else
using CacheBucket = int32_t;  // the chain head alone
#endif

// What registration and the cache change about one kind; its constant part
// is tablebase_kinds[id].
struct TablebaseDescriptor {
  char* file_path[2];          // null: side not registered (or dropped, one thread)
  FILE* file[2];               // opened on the first block the cache needs
  DecodeInfo* decode_info[2];  // compressed side only
  CacheBucket* buckets[2];     // kCacheBuckets chains of cached blocks
#if TUVRAK_SMP
  int file_lock[2];            // over file[side] and reads from it
  // Set atomically by a failed read: other threads may be reading the path,
  // so it is freed only when the tables are given back.
  int dropped[2];
#endif
};
extern TablebaseDescriptor tablebase_catalogue[kTablebaseKindCount];

// Registered and not dropped.
inline bool IsSideAvailable(const TablebaseDescriptor& d, int side) {
#if TUVRAK_SMP
  if (__atomic_load_n(&d.dropped[side], __ATOMIC_ACQUIRE)) return false;
#endif
  return d.file_path[side] != nullptr;
}

extern uint64_t tablebase_memory_bytes;
extern int compressed_file_count;
#if TUVRAK_SMP
// One decode buffer per search thread, so that no thread waits to decode.
constexpr int kDecodeBufferCount = 4;
#else
constexpr int kDecodeBufferCount = 1;
#endif
extern DecodeBuffer* decode_buffers[kDecodeBufferCount];

inline bool IsSymmetricKind(int id) { return tablebase_kinds[id].flags & kTablebaseSymmetric; }
inline bool HasWideEntries(int id) { return tablebase_kinds[id].flags & kTablebaseWideEntries; }

// Prints the message and ends the program with exit code 1.
[[noreturn]] void FailTablebase(const char* format, ...) __attribute__((format(printf, 1, 2)));
void* AllocTablebaseMemory(uint64_t size);

const char* ParsePieceCounts(const char* text, int counts[5]);
int LookupTableId(const int counts[10]);
int RegisterTableFile(int id, const std::string& directory, int side);

// Block cache. Values: 8-bit entries mapped to the probe's scale, 16-bit
// entries as stored; 0x7fff unknown.
constexpr int kUnknownValue = 0x7fff;
void ResetBlockCache();
void CloseAllTableFiles();
// The byte at offset of a table block, through the cache. In the
// four-processor build it takes a lock per bucket, one over the LRU and free
// lists and one per file (the index computation before it takes none).
int FetchTableByte(int id, int side, uint32_t block, uint32_t offset);
int LookupTableValue(int id, int side, uint32_t index);
