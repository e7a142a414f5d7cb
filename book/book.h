// Opening book and learning: book.bin (the main book, built from a game
// collection and the only file learning writes), books.bin and bookc.bin
// (selection books with play percentages), the move choice at the root, the
// builder, and book, result and position learning with their files.
//
// Every file is little-endian and read field by field. A book is trusted no
// further than its own length: a cluster that claims more records than the
// file holds has no book moves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/core.h"

// ---------------------------------------------------------------------------
// Book files.
//
//   offset 0        32,768 x int32 cluster offsets (-1 empty)
//   offset 131,072  clusters: int32 count n, then n records sorted by key
//   length - 4      int32 version word (major << 16 | minor)
//
// BookRecord, 20 bytes:
//   0       8      12     16     20
//   | key   | st|played | learn | CAP |
//   key: top 16 bits of the parent's hash key, low 48 bits of the child's
//   key XOR wtm_random[mover]; status in bits 24-31 of the second word,
//   played in bits 0-23; learn an IEEE float in pawns; CAP centipawns,
//   -65536 for none.
constexpr int kBookRecordBytes = 20;
constexpr int kBookClusters = 32768;
constexpr long kBookIndexBytes = 4L * kBookClusters;
constexpr int32_t kBookVersion = 17 << 16 | 14;
constexpr int32_t kNoCAP = -65536;
constexpr uint32_t kMaxPlayed = 0xFFFFFF;

struct BookRecord {
  uint64_t key;
  uint32_t status_played;
  float learn;
  int32_t CAP;
};
static_assert(sizeof(uint64_t) + 3 * sizeof(uint32_t) == kBookRecordBytes);

constexpr int BookStatus(const BookRecord& r) { return static_cast<int>(r.status_played >> 24); }
constexpr int BookPlayed(const BookRecord& r) { return static_cast<int>(r.status_played & kMaxPlayed); }

// Status bits.
enum BookFlag : int {
  kVeryBad = 0x01,
  kBad = 0x02,
  kEqual = 0x04,
  kGood = 0x08,
  kVeryGood = 0x10,
  kBlackWon = 0x20,
  kDrawn = 0x40,
  kWhiteWon = 0x80
};

// The records of one cluster as read, and where they came from.
struct BookCluster {
  long offset = 0;  // of the count word
  int read_count = 0;
  std::vector<BookRecord> records;
};

constexpr int BookClusterNumber(uint64_t hash_key) { return static_cast<int>(hash_key >> 49); }
uint64_t BookKey(uint64_t parent_key, uint64_t child_key, int mover);
void EncodeBookRecord(const BookRecord& r, unsigned char* bytes);
BookRecord DecodeBookRecord(const unsigned char* bytes);
// 1 when the position (hash_key) has a cluster; its records are then read.
// A negative count, or a cluster running past the end of the file, reads as
// no cluster.
int ReadBookCluster(FILE* file, uint64_t hash_key, BookCluster* cluster);
// Writes back exactly the records that were read, then flushes.
void RewriteBookCluster(FILE* file, const BookCluster& cluster);
// The record of the move in the tree's position at ply (made and unmade on
// the tree at ply), or nullptr.
BookRecord* FindBookRecord(SearchTree* tree, int ply, int side, Move move, BookCluster* cluster);
BookRecord* FindBookKey(BookCluster* cluster, uint64_t key);
// 1 when the book's last word carries major version 17 or later.
int BookVersionAccepted(FILE* file);
// Closes book.bin and the selection book and clears every handle that
// pointed at a closed file.
void CloseBookFiles();
// Opens file_name under bookpath ("rb" or "rb+"): only a regular file, and
// no FIFO is waited for. nullptr when it is missing (*missing set) or
// refused; a refusal is said (logged 1: also into the log; -1: not said).
FILE* OpenBookToRead(const char* file_name, const char* mode, int* missing, int logged);
// book.bin for the run: "rb+", else "rb" (then learning cannot write it);
// nullptr after the messages.
FILE* OpenMainBook(int logged);

// ---------------------------------------------------------------------------
// Move choice.
extern int book_random;
extern int book_trigger;
extern int book_accept_mask;
extern int book_reject_mask;
extern float book_weight_learn;
extern float book_weight_freq;
extern float book_weight_CAP;
extern float book_weight_eval;
extern int show_book;
// The four weights, one line each (mask 128).
void PrintBookWeights();

// Non-zero when a book move was chosen for the root position (its line is
// then in best_line[1]) or the restricted search has run; 0 when the book has
// nothing to offer.
int ChooseBookMove(SearchTree* tree, int wtm, int root_list_ready);
// The most played book move of side wtm in the tree's position, or 0.
Move FindBookPonderMove(SearchTree* tree, int wtm);

// ---------------------------------------------------------------------------
// Building and the book commands.
int ParseBookFlags(const char* text);
// The furthest offset at which the builder starts a cluster: the index
// holds signed 32-bit words. The tests lower it to meet the limit with a
// small book.
extern long book_cluster_offset_limit;
void RunBookCommand(char** words, int count, const char* output_name, SearchTree* tree);

// ---------------------------------------------------------------------------
// Learning.
extern int book_learn_values[10];
extern int book_learn_depths[10];

// After the game has left the book, the values of the program's first
// searches out of book adjust the learned value of the book moves that led
// there (force: learn now; final: value is already the learned value).
// 1 when it learned.
int LearnBook(int force, SearchTree* tree, int side, int value, int depth, int final);
// Marks the last book move with alternatives of the side that lost as bad;
// 1 when there was one.
int LearnResult(SearchTree* tree, int loser);
// value in pawns; the move is side's in the tree's position.
void UpdateBookLearn(SearchTree* tree, int side, Move move, float value);
// Remembers a position in which the score fell sharply soon after the book
// (previous and value from the program's side).
void RecordPositionLearning(int previous, SearchTree* tree, int wtm, int value);
// Puts the entries of position.bin into the transposition table.
void InstallLearnedPositions();
// "import": book.lrn-format, position-format or CAP (EPD) files.
void ImportLearning(char** words, SearchTree* tree, int count);
void ImportBookLearning(char** words, SearchTree* tree, int count);
void ImportPositionLearning(SearchTree* tree, int count, char** words);
void ImportCAPScores(SearchTree* tree, int count, char** words);

// ---------------------------------------------------------------------------
// Command handlers (keyword table of the console).
int HandleBook(SearchTree* tree);
int HandleBookWeights(SearchTree* tree);
int HandleShowBook(SearchTree* tree);
int HandleLearn(SearchTree* tree);
int HandleImport(SearchTree* tree);
int HandleStore(SearchTree* tree);
