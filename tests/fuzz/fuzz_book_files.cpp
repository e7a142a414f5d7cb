// libFuzzer target: arbitrary bytes as the book and learning files. The first
// byte chooses the file: book.bin and books.bin for the move choice, the
// ponder move and a learning rewrite (with its top bit set, records of real
// root moves with the input's flags, counts, learned values and CAP words);
// position.bin for position learning; or a file for "import" (book.lrn,
// position or CAP lines). With bits 0x70 of the first byte set, the bytes
// are a game collection for "book create" (0x80: "books create"), which
// must leave the old book as it was or a whole new one, and nothing else.
// Every run must leave a position the engine can search from.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "frontend/frontend.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

void WriteScratch(const char* name, const uint8_t* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

uint32_t Word(const uint8_t* d) {
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
         static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
}

void WriteFuzzBook(const uint8_t* data, size_t size) {
  static unsigned char index[kBookIndexBytes];
  std::memset(index, 0xFF, sizeof(index));
  uint64_t keys[2] = {root_tree->pos.hash_key, 0};
  const Move e4 = MakeMoveWord(E2, E4, pawn);
  MakeMove(root_tree, 1, e4, 1);
  keys[1] = root_tree->pos.hash_key;
  UnmakeMove(root_tree, 1, e4, 1);
  for (int i = 0; i < 2 && size >= 4; i++, data += 4, size -= 4) {
    const uint32_t offset = Word(data);
    for (int b = 0; b < 4; b++)
      index[4 * BookClusterNumber(keys[i]) + b] = static_cast<unsigned char>(offset >> (8 * b));
  }
  FILE* f = fopen("book.bin", "wb");
  if (!f) abort();
  fwrite(index, 1, sizeof(index), f);
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

// A whole book with one cluster, the start position's, whose records carry
// the keys of real root moves: the status, played, learn and CAP words come
// from the input, 13 bytes a record (root move index, then the three words).
void WriteFuzzRecords(const uint8_t* data, size_t size) {
  static unsigned char index[kBookIndexBytes];
  std::memset(index, 0xFF, sizeof(index));
  Move moves[kMaxMovesPerPly];
  Move* end = GenerateCaptures(root_tree, 1, 1, moves);
  end = GenerateNonCaptures(root_tree, 1, 1, end);
  const int move_count = static_cast<int>(end - moves);
  std::vector<unsigned char> records;
  for (; size >= 13 && records.size() < 600u * kBookRecordBytes; data += 13, size -= 13) {
    BookRecord r;
    const Move m = moves[data[0] % move_count];
    const uint64_t parent = root_tree->pos.hash_key;
    MakeMove(root_tree, 1, m, 1);
    r.key = BookKey(parent, root_tree->pos.hash_key, 1);
    UnmakeMove(root_tree, 1, m, 1);
    r.status_played = Word(data + 1);
    const uint32_t learn_bits = Word(data + 5);
    std::memcpy(&r.learn, &learn_bits, 4);
    r.CAP = static_cast<int32_t>(Word(data + 9));
    records.resize(records.size() + kBookRecordBytes);
    EncodeBookRecord(r, records.data() + records.size() - kBookRecordBytes);
  }
  const uint32_t offset = kBookIndexBytes;
  for (int b = 0; b < 4; b++)
    index[4 * BookClusterNumber(root_tree->pos.hash_key) + b] =
        static_cast<unsigned char>(offset >> (8 * b));
  unsigned char count[4];
  const uint32_t n = static_cast<uint32_t>(records.size() / kBookRecordBytes);
  for (int b = 0; b < 4; b++) count[b] = static_cast<unsigned char>(n >> (8 * b));
  FILE* f = fopen("book.bin", "wb");
  if (!f) abort();
  fwrite(index, 1, sizeof(index), f);
  fwrite(count, 1, 4, f);
  if (!records.empty()) fwrite(records.data(), 1, records.size(), f);
  fclose(f);
}

std::string ReadScratch(const char* name) {
  std::string bytes;
  FILE* f = fopen(name, "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

// A whole book: its version last, every cluster inside the file.
bool IsWholeBook(const std::string& b) {
  if (b.size() < static_cast<size_t>(kBookIndexBytes) + 4 ||
      Word(reinterpret_cast<const uint8_t*>(b.data()) + b.size() - 4) != kBookVersion)
    return false;
  for (int i = 0; i < kBookClusters; i++) {
    const uint32_t offset = Word(reinterpret_cast<const uint8_t*>(b.data()) + 4 * i);
    if (offset == 0xFFFFFFFFu) continue;
    if (offset < kBookIndexBytes || offset + 4 > b.size() - 4) return false;
    const uint32_t n = Word(reinterpret_cast<const uint8_t*>(b.data()) + offset);
    if (n == 0 || (b.size() - 8 - offset) / kBookRecordBytes < n) return false;
  }
  return true;
}

std::string old_book;

void BuildFromInput(const uint8_t* data, size_t size, int selection, int maxply) {
  const char* const name = selection ? "books.bin" : "book.bin";
  WriteScratch(name, reinterpret_cast<const uint8_t*>(old_book.data()), old_book.size());
  WriteScratch("games.pgn", data, size);
  book_file = fopen("book.bin", "rb+");
  snprintf(input_line, kInputLineSize, "%s create games.pgn %d", selection ? "books" : "book", maxply);
  ExecuteCommand(root_tree);
  CloseBookFiles();
  const std::string now = ReadScratch(name);
  if (now != old_book && !IsWholeBook(now)) __builtin_trap();
  // Nothing of the build is left: no run file, no temporary book.
  if (FILE* run = fopen("sort.1", "rb")) {
    fclose(run);
    __builtin_trap();
  }
  char temporary[64];
  snprintf(temporary, sizeof(temporary), "%s.%ld.0.tmp", name, static_cast<long>(getpid()));
  if (FILE* left = fopen(temporary, "rb")) {
    fclose(left);
    __builtin_trap();
  }
}

void CheckPosition() {
  Position* pos = &root_tree->pos;
  PlyState* ps = &root_tree->ply_state[0];
  if (pos->board[pos->white_king] != king || pos->board[pos->black_king] != -king)
    __builtin_trap();
  if (pos->hash_key != ComputeHashKey(pos, ps)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpFuzzedConsole();
  AllocateHashTables(10, 10);
  history_file = tmpfile();
  // The book that every build replaces, or must leave as it was.
  const char pgn[] = "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n";
  WriteScratch("games.pgn", reinterpret_cast<const uint8_t*>(pgn), sizeof(pgn) - 1);
  snprintf(input_line, kInputLineSize, "book create games.pgn 60");
  ExecuteCommand(root_tree);
  CloseBookFiles();
  old_book = ReadScratch("book.bin");
  if (!IsWholeBook(old_book)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 0x70) == 0x70) {
    BuildFromInput(data + 1, size - 1, data[0] & 0x80, data[0] & 0x1F);
    CheckPosition();
    return 0;
  }
  const int mode = data[0] % 3;
  data++;
  size--;
  SetStartPosition(&root_tree->ply_state[0]);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  wtm = 1;
  moves_out_of_book = 0;
  learning = 7;
  if (mode == 0) {
    // The index is mostly empty: two words of the input give the offsets
    // of the start position's cluster and of the cluster after 1. e4, the
    // rest is the file after the index.
    // A first byte with its top bit set: records with the keys of real moves.
    if (data[-1] & 0x80) WriteFuzzRecords(data, size);
    else WriteFuzzBook(data, size);
    book_file = fopen("book.bin", "rb+");
    selection_book_file = books_file = fopen("book.bin", "rb");
    PrepareEvaluation(root_tree, 1);
    if (ChooseBookMove(root_tree, 1, 0)) {
      const Move m = root_tree->best_line[1].path_moves[1];
      if (!IsLegalMove(root_tree, 1, 1, m)) __builtin_trap();
    }
    FindBookPonderMove(root_tree, 1);
    Move list[kMaxMovesPerPly];
    Move* end = GenerateCaptures(root_tree, 1, 1, list);
    end = GenerateNonCaptures(root_tree, 1, 1, end);
    if (end > list) UpdateBookLearn(root_tree, 1, list[0], -1.0f);
    CloseBookFiles();
  } else if (mode == 1) {
    WriteScratch("position.bin", data, size);
    position_file = fopen("position.bin", "rb+");
    position_learn_file = fopen("position.lrn", "w");
    root_tree->best_line[0].path_moves[1] = 0;
    root_tree->best_line[0].path_depth = static_cast<uint8_t>(size);
    RecordPositionLearning(100, root_tree, 1, 0);
    fclose(position_file);
    fclose(position_learn_file);
    position_file = position_learn_file = nullptr;
  } else {
    WriteScratch("input.lrn", data, size);
    book_file = fopen("book.bin", "rb+");
    position_file = fopen("position.bin", "rb+");
    position_learn_file = fopen("position.lrn", "w");
    book_learn_file = fopen("book.lrn", "w");
    char name[] = "input.lrn";
    char* words[1] = {name};
    ImportLearning(words, root_tree, 1);
    CloseBookFiles();
    for (FILE** f : {&position_file, &position_learn_file, &book_learn_file}) {
      if (*f) fclose(*f);
      *f = nullptr;
    }
  }
  CheckPosition();
  return 0;
}
