// Building a book from a PGN collection: an external sort. Every move becomes
// a 10-byte sort record; runs of up to 4,000,000 are sorted in memory and
// written to sort.N files, the runs are merged, equal keys combined, and the
// groups that pass the filters written as the book's clusters.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/book.h"
#include "book/book_internal.h"
#include "console/console.h"
#include "platform/platform.h"

long book_cluster_offset_limit = INT32_MAX;

namespace {

// BookSortRecord, 10 bytes (also the record of the run files):
//   0    8      9      10
//   | key | status | play |
//   status: annotation bits | one result bit; play: bit 7 White moved,
//   bits 0-6 the "{play N}" value.
struct __attribute__((packed)) BookSortRecord {
  uint64_t key;
  uint8_t status;
  uint8_t play;
};
constexpr int kSortRecordBytes = 10;
// Without the packed attribute, alignment of the 8-byte key would normally pad the record to 16
// bytes. At 4,000,000 records that is 64 MB for the sort buffer instead of 40 MB.
static_assert(sizeof(BookSortRecord) == kSortRecordBytes);
constexpr int kRunRecords = 4000000;
constexpr int kMergeBuffer = 1000;

// Bytes are placed by shifting, lowest first, so the run files do not depend on the byte order of
// the host. DecodeSortRecord must mirror this layout.
void EncodeSortRecord(const BookSortRecord& r, unsigned char* b) {
  for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(r.key >> (8 * i));
  b[8] = r.status;
  b[9] = r.play;
}

BookSortRecord DecodeSortRecord(const unsigned char* b) {
  BookSortRecord r;
  uint64_t key = 0;
  for (int i = 7; i >= 0; i--) key = key << 8 | b[i];
  r.key = key;
  r.status = b[8];
  r.play = b[9];
  return r;
}

// Runs are numbered from 1 and the names are relative to the working directory. Writing, merging
// and removal all build the name here, so they agree on it.
void RunFileName(int n, char* name, size_t size) { snprintf(name, size, "sort.%d", n); }

// 0 when the run file cannot be created or written.
int WriteSortRun(BookSortRecord* records, int count, int n) {
  std::sort(records, records + count,
            [](const BookSortRecord& a, const BookSortRecord& b) { return a.key < b.key; });
  char name[32];
  RunFileName(n, name, sizeof(name));
  FILE* out = fopen(name, "wb+");
  if (!out) {
    printf("ERROR.  unable to open sort output file\n");
    return 0;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(kSortRecordBytes) * 65536);
  int ok = 1;
  for (int at = 0; ok && at < count;) {
    const int chunk = std::min(count - at, 65536);
    for (int i = 0; i < chunk; i++)
      EncodeSortRecord(records[at + i], bytes.data() + static_cast<size_t>(i) * kSortRecordBytes);
    ok = fwrite(bytes.data(), kSortRecordBytes, chunk, out) == static_cast<size_t>(chunk);
    at += chunk;
  }
  // A run with moves missing would leave them out of the book.
  if (fclose(out) != 0) ok = 0;
  if (!ok) {
    printf("ERROR!  write failed, disk probably full.\n");
    // The build stops; a run cut short would only take up the full disk.
    remove(name);
  }
  return ok;
}

// The runs being merged: each keeps a window of its records.
struct MergeRun {
  FILE* file = nullptr;
  // window[next] is the smallest unread record of the run, since each run file is sorted. A window
  // with next at its end means that the run is used up.
  std::vector<BookSortRecord> window;
  size_t next = 0;
};

// A short read simply gives a smaller window, and a read of nothing gives an empty one, which
// marks the end of the run for the merge.
int RefillRun(MergeRun* run) {
  unsigned char bytes[kSortRecordBytes * kMergeBuffer];
  const size_t got = run->file ? fread(bytes, kSortRecordBytes, kMergeBuffer, run->file) : 0;
  run->window.resize(got);
  for (size_t i = 0; i < got; i++) run->window[i] = DecodeSortRecord(bytes + i * kSortRecordBytes);
  run->next = 0;
  return got > 0;
}

// Merge state kept between calls of ReadNextMergedRecord. It is filled by the initialising call
// and emptied once the last record has been handed out.
std::vector<MergeRun> merge_runs;

void EndMerge() {
  for (MergeRun& run : merge_runs)
    if (run.file) fclose(run.file);
  merge_runs.clear();
}

// The book being built, for the fatal exits to remove.
Replacement* building = nullptr;

[[noreturn]] void AbortBuild() {
  if (building) AbandonReplacement(building);
  exit(1);
}

// The next record in key order over all runs (the lowest run first on equal
// keys); key 0 once every run is used up.
BookSortRecord ReadNextMergedRecord(int initialise, int run_count) {
  if (initialise) {
    merge_runs.assign(run_count, MergeRun());
    for (int i = 0; i < run_count; i++) {
      char name[32];
      RunFileName(i + 1, name, sizeof(name));
      merge_runs[i].file = fopen(name, "rb");
      if (!merge_runs[i].file) {
        printf("unable to open sort.%d file, may be too many files open.\n", i + 1);
        AbortBuild();
      }
      RefillRun(&merge_runs[i]);
    }
  }
  int best = -1;
  for (int i = 0; i < static_cast<int>(merge_runs.size()); i++) {
    MergeRun& run = merge_runs[i];
    if (run.next >= run.window.size()) continue;
    if (best < 0 || run.window[run.next].key < merge_runs[best].window[merge_runs[best].next].key)
      best = i;
  }
  if (best < 0) {
    EndMerge();
    return BookSortRecord{0, 0, 0};
  }
  MergeRun& run = merge_runs[best];
  const BookSortRecord r = run.window[run.next++];
  if (run.next >= run.window.size()) RefillRun(&run);
  return r;
}

// 0 when the write failed.
int WriteBookWord(FILE* file, int32_t value) {
  unsigned char b[4];
  PutFileWord(b, static_cast<uint32_t>(value));
  return fwrite(b, 1, 4, file) == 4;
}

// Matches tokens that carry no move, such as "12.", "1-0" or "1/2-1/2". Empty text does not match.
int OnlyNumberCharacters(const char* text) {
  return text[0] && std::strspn(text, "0123456789/-.*") == std::strlen(text);
}

struct BuildCounts {
  int moves = 0, games = 0, errors = 0;
  // The units differ: discarded_maxply counts single tokens past the depth limit, while the other
  // two count whole groups of equal keys.
  int discarded_maxply = 0, discarded_minplay = 0, discarded_winlose = 0;
  int unique = 0, deepest = 0, longest_cluster = 0;
};

// One group of equal keys, combined.
struct Group {
  BookSortRecord first{};
  uint32_t status_played = 0;
  // size counts occurrences of the move. wins and losses are seen from the side that moved; draws
  // and unknown results add to size only.
  int size = 0, wins = 0, losses = 0;
};

void AddToGroup(Group* g, const BookSortRecord& r, int selection) {
  if (g->size == 0) g->first = r;
  g->size++;
  g->status_played |= static_cast<uint32_t>(r.status) << 24;
  // The largest percentage a move was given: OR-ed, 30 and 50 would be 62.
  if (selection)
    g->status_played = (g->status_played & ~kMaxPlayed) |
                       std::max<uint32_t>(g->status_played & kMaxPlayed, r.play & 0x7Fu);
  const int white_moved = (r.play & 0x80) != 0;
  if (r.status & kWhiteWon) (white_moved ? g->wins : g->losses)++;
  if (r.status & kBlackWon) (white_moved ? g->losses : g->wins)++;
}

// Reads the collection into run files; returns the number of runs, or minus
// the number of the run that could not be written (the build stops: the
// merge would miss its moves).
int ReadCollection(FILE* input, SearchTree* tree, int maxply, int selection, BuildCounts* c,
                   std::vector<BookSortRecord>* buffer) {
  int runs = 0, result = 3, side = 1, number = 1, ply = 0;
  int seen_tag = 0, in_game = 0, skipping = 0, set_up = 0, refused_set_up = 0, site_seen = 0;
  char progress = '.';
  ReadPGNToken(nullptr, 0);
  // An accepted FEN tag stores its position here (see below).
  initial_position_text[0] = 0;
  for (;;) {
    const int token = ReadPGNToken(input, 0);
    if (token < 0) {
      if (!seen_tag || skipping) printf("end-of-file reached\n");
      break;
    }
    if (token == 1) {
      // The first tag after moves begins the next game's tags.
      if (in_game || skipping) set_up = refused_set_up = site_seen = 0;
      seen_tag = 1;
      in_game = 0;
      skipping = 0;
      if (std::strstr(input_line, "Site")) {
        c->games++;
        result = 3;
        // A FEN tag before the Site tag is this game's; a second Site tag
        // starts a game after one that had no moves.
        if (site_seen) set_up = refused_set_up = 0;
        site_seen = 1;
        initial_position_text[0] = 0;
      } else if (std::strstr(input_line, "esult")) {
        if (std::strstr(input_line, "1-0")) result = 2;
        else if (std::strstr(input_line, "0-1")) result = 1;
        else if (std::strstr(input_line, "1/2-1/2")) result = 0;
        else if (std::strstr(input_line, "*")) result = 3;
      } else if (std::strstr(input_line, "[FEN ") || std::strstr(input_line, "[FEN\t")) {
        // The reader has set up the position of an accepted tag, which
        // stores it as the game's initial position; a refused tag leaves the
        // board of the game before, and its game cannot be booked at all.
        set_up = initial_position_text[0] != 0;
        refused_set_up = !set_up;
        initial_position_text[0] = 0;
        if (refused_set_up) {
          c->errors++;
          printf("ERROR!  FEN tag refused (line %d), the game is skipped\n", ReadPGNToken(input, -2));
        }
      }
      continue;
    }
    if (token != 0 || !seen_tag || skipping) continue;
    if (!std::strcmp(input_line, "end")) break;
    if (!in_game) {
      in_game = 1;
      if (refused_set_up) {
        refused_set_up = 0;
        skipping = 1;
        continue;
      }
      if (set_up) {
        side = wtm;
      } else {
        initial_position_text[0] = 0;
        SetStandardStartPosition(&tree->ply_state[0]);
        side = 1;
      }
      set_up = 0;
      tree->ply_state[2] = tree->ply_state[0];
      number = 1;
      ply = 0;
    }
    char text[kInputLineSize];
    std::strcpy(text, input_line);
    int flags = 0;
    char* mark = std::strpbrk(text, "?!");
    if (mark) {
      flags = ParseBookFlags(mark);
      *mark = 0;
    }
    if (std::strpbrk(text, "$*")) continue;
    const int move = ply < maxply ? ParsePGNMove(text, tree, 2, side) : 0;
    if (move > 0) {
      c->moves++;
      ply++;
      c->deepest = std::max(c->deepest, ply);
      const uint64_t parent = tree->pos.hash_key;
      MakeMove(tree, 2, static_cast<Move>(move), side);
      tree->ply_state[2] = tree->ply_state[3];
      static const uint8_t kResultBit[4] = {kDrawn, kBlackWon, kWhiteWon, 0};
      const int play = std::clamp(play_percent, 0, 100);
      if (selection && play != play_percent)
        printf("ERROR!  {play %d} (line %d) is not a percentage, %d is used\n", play_percent,
               ReadPGNToken(input, -2), play);
      BookSortRecord r;
      r.key = BookKey(parent, tree->pos.hash_key, side);
      r.status = static_cast<uint8_t>(flags | kResultBit[result]);
      r.play = static_cast<uint8_t>((side ? 0x80 : 0) | play);
      buffer->push_back(r);
      if (buffer->size() == static_cast<size_t>(kRunRecords)) {
        if (!WriteSortRun(buffer->data(), kRunRecords, ++runs)) return -runs;
        buffer->clear();
        progress = 'S';
      }
      if (c->moves % 10000 == 0) {
        printf("%c", progress);
        progress = '.';
        if (c->moves % 600000 == 0) printf(" (%d)\n", c->moves);
        fflush(stdout);
      }
      side = !side;
      if (side) number++;
      continue;
    }
    if (OnlyNumberCharacters(text)) continue;
    if (ply >= maxply) {
      c->discarded_maxply++;
      continue;
    }
    c->errors++;
    printf("ERROR!  move %d: %s is illegal (line %d)\n", number, input_line,
           ReadPGNToken(input, -2));
    PrintBoard(tree->pos, stdout);
    skipping = 1;
  }
  if (!buffer->empty() && !WriteSortRun(buffer->data(), static_cast<int>(buffer->size()), ++runs))
    return -runs;
  return runs;
}

void RemoveRuns(int runs) {
  for (int i = 1; i <= runs; i++) {
    char name[32];
    RunFileName(i, name, sizeof(name));
    remove(name);
  }
}

// Step 8 and 9: the merge into clusters, the index and the version word.
// 0 after a message when the book cannot be written whole.
int MergeRuns(FILE* out, int runs, int minplay, double win_lose, int selection, BuildCounts* c) {
  std::vector<int32_t> index(kBookClusters, -1);
  int ok = fseek(out, kBookIndexBytes, SEEK_SET) == 0;
  long cluster_start = kBookIndexBytes;
  int cluster = -1, cluster_count = 0, merged = 0;
  const auto close_cluster = [&]() {
    if (cluster < 0) return;
    const long end = ftell(out);
    ok = ok && fseek(out, cluster_start, SEEK_SET) == 0 && WriteBookWord(out, cluster_count) &&
         fseek(out, end, SEEK_SET) == 0;
  };
  Group g;
  BookSortRecord r = ReadNextMergedRecord(1, runs);
  while (ok) {
    if (r.key) {
      if (++merged % 10000 == 0) {
        printf(".");
        if (merged % 600000 == 0) printf(" (%d)\n", merged);
        fflush(stdout);
      }
    }
    if (g.size && (r.key == 0 || r.key != g.first.key)) {
      const int kept = g.size >= minplay && g.wins >= g.losses * win_lose;
      if (!kept) {
        (g.size < minplay ? c->discarded_minplay : c->discarded_winlose)++;
      } else {
        const int number = BookClusterNumber(g.first.key);
        if (number != cluster) {
          close_cluster();
          cluster_start = ftell(out);
          // The index holds signed 32-bit offsets: one further would wrap
          // and its cluster, with every one after it, would read as empty.
          if (ok && cluster_start > book_cluster_offset_limit) {
            PrintAndLog(4095,
                        "\nERROR!  book too large: %d unique positions fill %ld bytes, more than "
                        "its index can address (%ld);\n        the build stopped at cluster %d "
                        "of %d.  lower maxply, raise minplay or build\n        from a smaller "
                        "collection.\n",
                        c->unique, cluster_start, book_cluster_offset_limit, number, kBookClusters);
            EndMerge();
            return 0;
          }
          cluster = number;
          index[number] = static_cast<int32_t>(cluster_start);
          ok = ok && WriteBookWord(out, 0);
          cluster_count = 0;
        }
        BookRecord record{g.first.key, g.status_played, 0.0f, kNoCAP};
        if (!selection) {
          const uint32_t played = std::min<uint32_t>(g.size, kMaxPlayed);
          record.status_played = (g.status_played & 0xFF000000u) | played;
        }
        unsigned char bytes[kBookRecordBytes];
        EncodeBookRecord(record, bytes);
        ok = ok && fwrite(bytes, 1, kBookRecordBytes, out) == kBookRecordBytes;
        c->unique++;
        cluster_count++;
        c->longest_cluster = std::max(c->longest_cluster, cluster_count);
      }
      g = Group();
    }
    if (r.key == 0) break;
    AddToGroup(&g, r, selection);
    r = ReadNextMergedRecord(0, runs);
  }
  close_cluster();
  const long end = ftell(out);
  ok = ok && fseek(out, 0, SEEK_SET) == 0;
  for (int32_t offset : index) ok = ok && WriteBookWord(out, offset);
  ok = ok && fseek(out, end, SEEK_SET) == 0 && WriteBookWord(out, kBookVersion) && fflush(out) == 0;
  if (!ok) {
    EndMerge();
    PrintAndLog(4095, "ERROR!  write failed, disk probably full.\n");
  }
  return ok;
}

}  // namespace

