// The block cache: 8192-byte blocks of table data in one caller-supplied
// buffer, found through 32 hash chains per table side and evicted least
// recently used first. The four-processor build's search threads share it:
// there each chain has a lock, the LRU and free lists one between them, and
// each table side's file one; the console and the one-processor build take
// none.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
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
static_assert(kEntryBytes == kBlockCacheEntryBytes);

uint8_t* cache_buffer = nullptr;
uint32_t cache_entries = 0;
int32_t free_head = 0;
int32_t lru_head = 0;  // most recently used
int32_t lru_tail = 0;

// Lock order: a bucket's lock before cache_lock; a file lock or the decode
// pool's lock is only ever held alone. A node's id, side, block, valid
// bytes and data are written only while it is on neither list, so whoever
// finds it in a chain (bucket locked) or at the LRU tail (cache_lock held)
// reads them safely.
#if TUVRAK_SMP
int cache_lock = 0;  // the LRU and free lists
int decode_pool_lock = 0;
uint32_t decode_buffers_taken = 0;  // bit i: decode_buffers[i]
void LockBucket(CacheBucket* b) { AcquireSpinLock(&b->bucket_lock); }
void UnlockBucket(CacheBucket* b) { ReleaseSpinLock(&b->bucket_lock); }
void LockFile(TablebaseDescriptor* d, int side) { AcquireSpinLock(&d->file_lock[side]); }
void UnlockFile(TablebaseDescriptor* d, int side) { ReleaseSpinLock(&d->file_lock[side]); }
void LockCache() { AcquireSpinLock(&cache_lock); }
void UnlockCache() { ReleaseSpinLock(&cache_lock); }
int32_t* ChainHead(CacheBucket* b) { return &b->head; }
#else
void LockBucket(CacheBucket*) {}
void UnlockBucket(CacheBucket*) {}
void LockFile(TablebaseDescriptor*, int) {}
void UnlockFile(TablebaseDescriptor*, int) {}
void LockCache() {}
void UnlockCache() {}
int32_t* ChainHead(CacheBucket* b) { return b; }
#endif

CacheNode* Node(int32_t n) { return reinterpret_cast<CacheNode*>(cache_buffer) + (n - 1); }
uint8_t* NodeData(int32_t n) {
  return cache_buffer + uint64_t{cache_entries} * sizeof(CacheNode) + uint64_t(n - 1) * kDataBytes;
}
CacheBucket* BucketOf(int id, int side, int32_t block) {
  return &tablebase_catalogue[id].buckets[side][block & (kCacheBuckets - 1)];
}
int32_t* Bucket(const CacheNode* node) {
  return ChainHead(BucketOf(node->id, node->side, node->block));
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

// The node of the block in the bucket's chain, 0 none.
int32_t FindInChain(CacheBucket* bucket, uint32_t block) {
  for (int32_t n = *ChainHead(bucket); n; n = Node(n)->chain_next)
    if (Node(n)->block == static_cast<int32_t>(block)) return n;
  return 0;
}

int ByteAt(int32_t n, uint32_t offset) {
  // Past a short block's end the area holds another block's bytes.
  if (offset >= static_cast<uint32_t>(Node(n)->valid)) return kUnknownValue;
  return static_cast<int8_t>(NodeData(n)[offset]);
}

#if TUVRAK_SMP
DecodeBuffer* TakeDecodeBuffer() {
  if (!decode_buffers[0]) return nullptr;
  for (;;) {
    AcquireSpinLock(&decode_pool_lock);
    for (int i = 0; i < kDecodeBufferCount; i++)
      if (decode_buffers[i] && !(decode_buffers_taken & (1u << i))) {
        decode_buffers_taken |= 1u << i;
        ReleaseSpinLock(&decode_pool_lock);
        return decode_buffers[i];
      }
    // More threads than buffers: one comes back once its block is decoded.
    ReleaseSpinLock(&decode_pool_lock);
    __builtin_ia32_pause();
  }
}
void GiveBackDecodeBuffer(const DecodeBuffer* buffer) {
  AcquireSpinLock(&decode_pool_lock);
  for (int i = 0; i < kDecodeBufferCount; i++)
    if (decode_buffers[i] == buffer) decode_buffers_taken &= ~(1u << i);
  ReleaseSpinLock(&decode_pool_lock);
}
#else
DecodeBuffer* TakeDecodeBuffer() { return decode_buffers[0]; }
void GiveBackDecodeBuffer(const DecodeBuffer*) {}
#endif

// Opens the side's file unless open; the caller holds its file lock.
bool OpenTableFile(TablebaseDescriptor* d, int side) {
  if (!d->file[side]) d->file[side] = OpenFileToRead(d->file_path[side], "rb", 0, nullptr);
  return d->file[side] != nullptr;
}

bool ReadPlainBlock(FILE* file, uint32_t block, int32_t n) {
  if (fseeko(file, static_cast<off_t>(uint64_t{block} * kBlockBytes), SEEK_SET) != 0) return false;
  const size_t got = std::fread(NodeData(n), 1, kBlockBytes, file);
  if (std::ferror(file)) {
    std::clearerr(file);
    return false;
  }
  Node(n)->valid = static_cast<int32_t>(got);
  return true;
}

// Reads a block into node n, which the caller alone holds; false when the
// side cannot give it. Only the file access is under the file lock: a
// compressed block is decoded after it is released.
bool ReadBlock(int id, int side, uint32_t block, int32_t n) {
  TablebaseDescriptor* d = &tablebase_catalogue[id];
  if (!IsSideAvailable(*d, side)) return false;
  const DecodeInfo* info = d->decode_info[side];
  DecodeBuffer* buffer = nullptr;
  if (info && !(buffer = TakeDecodeBuffer())) return false;
  LockFile(d, side);
  bool ok = OpenTableFile(d, side);
  if (!ok) {  // out of handles: give them all back once
    UnlockFile(d, side);
    CloseAllTableFiles();
    LockFile(d, side);
    ok = OpenTableFile(d, side);
  }
  if (ok && info) {
    PrepareDecodeBuffer(buffer, NodeData(n), kDataBytes);
    ok = ReadCompressedBlock(info, buffer, d->file[side], block) == 0;
  } else if (ok) {
    ok = ReadPlainBlock(d->file[side], block, n);
  }
  UnlockFile(d, side);
  if (info) {
    ok = ok && DecodeBlock(info, buffer, buffer->output_length) == 0;
    if (ok) Node(n)->valid = static_cast<int32_t>(buffer->output_position);
    GiveBackDecodeBuffer(buffer);
  }
  return ok;
}

// After a failed read the side is dropped until the next registration.
void DropTableSide(TablebaseDescriptor* d, int side) {
#if TUVRAK_SMP
  __atomic_store_n(&d->dropped[side], 1, __ATOMIC_RELEASE);
#else
  std::free(d->file_path[side]);
  d->file_path[side] = nullptr;
#endif
  LockFile(d, side);
  if (d->file[side]) {
    std::fclose(d->file[side]);
    d->file[side] = nullptr;
  }
  UnlockFile(d, side);
}

// A node off both lists for the calling thread alone: a free one, else the
// least recently used once its bucket is locked and it is still the tail
// there; 0 while every node is being filled by another thread (never with
// one thread).
int32_t TakeNode() {
  for (;;) {
    LockCache();
    int32_t n = free_head;
    if (n) {
      free_head = Node(n)->lru_next;
      UnlockCache();
      return n;
    }
    n = lru_tail;
    if (!n) {
      UnlockCache();
      return 0;
    }
    const int32_t id = Node(n)->id, side = Node(n)->side, block = Node(n)->block;
    UnlockCache();
    CacheBucket* bucket = BucketOf(id, side, block);
    LockBucket(bucket);
    LockCache();
    // Only a node on the LRU list may be read here: others are being filled.
    const bool same = lru_tail == n && Node(n)->id == id && Node(n)->side == side &&
                      ((Node(n)->block ^ block) & (kCacheBuckets - 1)) == 0;
    if (same) UnlinkLru(n);
    UnlockCache();
    if (same) UnlinkChain(n);
    UnlockBucket(bucket);
    if (same) return n;
  }
}

}  // namespace

