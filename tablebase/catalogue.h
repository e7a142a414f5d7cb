// Internal to tablebase/: the registered table sides, the block cache and
// the fatal-error path shared by registration, cache and probe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tablebase/compressed.h"
#include "tablebase/index.h"

constexpr int kCacheBuckets = 32;

// What registration and the cache change about one kind; its constant part
// is tablebase_kinds[id].
struct TablebaseDescriptor {
  char* file_path[2];          // null: side not registered or dropped
  FILE* file[2];               // opened on the first block the cache needs
  DecodeInfo* decode_info[2];  // compressed side only
  int32_t* buckets[2];         // chain heads: cache node number + 1, 0 none
};
extern TablebaseDescriptor tablebase_catalogue[kTablebaseKindCount];

extern uint64_t tablebase_memory_bytes;
extern int compressed_file_count;
extern DecodeBuffer* decode_buffer;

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
int FetchTableByte(int id, int side, uint32_t block, uint32_t offset);
int LookupTableValue(int id, int side, uint32_t index);