int ParseBookFlags(const char* text) {
  int flags = 0;
  for (const char* p = text; *p; p++) {
    if (p[0] == '?') {
      if (p[1] == '?') {
        flags |= kVeryBad;
        p++;
      } else {
        flags |= kBad;
      }
    } else if (p[0] == '=') {
      flags |= kEqual;
    } else if (p[0] == '!') {
      if (p[1] == '!') {
        flags |= kVeryGood;
        p++;
      } else {
        flags |= kGood;
      }
    }
  }
  return flags;
}

namespace {

// 1 for a whole decimal number from 0 to INT_MAX, 0 for anything else.
int ReadCount(const char* word, int* value) {
  char* end;
  errno = 0;
  const long n = std::strtol(word, &end, 10);
  if (end == word || *end || errno || n < 0 || n > INT_MAX) return 0;
  *value = static_cast<int>(n);
  return 1;
}

// The win/lose percentage, kept as a fraction.
int ReadPercent(const char* word, double* value) {
  char* end;
  const double p = std::strtod(word, &end);
  if (end == word || *end || !(p >= 0 && p <= 1e9)) return 0;
  *value = p * 0.01;
  return 1;
}

// The build has written the book: it takes the place of the file it
// replaced, and of book.bin in the program; the handles that read the
// replaced file read the new one.
void InstallBuiltBook(Replacement* r) {
  FILE** const readers[] = {&books_file, &selection_book_file, &computer_book_file};
  std::vector<FILE*> stale;
  for (FILE** reader : readers)
    if (*reader && *reader != book_file && SameFileAsStream(r->target, *reader) &&
        std::find(stale.begin(), stale.end(), *reader) == stale.end())
      stale.push_back(*reader);
  if (!CommitReplacement(r)) {
    PrintAndLog(4095, "ERROR!  write failed, disk probably full.\n");
    return;
  }
  if (book_file) {
    for (FILE** reader : readers)
      if (*reader == book_file) *reader = nullptr;
    fclose(book_file);
  }
  book_file = r->stream;
  for (FILE* old : stale) {
    FILE* const fresh = OpenFileToRead(r->target, "rb", kReadAllowOwn, nullptr);
    for (FILE** reader : readers)
      if (*reader == old) *reader = fresh;
    fclose(old);
  }
}

}  // namespace

