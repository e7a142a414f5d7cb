// The book files' records and clusters: the key of a move, the read of a
// position's cluster and its rewrite in place.
#include <cstdarg>
#include <cstring>

#include "book/book.h"
#include "book/book_internal.h"
#include "console/console.h"
#include "platform/platform.h"

namespace {

// Leaves the file position at the end, so a caller must seek before it reads. A failure gives -1,
// which the callers' length tests turn away.
long FileLength(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) return -1;
  return ftell(file);
}

// Start-up says its messages on standard output only; a command logs them.
void Say(int logged, const char* format, ...) {
  char text[512];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof(text), format, list);
  va_end(list);
  // The text goes through "%s" because it may hold a path, and a percent sign in that must not be
  // read as a format. Any non-zero value logs, so -1 has to be stopped by the caller, as
  // OpenBookToRead does.
  if (logged) PrintAndLog(4095, "%s", text);
  else printf("%s", text);
}

}  // namespace

FILE* OpenBookToRead(const char* file_name, const char* mode, int* missing, int logged) {
  char name[kPathSize + 32];
  snprintf(name, sizeof(name), "%s/%s", bookpath, file_name);
  ReadRefusal refusal;
  // Our own books may be open already: reopening them is no refusal.
  FILE* file = OpenFileToRead(name, mode, kReadAllowOwn, &refusal);
  *missing = refusal.kind == kReadMissing;
  // A missing file is not reported here but left to the caller through *missing, since only some
  // callers treat it as worth a message.
  if (refusal.kind == kReadRefused && logged >= 0)
    Say(logged, "%s %s, not read.\n", name, refusal.reason);
  return file;
}

FILE* OpenMainBook(int logged) {
  int missing;
  // Quietly first: a book that cannot be written is still read, and the
  // second try says why a refused one is not.
  FILE* file = OpenBookToRead("book.bin", "rb+", &missing, -1);
  // The read-only try is for a file that is there but would not open for update; a missing one
  // goes straight to the messages below.
  if (!file && !missing) {
    file = OpenBookToRead("book.bin", "rb", &missing, logged);
    if (file) {
      Say(logged, "unable to open book file [%s/book.bin] for \"write\".\n", bookpath);
      Say(logged, "learning is disabled\n");
    }
  }
  if (!file) {
    // A refused book had its reason given by the second try, so only the missing one is named
    // here.
    if (missing) Say(logged, "unable to open book file [%s/book.bin].\n", bookpath);
    Say(logged, "book is disabled\n");
  }
  return file;
}

// The result is nullptr both for a FIFO and for a failed fopen, and only the FIFO is reported
// here.
FILE* OpenLearningFileToWrite(const char* file_name, const char* mode) {
  char name[kPathSize + 32];
  snprintf(name, sizeof(name), "%s/%s", bookpath, file_name);
  // Nothing might ever read the other end: start-up would wait for good.
  if (NameIsFifo(name)) {
    printf("%s is a FIFO, nothing written.\n", name);
    return nullptr;
  }
  return fopen(name, mode);
}

// Keeping the parent's top 16 bits puts all moves of a position in one cluster, because
// BookClusterNumber uses the top 15 of them. A parent starting 0x1234 gives cluster 0x1234 >> 1 =
// 2330, from its own key and from each of its records' keys alike.
uint64_t BookKey(uint64_t parent_key, uint64_t child_key, int mover) {
  constexpr uint64_t kParentBits = 0xFFFF000000000000ull;
  return (parent_key & kParentBits) | ((child_key ^ wtm_random[mover]) & ~kParentBits);
}

void EncodeBookRecord(const BookRecord& r, unsigned char* bytes) {
  PutFileWord(bytes, static_cast<uint32_t>(r.key));
  PutFileWord(bytes + 4, static_cast<uint32_t>(r.key >> 32));
  PutFileWord(bytes + 8, r.status_played);
  uint32_t learn_bits;
  // The copy takes the float's bits as they are, where a cast would convert the value: 1.0 is
  // stored as 0x3F800000, not as 1.
  std::memcpy(&learn_bits, &r.learn, 4);
  PutFileWord(bytes + 12, learn_bits);
  PutFileWord(bytes + 16, static_cast<uint32_t>(r.CAP));
}

// The exact inverse of EncodeBookRecord; the two must change together, or existing books are
// misread.
BookRecord DecodeBookRecord(const unsigned char* bytes) {
  BookRecord r;
  r.key = static_cast<uint64_t>(ReadFileWord(bytes + 4)) << 32 | ReadFileWord(bytes);
  r.status_played = ReadFileWord(bytes + 8);
  const uint32_t learn_bits = ReadFileWord(bytes + 12);
  std::memcpy(&r.learn, &learn_bits, 4);
  r.CAP = static_cast<int32_t>(ReadFileWord(bytes + 16));
  return r;
}

