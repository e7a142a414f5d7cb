// Shared within the book subsystem only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "book/book.h"

// Little-endian 32-bit words of the files.
inline uint32_t ReadFileWord(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline void PutFileWord(unsigned char* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

void BuildBook(char** words, int count, const char* output_name, SearchTree* tree);
// The White, Black and Date lines that open a learning record; 0 when a
// write failed.
int WriteLearningHead(FILE* file);
// Flushes a learning file after a record (ok: its writes went through); a
// failure is reported once per opened file, by its name.
void CheckLearningWrite(FILE* const* file, int ok, const char* name);
// Reads the cluster whose count word is at offset (checked against the
// file's length).
int ReadBookClusterAt(FILE* file, long offset, BookCluster* cluster);
// Calls change on every record of every cluster and rewrites the clusters.
template <typename Change>
void ChangeEveryBookRecord(FILE* file, Change change);
// Every cluster offset of the index (0 where a cluster is missing or bad).
std::vector<long> ReadBookIndex(FILE* file);

template <typename Change>
void ChangeEveryBookRecord(FILE* file, Change change) {
  if (!file) return;
  for (long offset : ReadBookIndex(file)) {
    BookCluster cluster;
    if (!offset || !ReadBookClusterAt(file, offset, &cluster)) continue;
    for (BookRecord& r : cluster.records) change(&r);
    RewriteBookCluster(file, cluster);
  }
}
