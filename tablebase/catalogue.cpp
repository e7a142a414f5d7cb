// Registration of the table files, the piece-count tree that maps a
// position's material to a kind, and the probe.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"

// Finds the table files in a list of directories, checks their sizes, and records each in a
// per-kind descriptor that the block cache later reads through. InitializeTablebases builds the
// index tables and the count tree, drops the earlier registration, resets the cache, then tries
// the kinds in each directory. ProbeTablebasePosition turns piece counts into a signed kind id
// through the tree, computes an index with that kind's function, and scales the looked-up value to
// a score. The descriptors, the tree and the decode buffers are shared state that set-up and
// teardown replace without locks, so neither may run while a thread is probing.
int tablebase_pieces = 0;
uint64_t tablebase_value_lookups = 0;
uint64_t tablebase_cache_size = 1048576;
uint64_t decode_memory_bytes = 0;
uint64_t tablebase_memory_bytes = 0;
int compressed_file_count = 0;
// Null until a registration finds a compressed file; the cache takes a null first entry to mean
// that it has no decode buffers.
DecodeBuffer* decode_buffers[kDecodeBufferCount];
// Entry 0 stays unused, because id 0 means no table. A null path marks a side that is not
// registered.
TablebaseDescriptor tablebase_catalogue[kTablebaseKindCount];