void BuildBook(char** words, int count, const char* output_name, SearchTree* tree) {
  int maxply = 0, minplay = 0;
  double win_lose = 0.0;
  if (!ReadCount(words[2], &maxply) || (count > 3 && !ReadCount(words[3], &minplay)) ||
      (count > 4 && !ReadPercent(words[4], &win_lose))) {
    PrintAndLog(4095, "usage:  book|books create filename ");
    PrintAndLog(4095, "maxply [minplay] [win/lose %%]\n");
    return;
  }
  const int selection = !std::strstr(output_name, "book.bin");
  // Reading the book as its own collection is refused by name as well: the
  // file may not be open yet.
  if (SameFileByName(words[1], output_name)) {
    printf("ERROR  %s is the book being built, not a game collection.\n", words[1]);
    return;
  }
  ReadRefusal refusal;
  FILE* input = OpenFileToRead(words[1], "r", 0, &refusal);
  if (!input) {
    if (refusal.kind == kReadMissing) printf("file %s does not exist.\n", words[1]);
    else printf("%s %s, not read.\n", words[1], refusal.reason);
    return;
  }
  // The book is built beside the old one, which stays until it is done.
  Replacement out;
  if (!BeginReplacement(output_name, &out)) {
    printf("unable to create book file [%s].\n", output_name);
    fclose(input);
    return;
  }
  building = &out;
  std::vector<BookSortRecord> buffer;
  try {
    // Room for a whole run; the pages are touched only as it fills.
    buffer.reserve(kRunRecords);
  } catch (...) {
    printf("Unable to malloc() sort buffer, aborting\n");
    AbortBuild();
  }
  const int cpu_start = ReadClock(0), wall_start = ReadClock(1);
  printf("parsing pgn move file (10000 moves/dot)\n");
  fflush(stdout);
  BuildCounts c;
  const int runs = ReadCollection(input, tree, maxply, selection, &c, &buffer);
  fclose(input);
  std::vector<BookSortRecord>().swap(buffer);
  printf("S  <done>\n");
  int built = 0;
  if (runs < 0) {
    RemoveRuns(-runs - 1);
  } else if (c.moves == 0) {
    printf("ERROR - empty input PGN file\n");
  } else {
    printf("merging sorted files (%d) (10K/dot)\n", runs);
    fflush(stdout);
    built = MergeRuns(out.stream, runs, minplay, win_lose, selection, &c);
    RemoveRuns(runs);
  }
  if (built) {
    InstallBuiltBook(&out);
    built = out.stream != nullptr;
  }
  building = nullptr;
  if (!built) {
    AbandonReplacement(&out);
    PrintAndLog(4095, "ERROR!  book not built, %s is unchanged.\n", output_name);
  } else {
    PrintAndLog(4095, "\n\nparsed %d moves (%d games).\n", c.moves, c.games);
    PrintAndLog(4095, "found %d errors during parsing.\n", c.errors);
    PrintAndLog(4095, "discarded %d moves (maxply=%d).\n", c.discarded_maxply, maxply);
    PrintAndLog(4095, "discarded %d moves (minplayed=%d).\n", c.discarded_minplay, minplay);
    PrintAndLog(4095, "discarded %d moves (win/lose=%.1f%%).\n", c.discarded_winlose,
                win_lose * 100);
    PrintAndLog(4095, "book contains %d unique positions.\n", c.unique);
    PrintAndLog(4095, "deepest book line was %d plies.\n", c.deepest);
    PrintAndLog(4095, "longest cluster of moves was %d.\n", c.longest_cluster);
    PrintAndLog(4095, "time used:  %s cpu  ", FormatTime(ReadClock(0) - cpu_start));
    PrintAndLog(4095, "  %s elapsed.\n", FormatTime(ReadClock(1) - wall_start));
  }
  fflush(stdout);
  initial_position_text[0] = 0;
  SetStandardStartPosition(&tree->ply_state[0]);
}
