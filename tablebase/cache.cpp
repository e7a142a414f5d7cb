// The block cache: 8192-byte blocks of table data in one caller-supplied
// buffer, found through 32 hash chains per table side and evicted least
// recently used first. FetchTableByte, ResetBlockCache and CloseAllTableFiles
// are the only routines that change the cache, so one lock around each makes
// it safe for several search threads.
#include <cstdlib>
#include <cstring>

#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"

namespace {

// Node header, 32 bytes, the first E x 32 bytes of the buffer. Links are
// node numbers + 1 (0: none) so they fit any buffer address width.
//   0 table id    4 side       8 block       12 valid bytes of the block
//  16 LRU next   20 LRU prev  24 chain next  28 chain prev
// While free, LRU next links the free list. A block's data area (8192 bytes
// and 36 spare) follows all the headers.
struct CacheNode {
  int32_t id;
  int32_t side;
  int32_t block;
  int32_t valid;
  int32_t lru_next;
  int32_t lru_prev;
  int32_t chain_next;
  int32_t chain_prev;
};
static_assert(sizeof(CacheNode) == 32);

constexpr uint32_t kBlockBytes = 8192;
constexpr uint32_t kDataBytes = 8228;
constexpr uint32_t kEntryBytes = sizeof(CacheNode) + kDataBytes;
static_assert(kEntryBytes == 8260);

uint8_t* cache_buffer = nullptr;
uint32_t cache_entries = 0;
int32_t free_head = 0;
int32_t lru_head = 0;  // most recently used
int32_t lru_tail = 0;

CacheNode* Node(int32_t n) { return reinterpret_cast<CacheNode*>(cache_buffer) + (n - 1); }
uint8_t* NodeData(int32_t n) {
  return cache_buffer + uint64_t{cache_entries} * sizeof(CacheNode) + uint64_t(n - 1) * kDataBytes;
}
int32_t* Bucket(const CacheNode* node) {
  return &tablebase_catalogue[node->id].buckets[node->side][node->block & (kCacheBuckets - 1)];
}

void UnlinkLru(int32_t n) {
  CacheNode* node = Node(n);
  if (node->lru_prev) Node(node->lru_prev)->lru_next = node->lru_next;
  else lru_head = node->lru_next;
  if (node->lru_next) Node(node->lru_next)->lru_prev = node->lru_prev;
  else lru_tail = node->lru_prev;
  node->lru_next = node->lru_prev = 0;
}

void LinkLruHead(int32_t n) {
  CacheNode* node = Node(n);
  node->lru_prev = 0;
  node->lru_next = lru_head;
  if (lru_head) Node(lru_head)->lru_prev = n;
  lru_head = n;
  if (!lru_tail) lru_tail = n;
}

void UnlinkChain(int32_t n) {
  CacheNode* node = Node(n);
  if (node->chain_prev) Node(node->chain_prev)->chain_next = node->chain_next;
  else *Bucket(node) = node->chain_next;
  if (node->chain_next) Node(node->chain_next)->chain_prev = node->chain_prev;
  node->chain_next = node->chain_prev = 0;
}

void LinkChainHead(int32_t n) {
  CacheNode* node = Node(n);
  int32_t* head = Bucket(node);
  node->chain_prev = 0;
  node->chain_next = *head;
  if (*head) Node(*head)->chain_prev = n;
  *head = n;
}

int ByteAt(int32_t n, uint32_t offset) {
  // Past a short block's end the area holds another block's bytes.
  if (offset >= static_cast<uint32_t>(Node(n)->valid)) return kUnknownValue;
  return static_cast<int8_t>(NodeData(n)[offset]);
}

// Reads a block into node n; false when the side cannot give it.
bool ReadBlock(int id, int side, uint32_t block, int32_t n) {
  TablebaseDescriptor* d = &tablebase_catalogue[id];
  if (!d->file_path[side]) return false;
  if (!d->file[side]) {
    d->file[side] = std::fopen(d->file_path[side], "rb");
    if (!d->file[side]) {  // out of handles: give them all back once
      CloseAllTableFiles();
      d->file[side] = std::fopen(d->file_path[side], "rb");
      if (!d->file[side]) return false;
    }
  }
  FILE* file = d->file[side];
  uint8_t* data = NodeData(n);
  if (const DecodeInfo* info = d->decode_info[side]) {
    if (!decode_buffer) return false;
    PrepareDecodeBuffer(decode_buffer, data, kDataBytes);
    if (ReadCompressedBlock(info, decode_buffer, file, block)) return false;
    if (DecodeBlock(info, decode_buffer, decode_buffer->output_length)) return false;
    Node(n)->valid = static_cast<int32_t>(decode_buffer->output_position);
    return true;
  }
  if (fseeko(file, static_cast<off_t>(uint64_t{block} * kBlockBytes), SEEK_SET) != 0) return false;
  const size_t got = std::fread(data, 1, kBlockBytes, file);
  if (std::ferror(file)) {
    std::clearerr(file);
    return false;
  }
  Node(n)->valid = static_cast<int32_t>(got);
  return true;
}

}  // namespace