void CloseAllTableFiles() {
  for (TablebaseDescriptor& d : tablebase_catalogue)
    for (int side = 0; side < 2; side++) {
#if TUVRAK_SMP
      // Paths stay put while threads search; the handle only under its lock.
      if (!d.file_path[side]) continue;
#endif
      LockFile(&d, side);
      if (d.file[side]) {
        std::fclose(d.file[side]);
        d.file[side] = nullptr;
      }
      UnlockFile(&d, side);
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
    for (CacheBucket* heads : d.buckets)
      if (heads) std::memset(heads, 0, kCacheBuckets * sizeof(CacheBucket));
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
  if (!cache_entries || !tablebase_catalogue[id].buckets[side]) return kUnknownValue;
  CacheBucket* bucket = BucketOf(id, side, static_cast<int32_t>(block));
  int32_t n;
  for (;;) {
    // Step 1. A hit, moved to the heads of both lists.
    LockBucket(bucket);
    if ((n = FindInChain(bucket, block))) {
      LockCache();
      if (lru_head != n) {
        UnlinkLru(n);
        LinkLruHead(n);
      }
      UnlockCache();
      if (*ChainHead(bucket) != n) {
        UnlinkChain(n);
        LinkChainHead(n);
      }
      const int byte = ByteAt(n, offset);
      UnlockBucket(bucket);
      return byte;
    }
    UnlockBucket(bucket);
    // Step 2. A miss takes a node; when every node is being filled, one of
    // them may bring this very block, so look again.
    if ((n = TakeNode())) break;
    __builtin_ia32_pause();
  }
  // Step 3. Filled without the cache's locks.
  *Node(n) = CacheNode{id, side, static_cast<int32_t>(block), 0, 0, 0, 0, 0};
  if (!ReadBlock(id, side, block, n)) {
    // Step 4. Failed: the side is dropped, the node goes back to the free list.
    DropTableSide(&tablebase_catalogue[id], side);
    LockCache();
    Node(n)->lru_next = free_head;
    free_head = n;
    UnlockCache();
    return kUnknownValue;
  }
  // Step 5. Into both lists at once.
  LockBucket(bucket);
  LockCache();
  LinkLruHead(n);
  LinkChainHead(n);
  UnlockCache();
  const int byte = ByteAt(n, offset);
  UnlockBucket(bucket);
  return byte;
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