namespace {

// The count tree in one array: a node is its count n followed by n + 1
// slots; a slot holds the next level's node position, or at the tenth level
// (Black queens) the signed kind id (+ first-named side White, - reversed).
std::vector<int32_t> count_tree;
// Five counts for each side, in the order pawns, knights, bishops, rooks, queens.
constexpr int kCountLevels = 10;

// Returns a position, not a pointer, since every resize may move the array. With n men left, the
// slot for a count of j leads to a node bounded by n - j, so a path can never spend more men than
// the root allows. Last-level slots stay 0, meaning no table.
int32_t AllocCountTree(int n, int levels) {
  const int32_t node = static_cast<int32_t>(count_tree.size());
  count_tree.resize(count_tree.size() + n + 2, 0);
  count_tree[node] = n;
  if (levels > 0)
    for (int j = 0; j <= n; j++) {
      // The child is built before the slot is indexed, as the recursion may move the array.
      const int32_t child = AllocCountTree(n - j, levels - 1);
      count_tree[node + 1 + j] = child;
    }
  return node;
}

void BuildCountTree() {
  // At most four men besides the kings: White pawns at the root, then
  // knights, and every later level below them.
  count_tree.clear();
  // The root has to land at position 0, where CountSlot starts. Zero levels are asked for here and
  // for the knight nodes because the loops below fill in those children themselves.
  const int32_t root = AllocCountTree(4, 0);
  for (int p = 0; p <= 4; p++) {
    const int32_t knights = AllocCountTree(4 - p, 0);
    count_tree[root + 1 + p] = knights;
    for (int k = 0; k <= 4 - p; k++) {
      // Seven further levels below this one complete the ten.
      const int32_t child = AllocCountTree(4 - p - k, 7);
      count_tree[knights + 1 + k] = child;
    }
  }
  tablebase_memory_bytes += count_tree.size() * sizeof(int32_t);
}

// The slot of a material distribution, or null when a count is beyond the
// tree's bounds.
int32_t* CountSlot(const int counts[kCountLevels]) {
  int32_t node = 0;
  for (int level = 0; level < kCountLevels; level++) {
    // The node's first element is the number of men still to place, so a fifth man besides the
    // kings fails here at whichever level it appears.
    if (counts[level] < 0 || counts[level] > count_tree[node]) return nullptr;
    int32_t* slot = &count_tree[node + 1 + counts[level]];
    if (level == kCountLevels - 1) return slot;
    node = *slot;
  }
  return nullptr;
}

// Skips the leading king letter and parses the two halves. For kppkp the counts are two pawns
// against one, whose slot gets id, while one against two gets -id. Running it again for the other
// side's file rewrites the same values.
bool RegisterTableId(int id) {
  int counts[kCountLevels];
  const char* name = tablebase_kinds[id].name;
  const char* rest = ParsePieceCounts(name + 1, counts);
  if (*rest == 'k') rest++;
  ParsePieceCounts(rest, counts + 5);
  int32_t* slot = CountSlot(counts);
  if (!slot) return false;
  *slot = id;
  // A symmetric kind has equal halves, so the swapped slot would be the same one and -id would
  // overwrite id.
  if (!IsSymmetricKind(id)) {
    int swapped[kCountLevels];
    for (int i = 0; i < 5; i++) swapped[i] = counts[i + 5], swapped[i + 5] = counts[i];
    slot = CountSlot(swapped);
    if (!slot) return false;
    *slot = -id;
  }
  return true;
}

// Opens a table file through the program's one opener. A name that is no
// regular file (a FIFO would block registration, a directory has no size)
// or that cannot be read is reported and passed over.
FILE* OpenTableCandidate(const std::string& name) {
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(name.c_str(), "rb", 0, &refusal);
  // Other failures return null silently, so the caller can go on to its next file name.
  if (refusal.kind == kReadRefused) std::printf("%s %s, not read.\n", name.c_str(), refusal.reason);
  return file;
}

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(AllocTablebaseMemory(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Each pointer is nulled after its release, so repeated calls are harmless. The count tree keeps
// its ids, so a nonzero id does not prove that a file is registered.
void UnregisterAll() {
  for (TablebaseDescriptor& d : tablebase_catalogue)
    for (int side = 0; side < 2; side++) {
      if (d.file[side]) std::fclose(d.file[side]);
      d.file[side] = nullptr;
      std::free(d.buckets[side]);
      std::free(d.file_path[side]);
      FreeDecodeInfo(d.decode_info[side]);
      d.buckets[side] = nullptr;
      d.file_path[side] = nullptr;
      d.decode_info[side] = nullptr;
#if TUVRAK_SMP
      d.file_lock[side] = 0;
      d.dropped[side] = 0;
#endif
    }
  for (DecodeBuffer*& buffer : decode_buffers) {
    std::free(buffer);
    buffer = nullptr;
  }
}

// Counts include both kings and rely on the catalogue being ordered by size: ids 1 to 5 have three
// men, 6 to 35 four, 36 to 145 five.
int PiecesOfKind(int id) {
  if (id >= 146) return 6;
  if (id >= 36) return 5;
  if (id >= 6) return 4;
  return id >= 1 ? 3 : 0;
}

// 1 when side has a pawn on square.
bool HasPawnOn(const TablebasePosition& position, int side, int square) {
  for (int i = 0; i < position.count[side][0] && i < kTypeSlots; i++)
    if (position.men[side].squares[i] == square) return true;
  return false;
}

// King steps between two squares, the larger of the file and rank differences; 0 and 10 are two
// files and one rank apart, giving 2.
int Distance(int a, int b) {
  const int files = std::abs((a & 7) - (b & 7)), ranks = std::abs((a >> 3) - (b >> 3));
  return files > ranks ? files : ranks;
}

}  // namespace

// Does not return in either build, and callers rely on that: they use results unchecked and leave
// out breaks after it.
void FailTablebase(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
#if TUVRAK_PLUGIN
  throw TablebaseFailure{};
#else
  std::exit(1);
#endif
}

void* AllocTablebaseMemory(uint64_t size) {
  // A request for 0 bytes becomes 1, as calloc may answer zero with null, which would look like a
  // failure. The zero fill also leaves new bucket chains empty.
  void* p = std::calloc(1, size ? size : 1);
  if (!p) FailTablebase("*** Cannot allocate %llu bytes of memory\n", static_cast<unsigned long long>(size));
  tablebase_memory_bytes += size;
  return p;
}

// Stops at the next k or the end and returns that place, so the caller can parse the other side
// from there. Letters other than n, b, r and q count as pawns.
const char* ParsePieceCounts(const char* text, int counts[5]) {
  for (int i = 0; i < 5; i++) counts[i] = 0;
  for (; *text && *text != 'k'; text++) {
    switch (*text) {
      case 'n': counts[1]++; break;
      case 'b': counts[2]++; break;
      case 'r': counts[3]++; break;
      case 'q': counts[4]++; break;
      default: counts[0]++; break;
    }
  }
  return text;
}

int LookupTableId(const int counts[10]) {
  if (count_tree.empty()) return 0;
  const int32_t* slot = CountSlot(counts);
  return slot ? *slot : 0;
}

int RegisterTableFile(int id, const std::string& directory, int side) {
  if (IsSymmetricKind(id)) side = 0;
  TablebaseDescriptor* d = &tablebase_catalogue[id];
  // The first directory that supplies a side wins; later ones are not opened for it.
  if (d->file_path[side]) return 1;
  const TablebaseKind& kind = tablebase_kinds[id];
  const std::string base = (directory.empty() ? "" : directory + "/") + kind.name;
  const char* ending = side ? "nbb" : "nbw";
  std::string name = base + "." + ending;
  // A failure below throws in the plug-in, whose host goes on: the file and
  // a compressed table's index are given back on the way out.
  struct Candidate {
    FILE* file = nullptr;
    DecodeInfo* info = nullptr;
    ~Candidate() {
      if (file) std::fclose(file);
      FreeDecodeInfo(info);
    }
  } held;
  FILE*& file = held.file;
  DecodeInfo*& info = held.info;
  file = OpenTableCandidate(name);
  if (file) {
    if (!HasWideEntries(id)) {
      if (fseeko(file, 0, SEEK_END) != 0) FailTablebase("*** Seek in %s failed\n", name.c_str());
      const off_t length = ftello(file);
      // One byte per position here, so the length must equal the position count.
      if (length < 0 || static_cast<uint64_t>(length) != kind.expected_size[side])
        FailTablebase("*** %s corrupted\n", name.c_str());
    }
  } else {
    for (const std::string& candidate : {base + "." + ending + ".emd", base + "_" + ending + ".emd",
                                         base + ending + ".emd"}) {
      if ((file = OpenTableCandidate(candidate))) {
        name = candidate;
        break;
      }
    }
    if (!file) return 0;
    compressed_file_count++;
    if (const int32_t error = OpenCompressedTable(&info, file, false)) {
      std::printf("*** Unable to read %s - ", name.c_str());
      switch (EmdErrorCategory(error)) {
        case 2: FailTablebase("read error\n");
        case 5: FailTablebase("out of memory\n");
        case 6: FailTablebase("file broken\n");
        default: FailTablebase("error %d\n", error);
      }
    }
    // The cache stores and addresses blocks of exactly this size.
    if (info->block_size != 8192)
      FailTablebase("*** %s: Unsupported block size %u\n", name.c_str(), info->block_size);
    // All blocks but the last are full. Three blocks with a last length of 100 give 2 * 8192 + 100
    // = 16484 positions, or 2 * 4096 + 50 = 8242 with two-byte entries.
    const uint64_t positions = HasWideEntries(id)
                                   ? (info->blocks - 1ull) * 4096 + info->last_block_length / 2
                                   : (info->blocks - 1ull) * 8192 + info->last_block_length;
    if (positions != kind.expected_size[side]) FailTablebase("*** %s corrupted\n", name.c_str());
    decode_memory_bytes += DecodeInfoBytes(info->blocks, false);
  }
  // Only the path is kept; the cache reopens the file on its first block read.
  std::fclose(file);
  file = nullptr;
  if (!RegisterTableId(id)) FailTablebase("*** Unable to register %s\n", name.c_str());
  d->file_path[side] = CopyText(name);
  d->buckets[side] =
      static_cast<CacheBucket*>(AllocTablebaseMemory(kCacheBuckets * sizeof(CacheBucket)));
  // The descriptor now owns the index, and clearing info keeps the destructor of held from freeing
  // it.
  d->decode_info[side] = info;
  info = nullptr;
  return 1;
}

int InitializeTablebases(const char* directories) {
  decode_memory_bytes = 0;
  tablebase_memory_bytes = 0;
  CloseAllTableFiles();
  const uint64_t index_bytes_before = index_table_memory_bytes;
  BuildIndexTables();
  tablebase_memory_bytes += index_table_memory_bytes - index_bytes_before;
  if (count_tree.empty()) BuildCountTree();
  UnregisterAll();
  // Cached nodes pointed into the bucket arrays just freed.
  ResetBlockCache();
  const char* p = directories ? directories : "";
  for (;;) {
    // An empty piece means the working directory, so "tb;" searches tb and then the working
    // directory.
    const char* end = p + std::strcspn(p, ",;");
    const std::string directory(p, end);
    for (int id = 1; id < kTablebaseKindCount; id++) {
      RegisterTableFile(id, directory, 0);
      if (!IsSymmetricKind(id)) RegisterTableFile(id, directory, 1);
    }
    if (!*end) break;
    p = end + 1;
  }
  if (compressed_file_count)
    for (DecodeBuffer*& buffer : decode_buffers) {
      buffer = static_cast<DecodeBuffer*>(std::calloc(1, sizeof(DecodeBuffer)));
      if (!buffer)
        FailTablebase("*** Cannot allocate decode block: error code %d\n", kEmdNoDecodeBuffer);
      // No output area yet; the cache points the buffer at a node's data before each read.
      PrepareDecodeBuffer(buffer, nullptr, 0);
      decode_memory_bytes += kDecodeBufferBytes;
    }
  int pieces = 0;
  for (int id = 1; id < kTablebaseKindCount; id++)
    if (tablebase_catalogue[id].file_path[0] || tablebase_catalogue[id].file_path[1])
      pieces = PiecesOfKind(id) > pieces ? PiecesOfKind(id) : pieces;
  return pieces;
}

void FreeTablebases() {
  UnregisterAll();
  ResetBlockCache();
  // Swapping releases the storage, and the empty tree makes lookups return 0 and the next set-up
  // rebuild it.
  std::vector<int32_t>().swap(count_tree);
  FreeIndexTables();
  tablebase_pieces = 0;
}

// Returns 1 with *score set, or 0 with *score untouched.
int ProbeTablebasePosition(const TablebasePosition& position, int side_to_move, int draw_value,
                           int* score) {
  static_assert(sizeof position.count == kCountLevels * sizeof(int));
  int id = LookupTableId(&position.count[0][0]);
  if (!id) return 0;
  // Guards the index functions' preconditions: they read their tables
  // unchecked.
  const PieceSquareList* lists = position.men;
  if (Distance(lists[0].squares[kKingSlot], lists[1].squares[kKingSlot]) <= 1) return 0;
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < position.count[side][0] && i < kTypeSlots; i++) {
      const int rank = lists[side].squares[kPawnSlot + i] >> 3;
      if (rank == 0 || rank == 7) return 0;
    }

  const PieceSquareList* first = &lists[0];
  const PieceSquareList* second = &lists[1];
  // Side 0 means the kind's first-named side is to move. If Black holds that material, the lists
  // are swapped and White to move becomes side 1.
  int reversed = 0, side = side_to_move ? 0 : 1;
  if (id < 0) {
    id = -id;
    first = &lists[1];
    second = &lists[0];
    reversed = 1;
    side = side_to_move ? 1 : 0;
  }
  // Symmetric kinds share one file, but the index function is still chosen by the side to move.
  const int file_side = IsSymmetricKind(id) ? 0 : side;
  if (!IsSideAvailable(tablebase_catalogue[id], file_side)) return 0;
  const IndexFunction index_fn = tablebase_kinds[id].index_fn[side];

  // Only a capture that a pawn beside the double-stepped pawn can make
  // counts: a FEN may name the square without one.
  int en_passant = 127;
  const int ep = position.enpassant;
  if (ep > 0 && ep < 64 && ep >> 3 == (side_to_move ? 5 : 2)) {
    const int moved = side_to_move ? ep - 8 : ep + 8;
    const int own = side_to_move ? 0 : 1;
    // The file tests stop moved - 1 and moved + 1 from wrapping to another rank. With White to
    // move and ep 44, the moved pawn is on 36 and the capturer must be on 35 or 37.
    const bool beside = ((moved & 7) > 0 && HasPawnOn(position, own, moved - 1)) ||
                        ((moved & 7) < 7 && HasPawnOn(position, own, moved + 1));
    if (HasPawnOn(position, !own, moved) && beside) en_passant = ep;
  }
  const uint32_t index = index_fn(*first, *second, en_passant, reversed);
  if (index >= tablebase_kinds[id].expected_size[file_side]) return 0;
  __atomic_fetch_add(&tablebase_value_lookups, 1, __ATOMIC_RELAXED);
  // Neighbouring table values end up two points apart: 32766 stays 32766 and 32765 becomes 32764,
  // while -32766 becomes -32768 and -32765 becomes -32766.
  const int v = LookupTableValue(id, side, index);
  if (v == kUnknownValue) return 0;
  *score = v > 0 ? 2 * v - 32766 : v < 0 ? 2 * v + 32764 : draw_value;
  return 1;
}