int ReadBookClusterAt(FILE* file, long offset, BookCluster* cluster) {
  cluster->records.clear();
  cluster->read_count = 0;
  const long length = FileLength(file);
  unsigned char word[4];
  // The count stays at -1 unless the word is really read, and later failures set it back to -1, so
  // they all meet in the one error exit.
  int32_t count = -1;
  if (offset >= kBookIndexBytes && offset <= length - 4 && fseek(file, offset, SEEK_SET) == 0 &&
      fread(word, 1, 4, file) == 4)
    count = static_cast<int32_t>(ReadFileWord(word));
  std::vector<unsigned char> bytes;
  // Dividing the bytes left avoids multiplying an unchecked count, and bounds the allocation by
  // the file's size. With offset 131,072 in a file of 131,196 bytes, 120 bytes follow the count
  // word, so at most 6 records are accepted. A count of 0 is valid and gives an empty cluster.
  if (count >= 0 && count <= (length - offset - 4) / kBookRecordBytes) {
    bytes.resize(static_cast<size_t>(count) * kBookRecordBytes);
    if (count && fread(bytes.data(), kBookRecordBytes, count, file) != static_cast<size_t>(count))
      count = -1;
  } else {
    count = -1;
  }
  if (count < 0) {
    PrintAndLog(4095, "ERROR!  book cluster at offset %ld is damaged, no book moves there\n", offset);
    return 0;
  }
  cluster->offset = offset;
  cluster->read_count = count;
  cluster->records.resize(count);
  for (int i = 0; i < count; i++)
    cluster->records[i] = DecodeBookRecord(bytes.data() + static_cast<size_t>(i) * kBookRecordBytes);
  return 1;
}

// The cluster is emptied first, so after a return of 0 the caller holds no records from an earlier
// position.
int ReadBookCluster(FILE* file, uint64_t hash_key, BookCluster* cluster) {
  cluster->records.clear();
  cluster->read_count = 0;
  if (!file) return 0;
  unsigned char word[4];
  if (fseek(file, 4L * BookClusterNumber(hash_key), SEEK_SET) != 0 || fread(word, 1, 4, file) != 4) {
    // An empty file is a build that found no moves.
    if (FileLength(file) > 0) PrintAndLog(4095, "ERROR!  book file too short for its index\n");
    return 0;
  }
  const int32_t offset = static_cast<int32_t>(ReadFileWord(word));
  // An empty index slot is normal and returns without a message; only a positive offset that leads
  // nowhere is reported as damage.
  if (offset <= 0) return 0;
  return ReadBookClusterAt(file, offset, cluster);
}

std::vector<long> ReadBookIndex(FILE* file) {
  std::vector<long> offsets(kBookClusters, 0);
  std::vector<unsigned char> bytes(kBookIndexBytes);
  // A short file gives an empty list, so ChangeEveryBookRecord then does nothing.
  if (fseek(file, 0, SEEK_SET) != 0 || fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    return {};
  for (int i = 0; i < kBookClusters; i++) {
    const int32_t offset = static_cast<int32_t>(ReadFileWord(bytes.data() + 4 * i));
    offsets[i] = offset > 0 ? offset : 0;
  }
  return offsets;
}

void RewriteBookCluster(FILE* file, const BookCluster& cluster) {
  // The size comes from read_count and not from records.size(), so records must still hold at
  // least that many entries, in their order on disk.
  if (!file || cluster.read_count <= 0) return;
  std::vector<unsigned char> bytes(static_cast<size_t>(cluster.read_count) * kBookRecordBytes);
  for (int i = 0; i < cluster.read_count; i++)
    EncodeBookRecord(cluster.records[i], bytes.data() + static_cast<size_t>(i) * kBookRecordBytes);
  // Adding 4 skips the count word, which stays as it was. The seek is also what C requires between
  // reading and writing the same stream.
  const int ok = fseek(file, cluster.offset + 4, SEEK_SET) == 0 &&
                 fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The write reaches the disk at the flush, which may fail as well.
  if (file == book_file) CheckLearningWrite(&book_file, ok, "book.bin");
  else if (!ok || fflush(file) != 0) PrintAndLog(4095, "ERROR!  write failed, disk probably full.\n");
}

// The pointer leads into cluster->records: a change made through it is what RewriteBookCluster
// writes, and it is lost once the cluster is read again.
BookRecord* FindBookKey(BookCluster* cluster, uint64_t key) {
  for (BookRecord& r : cluster->records)
    if (r.key == key) return &r;
  return nullptr;
}

BookRecord* FindBookRecord(SearchTree* tree, int ply, int side, Move move, BookCluster* cluster) {
  // The parent's key is taken before MakeMove changes it. The cluster must already be the one read
  // for this position; no file is touched here.
  const uint64_t parent = tree->pos.hash_key;
  MakeMove(tree, ply, move, side);
  const uint64_t key = BookKey(parent, tree->pos.hash_key, side);
  UnmakeMove(tree, ply, move, side);
  return FindBookKey(cluster, key);
}

int BookVersionAccepted(FILE* file) {
  const long length = FileLength(file);
  unsigned char word[4];
  if (length < 4 || fseek(file, length - 4, SEEK_SET) != 0 || fread(word, 1, 4, file) != 4)
    return 0;
  // The global book_version is set even when the book is then turned away.
  book_version = ReadFileWord(word);
  // The major version is the upper half: 17 << 16 | 14 gives 17 and passes. The signed shift makes
  // a word with its top bit set negative, so it is refused.
  return static_cast<int32_t>(book_version) >> 16 >= 17;
}

// Both handles may name the same stream, and closing it twice would be undefined, hence the
// comparison. A books_file that is not the selection book stays open and keeps its handle.
void CloseBookFiles() {
  FILE* closed[2] = {book_file, selection_book_file};
  if (closed[0]) fclose(closed[0]);
  if (closed[1] && closed[1] != closed[0]) fclose(closed[1]);
  // A selection book is also known as books_file or computer_book_file.
  for (FILE** alias : {&book_file, &books_file, &selection_book_file, &computer_book_file})
    if (*alias && (*alias == closed[0] || *alias == closed[1])) *alias = nullptr;
}