void CloseAllTableFiles() {
  for (TablebaseDescriptor& d : tablebase_catalogue)
    for (FILE*& f : d.file)
      if (f) {
        std::fclose(f);
        f = nullptr;
      }
}

void ResetBlockCache() {
  if (!cache_entries) return;
  CloseAllTableFiles();
  for (uint32_t i = 1; i <= cache_entries; i++) {
    CacheNode* node = Node(static_cast<int32_t>(i));
    *node = CacheNode{};
    node->lru_next = i < cache_entries ? static_cast<int32_t>(i + 1) : 0;
  }
  free_head = 1;
  lru_head = lru_tail = 0;
  for (TablebaseDescriptor& d : tablebase_catalogue)
    for (int32_t* heads : d.buckets)
      if (heads) std::memset(heads, 0, kCacheBuckets * sizeof(int32_t));
}

int SetupBlockCache(uint64_t size, void* buffer) {
  CloseAllTableFiles();
  cache_entries = 0;
  cache_buffer = nullptr;
  if (size < 32 || !buffer) return 0;
  cache_buffer = static_cast<uint8_t*>(buffer);
  const uint64_t entries = size / kEntryBytes;
  cache_entries = static_cast<uint32_t>(entries > INT32_MAX - 1 ? INT32_MAX - 1 : entries);
  ResetBlockCache();
  return 1;
}

int FetchTableByte(int id, int side, uint32_t block, uint32_t offset) {
  TablebaseDescriptor* d = &tablebase_catalogue[id];
  if (!cache_entries || !d->buckets[side]) return kUnknownValue;
  const int32_t* head = &d->buckets[side][block & (kCacheBuckets - 1)];
  for (int32_t n = *head; n; n = Node(n)->chain_next) {
    if (Node(n)->block != static_cast<int32_t>(block)) continue;
    if (lru_head != n) {
      UnlinkLru(n);
      LinkLruHead(n);
    }
    if (*head != n) {
      UnlinkChain(n);
      LinkChainHead(n);
    }
    return ByteAt(n, offset);
  }
  int32_t n = free_head;
  if (n) {
    free_head = Node(n)->lru_next;
  } else {
    n = lru_tail;
    UnlinkLru(n);
    UnlinkChain(n);
  }
  CacheNode* node = Node(n);
  *node = CacheNode{id, side, static_cast<int32_t>(block), 0, 0, 0, 0, 0};
  if (!ReadBlock(id, side, block, n)) {
    // The side is dropped until the next registration.
    node->lru_next = free_head;
    free_head = n;
    std::free(d->file_path[side]);
    d->file_path[side] = nullptr;
    if (d->file[side]) {
      std::fclose(d->file[side]);
      d->file[side] = nullptr;
    }
    return kUnknownValue;
  }
  LinkLruHead(n);
  LinkChainHead(n);
  return ByteAt(n, offset);
}

int LookupTableValue(int id, int side, uint32_t index) {
  if (IsSymmetricKind(id)) side = 0;
  if (!cache_entries || !tablebase_catalogue[id].buckets[side]) return kUnknownValue;
  if (HasWideEntries(id)) {
    const uint32_t block = index >> 12, offset = 2 * (index & 0xfff);
    const int low = FetchTableByte(id, side, block, offset);
    if (low == kUnknownValue) return kUnknownValue;
    const int high = FetchTableByte(id, side, block, offset + 1);
    if (high == kUnknownValue) return kUnknownValue;
    return high * 256 + (low & 255);
  }
  // Seven kppkp positions (lone pawn's side to move) are lost in 254 plies,
  // one step beyond what an 8-bit entry holds.
  static const uint32_t kKppkpLosses[] = {56802428, 56811076, 56849992, 56858640,
                                          59592489, 67775659, 71071628};
  if (id == 36 && side == 1)
    for (uint32_t i : kKppkpLosses)
      if (index == i) return -32639;
  const int b = FetchTableByte(id, side, index >> 13, index & 0x1fff);
  if (b == kUnknownValue || b == 127) return kUnknownValue;
  if (b == 0) return 0;
  if (b == -128) return 32640;
  if (b == -127) return -32640;
  return b > 0 ? b + 32640 : b - 32640;
}
