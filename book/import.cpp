// Position learning (position.bin and position.lrn) and the "import" of
// learning files: book.lrn-format lines, position records and CAP scores
// from EPD lines.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "book/book.h"
#include "platform/platform.h"
#include "book/book_internal.h"
#include "console/console.h"

namespace {

// PositionLearnEntry, 16 bytes (words 0 and 1 of a table entry, then the key):
//   0                         4                        8        16
//   | draft << 17 | value+65536 | move | 0x18000000 (exact) | key |
//   key: hash_key with White to move, its complement with Black to move.
constexpr int kPositionEntryBytes = 16;
// Capacity of the ring: once this many entries are in use, each further write replaces the oldest
// one.
constexpr int kPositionEntries = 65536;
// An 8-byte head and the ring, 8 + 16 * 65536 bytes, make up a full file; the seeks in
// WritePositionEntry depend on this layout.
static_assert(8 + kPositionEntryBytes * kPositionEntries == 1048584);
// The draft is shifted left by 17 in a 32-bit word, which leaves it 15 bits.
constexpr int kMaxLearnedDraft = (1 << 15) - 1;
// With 65536 added, values from -32768 to 32768 become 32768 to 98304, which stay positive and
// below 1 << 17, so they cannot spill into the draft.
constexpr int kMaxLearnedValue = 32768;

// Must hold before LearnPosition is called, because WritePositionEntry packs the fields without
// masking them. A move below 1 << 21 also stays clear of the 0x18000000 flag bits that share its
// word.
int LearnedEntryFits(int value, Move move, int draft) {
  return value >= -kMaxLearnedValue && value <= kMaxLearnedValue && draft >= 0 &&
         draft <= kMaxLearnedDraft && move < (1u << 21);
}

// The head of position.bin: entries in use and the one written last. A head
// that cannot be right, or that names entries the file does not hold, is a
// new file's (0, -1).
void ReadPositionHead(int32_t* count, int32_t* last) {
  unsigned char head[8];
  *count = 0;
  *last = -1;
  long held = -1;
  if (fseek(position_file, 0, SEEK_END) == 0) held = (ftell(position_file) - 8) / kPositionEntryBytes;
  const int read = fseek(position_file, 0, SEEK_SET) == 0 && fread(head, 1, 8, position_file) == 8;
  const int32_t c = read ? static_cast<int32_t>(ReadFileWord(head)) : -1;
  const int32_t l = read ? static_cast<int32_t>(ReadFileWord(head + 4)) : -1;
  if (c < 0 || c > kPositionEntries || l < -1 || l >= kPositionEntries || (c == 0) != (l == -1) ||
      c > held || l >= held) {
    PrintAndLog(4095, "ERROR!  position.bin head is damaged, the file is taken as new\n");
    return;
  }
  *count = c;
  *last = l;
}

// Writes the next ring entry of position.bin.
void WritePositionEntry(uint64_t key, int value, Move move, int draft) {
  unsigned char head[8];
  int32_t count, last;
  ReadPositionHead(&count, &last);
  count = count < kPositionEntries ? count + 1 : kPositionEntries;
  last = (last + 1) % kPositionEntries;
  PutFileWord(head, static_cast<uint32_t>(count));
  PutFileWord(head + 4, static_cast<uint32_t>(last));
  unsigned char entry[kPositionEntryBytes];
  PutFileWord(entry, static_cast<uint32_t>(draft) << 17 | static_cast<uint32_t>(value + 65536));
  PutFileWord(entry + 4, move | 0x18000000u);
  PutFileWord(entry + 8, static_cast<uint32_t>(key));
  PutFileWord(entry + 12, static_cast<uint32_t>(key >> 32));
  // The entry first: a head is never left naming an entry that is not there.
  const int ok =
      fseek(position_file, 8L + static_cast<long>(kPositionEntryBytes) * last, SEEK_SET) == 0 &&
      fwrite(entry, 1, kPositionEntryBytes, position_file) == kPositionEntryBytes &&
      fflush(position_file) == 0 && fseek(position_file, 0, SEEK_SET) == 0 &&
      fwrite(head, 1, 8, position_file) == 8;
  CheckLearningWrite(&position_file, ok, "position.bin");
}

int PositionCount() {
  int32_t count, last;
  ReadPositionHead(&count, &last);
  return count;
}

// The board as position.lrn writes it: every rank followed by '/'.
std::string PositionText(const SearchTree* tree, int side) {
  // Ranks run from 8 down to 1 and files from a to h. Positive codes are White's pieces and give
  // capitals, negative ones give small letters, and a run of empty squares becomes one digit.
  std::string text;
  const int8_t* board = tree->pos.board;
  for (int r = 7; r >= 0; r--) {
    int empty_run = 0;
    for (int f = 0; f < 8; f++) {
      const int code = board[Square(f, r)];
      if (!code) {
        empty_run++;
        continue;
      }
      if (empty_run) text += static_cast<char>('0' + empty_run);
      empty_run = 0;
      const char letter = piece_letters[code > 0 ? code : -code];
      text += code > 0 ? letter : static_cast<char>(letter - 'A' + 'a');
    }
    // A run that reaches the h-file has no piece after it to write it out, so it is written here.
    if (empty_run) text += static_cast<char>('0' + empty_run);
    text += '/';
  }
  text += side ? " w " : " b ";
  const PlyState* ps = &tree->ply_state[0];
  // The test for a positive value comes first because a negative number such as -1 has these low
  // bits set as well. Bit 1 is the king's side and bit 2 the queen's side.
  if (ps->w_castle > 0 && (ps->w_castle & 1)) text += 'K';
  if (ps->w_castle > 0 && (ps->w_castle & 2)) text += 'Q';
  if (ps->b_castle > 0 && (ps->b_castle & 1)) text += 'k';
  if (ps->b_castle > 0 && (ps->b_castle & 2)) text += 'q';
  if (ps->enpassant) {
    text += ' ';
    text += static_cast<char>('a' + File(ps->enpassant));
    text += static_cast<char>('1' + Rank(ps->enpassant));
  }
  return text;
}

void AppendPositionRecord(const SearchTree* tree, int side, int value, Move move, int draft) {
  int ok = WriteLearningHead(position_learn_file);
  ok &= fprintf(position_learn_file, "setboard %s\n", PositionText(tree, side).c_str()) > 0;
  ok &= fprintf(position_learn_file, "{%d %u %d}\n", value, move, draft) > 0;
  CheckLearningWrite(&position_learn_file, ok, "position.lrn");
}

// Keeps both files in step: the ring entry is what the hash table is loaded from, the text record
// is what an import can read back. Complementing the key for Black gives the same board two
// different entries, one for each side to move.
void LearnPosition(SearchTree* tree, int side, int value, Move move, int draft) {
  const uint64_t key = side ? tree->pos.hash_key : ~tree->pos.hash_key;
  WritePositionEntry(key, value, move, draft);
  AppendPositionRecord(tree, side, value, move, draft);
}

// A line of at most size - 1 characters, its line feed dropped and a
// carriage return made a blank; the rest of a longer line is passed over.
int ReadTextLine(FILE* file, char* line, int size) {
  if (!fgets(line, size, file)) return 0;
  const size_t n = std::strlen(line);
  // A line feed at the end means the whole line fitted. Without one, the rest is read away so that
  // the next call starts on a new line; at the end of the file that loop stops at once.
  if (n && line[n - 1] == '\n') {
    line[n - 1] = 0;
  } else {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  for (char* p = line; *p; p++)
    if (*p == '\r') *p = ' ';
  return 1;
}

// The three tag lines of a learning record; names are cut to the tags' room.
// A record's tags are its own: none is left over from the record before.
void ReadRecordTags(FILE* file) {
  for (int i = 0; i < 3; i++) {
    char line[512];
    if (!ReadTextLine(file, line, sizeof(line))) return;
    if (i == 0) pgn_tags.white[0] = pgn_tags.black[0] = 0;
    char* open = std::strchr(line, '"');
    char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (!std::strchr(line, '[') || !close) continue;
    *close = 0;
    if (std::strstr(line, "White")) snprintf(pgn_tags.white, sizeof(pgn_tags.white), "%s", open + 1);
    else if (std::strstr(line, "Black"))
      snprintf(pgn_tags.black, sizeof(pgn_tags.black), "%s", open + 1);
  }
}

// The file to import, or nullptr after the message.
FILE* OpenImportFile(const char* name) {
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(name, "r", 0, &refusal);
  if (refusal.kind == kReadMissing) PrintAndLog(4095, "unable to open %s for input\n", name);
  else if (!file) PrintAndLog(4095, "%s %s, not read.\n", name, refusal.reason);
  return file;
}

}  // namespace

void RecordPositionLearning(int previous, SearchTree* tree, int side, int value) {
  if (!(learning & 2) || !position_file || !position_learn_file) return;
  // Learns only when the score has dropped by at least 33 from a previous value of -200 or better,
  // within the first ten moves out of book. With a previous value of 20, -13 is learned and -12 is
  // not.
  if (previous < -200 || previous < value + 33 || moves_out_of_book > 10) return;
  PrintAndLog(4095, "learning position, wtm=%d  value=%d\n", side, value);
  const Move move = tree->best_line[0].path_moves[1];
  // At 60 units a ply, the 15-bit draft holds depths up to 546 (32760); a deeper one is turned
  // away by the check below.
  const int draft = tree->best_line[0].path_depth * 60;
  if (!LearnedEntryFits(value, move, draft)) return;
  LearnPosition(tree, side, value, move, draft);
}

// Loads the hash table from position.bin in file order, which is no longer the order of age once
// the ring has wrapped. A damaged head gives a count of 0, and then nothing is loaded.
void InstallLearnedPositions() {
  if (!position_file) return;
  int32_t count, last;
  ReadPositionHead(&count, &last);
  // No more entries than the file holds.
  for (int32_t i = 0; i < count; i++) {
    unsigned char entry[kPositionEntryBytes];
    if (fread(entry, 1, kPositionEntryBytes, position_file) != kPositionEntryBytes) break;
    // The word with the move and flag is the upper half, the word with draft and value the lower.
    const uint64_t words = static_cast<uint64_t>(ReadFileWord(entry + 4)) << 32 | ReadFileWord(entry);
    const uint64_t key = static_cast<uint64_t>(ReadFileWord(entry + 12)) << 32 | ReadFileWord(entry + 8);
    HashStoreLearned(words, key);
  }
}

void ImportLearning(char** words, SearchTree* tree, int count) {
  display_options &= ~0x80;
  // The live files, by any name: importing one would append to what is read.
  if (!std::strcmp(words[0], "book.lrn") || !std::strcmp(words[0], "position.lrn") ||
      SameFileAsStream(words[0], book_learn_file) || SameFileAsStream(words[0], position_learn_file) ||
      SameFileAsStream(words[0], position_file)) {
    PrintAndLog(4095, "ERROR  you must not import either book.lrn or position.lrn\n");
    PrintAndLog(4095, "       if you really want to do this, first rename them to\n");
    PrintAndLog(4095, "       another filename and import those files.\n");
    return;
  }
  FILE* file = OpenImportFile(words[0]);
  if (!file) return;
  char first[128] = "";
  const int got = fscanf(file, "%127s", first);
  fclose(file);
  if (got != 1) return;
  if (!std::strcmp(first, "position")) ImportPositionLearning(tree, count, words);
  else if (std::strstr(first, "[White")) ImportBookLearning(words, tree, count);
  else ImportCAPScores(tree, count, words);
  // The game starts again from the start position, with the book.
  SetStartPosition(&tree->ply_state[0]);
  tree->ply_state[1] = tree->ply_state[0];
  move_number = 1;
  moves_out_of_book = 0;
}

void ImportBookLearning(char** words, SearchTree* tree, int count) {
  FILE* file = OpenImportFile(words[0]);
  if (!file) return;
  if (count > 1 && !std::strcmp(words[1], "clear")) {
    if (book_learn_file) fclose(book_learn_file);
    char name[kPathSize + 32];
    snprintf(name, sizeof(name), "%s/book.lrn", bookpath);
    book_learn_file = OpenLearningFileToWrite("book.lrn", "w");
    if (!book_learn_file) PrintAndLog(4095, "unable to open book learning file [%s].\n", name);
    ChangeEveryBookRecord(book_file, [](BookRecord* r) { r->learn = 0.0f; });
  }
  // Each record borrows the learning settings; the user's come back after.
  const int saved_learning = learning;
  const int saved_ratings[2] = {program_rating, opponent_rating};
  int games = 0, added = 0;
  for (;;) {
    if (games % 10 == 0) {
      printf(".");
      fflush(stdout);
    }
    if ((games + 1) % 600 == 0) printf(" (%d)\n", games + 1);
    SetStartPosition(&tree->ply_state[0]);
    move_number = 0;
    for (int i = 0; i < 100; i++) WriteGameSlot(i, "");
    ReadRecordTags(file);
    // The moves: the first token is White's.
    int side = 0, half_move = 0, legal = 1, c;
    for (;;) {
      c = fgetc(file);
      if (c == EOF) break;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
      if (c == '{') break;
      ungetc(c, file);
      char word[64];
      if (fscanf(file, "%63s", word) != 1) {
        c = EOF;
        break;
      }
      const char* text = word;
      if (std::strcmp(word, "0-0") && std::strcmp(word, "0-0-0"))
        text += std::strspn(word, "0123456789.");
      if (!std::strcmp(text, "exit")) {
        c = EOF;
        break;
      }
      const int castling = !std::strcmp(text, "0-0") || !std::strcmp(text, "0-0-0");
      // A move number ("1.") is no half-move: the side stays.
      if (!(castling || std::isalpha(static_cast<unsigned char>(text[0])))) continue;
      side = !side;
      if (side) move_number++;
      if (!legal) continue;
      // A token that is not a legal move (a "pass", for one) ends the line
      // that is learned: what follows it cannot be replayed.
      const Move move = ParseMoveText(0, tree, text, side, 1, 0);
      if (!move) {
        PrintAndLog(4095, "ERROR  %s is not a move in learned line %d, the line ends before it\n",
                    text, games + 1);
        legal = 0;
        continue;
      }
      WriteGameSlot(half_move++, FormatMoveSAN(move, tree, 0, side));
      moves_out_of_book = 0;
      MakeMoveRoot(tree, move, side);
    }
    if (c == EOF) break;
    int value = 0, depth = 0, rating_difference = 0;
    if (fscanf(file, "%d %d %d}", &value, &depth, &rating_difference) != 3) {
      PrintAndLog(4095, "ERROR  learned line %d has no value, the import ends\n", games + 1);
      break;
    }
    // The next record's three tag lines start on the next line.
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
    // Learned values are centipawns, or the lost-game marks.
    const int fits = value >= -99900 && value <= 99900;
    for (int i = 0; i < 10; i++) {
      book_learn_values[i] = value;
      book_learn_depths[i] = depth;
    }
    program_rating = rating_difference;
    opponent_rating = 0;
    learning |= 1 | 4;
    moves_out_of_book = 11;
    // Only what the book learned counts as added.
    if (half_move > 0 && fits) {
      if (value == 99900 || value == -99900) {
        added += LearnResult(tree, value < 0 ? 1 : 0);
      } else {
        if (!side) value = -value;
        added += LearnBook(1, tree, side, value, depth, 1);
      }
    }
    games++;
  }
  fclose(file);
  learning = saved_learning;
  program_rating = saved_ratings[0];
  opponent_rating = saved_ratings[1];
  PrintAndLog(4095, "\nadded %d learned book lines to book.bin\n", added);
  move_number = 1;
}

void ImportPositionLearning(SearchTree* tree, int count, char** words) {
  FILE* file = OpenImportFile(words[0]);
  if (!file) return;
  char line[512];
  ReadTextLine(file, line, sizeof(line));
  if (count > 1 && !std::strcmp(words[1], "clear")) {
    if (position_file) fclose(position_file);
    if (position_learn_file) fclose(position_learn_file);
    position_file = position_learn_file = nullptr;
    position_learn_file = OpenLearningFileToWrite("position.lrn", "w");
    if (!position_learn_file) {
      printf("unable to open position learning file [%s/position.lrn].\n", bookpath);
      fclose(file);
      return;
    }
    CheckLearningWrite(&position_learn_file, fprintf(position_learn_file, "position\n") > 0,
                       "position.lrn");
    position_file = OpenLearningFileToWrite("position.bin", "wb+");
    if (!position_file) {
      printf("unable to open position learning file [%s/position.bin].\n", bookpath);
      fclose(position_learn_file);
      position_learn_file = nullptr;
      fclose(file);
      return;
    }
    unsigned char head[8];
    PutFileWord(head, 0);
    PutFileWord(head + 4, static_cast<uint32_t>(-1));
    CheckLearningWrite(&position_file, fwrite(head, 1, 8, position_file) == 8, "position.bin");
  }
  if (!position_file || !position_learn_file) {
    PrintAndLog(4095, "position learning files are not open, nothing imported\n");
    fclose(file);
    return;
  }
  int added = 0;
  for (;;) {
    ReadRecordTags(file);
    if (!ReadTextLine(file, line, sizeof(line))) break;
    char* words_read[kMaxWords];
    char split_line[512];
    std::strcpy(split_line, line);
    static char storage[kMaxWords][kWordSize];
    for (int i = 0; i < kMaxWords; i++) words_read[i] = storage[i];
    const int n = SplitWords(split_line, " \t;\n", words_read);
    // A record without its position, or with one the reader refused, is read
    // past: its value belongs to no position we could name, least of all the
    // one left on the board.
    int has_position = n >= 1 && !std::strcmp(words_read[0], "setboard");
    if (!has_position)
      PrintAndLog(4095, "ERROR.  missing setboard command in file.\n");
    else
      has_position = ParseFEN(n - 1, words_read + 1, 0);
    if (!ReadTextLine(file, line, sizeof(line))) break;
    const int m = line[0] ? SplitWords(line + 1, " \t,;{}\n", words_read) : 0;
    if (!has_position || m < 3) continue;
    const long value = std::strtol(words_read[0], nullptr, 10);
    const long move = std::strtol(words_read[1], nullptr, 10);
    const long draft = std::strtol(words_read[2], nullptr, 10);
    if (move < 0 || !LearnedEntryFits(static_cast<int>(value), static_cast<Move>(move),
                                      static_cast<int>(draft)) ||
        value != static_cast<int>(value) || draft != static_cast<int>(draft))
      continue;
    LearnPosition(tree, wtm, static_cast<int>(value), static_cast<Move>(move),
                  static_cast<int>(draft));
    added++;
  }
  fclose(file);
  PrintAndLog(4095, "added %d new positions to position.bin\n", added);
  PrintAndLog(4095, "      %d total positions in position.bin\n", PositionCount());
  fflush(position_file);
  fflush(position_learn_file);
}

void ImportCAPScores(SearchTree* tree, int count, char** words) {
  FILE* file = OpenImportFile(words[0]);
  if (!file) return;
  if (count > 1 && !std::strcmp(words[1], "clear"))
    ChangeEveryBookRecord(book_file, [](BookRecord* r) { r->CAP = kNoCAP; });
  int lines = 0, updated = 0;
  char line[512];
  while (ReadTextLine(file, line, sizeof(line))) {
    lines++;
    if (lines % 1000 == 0) {
      printf(".");
      if (lines % 60000 == 0) printf(" (%d)\n", lines);
      fflush(stdout);
    }
    const char* ce = std::strstr(line, "ce ");
    if (!ce) {
      PrintAndLog(4095, "\nERROR  CAP input line with no ce field\n");
      PrintAndLog(4095, "line number %d\n", lines);
      continue;
    }
    const long ce_value = std::strtol(ce + 2, nullptr, 10);
    const char* pm = std::strstr(line, "pm");
    if (!pm) {
      PrintAndLog(4095, "\nERROR  CAP input line with no pm field\n");
      PrintAndLog(4095, "line number %d\n", lines);
      continue;
    }
    pm += 2;
    while (*pm == ' ') pm++;
    const char* semicolon = std::strchr(pm, ';');
    if (!semicolon) {
      PrintAndLog(4095, "\nERROR  CAP input line with partial pm field\n");
      PrintAndLog(4095, "line number %d\n", lines);
      continue;
    }
    char move_text[64];
    const size_t length = std::min<size_t>(semicolon - pm, sizeof(move_text) - 1);
    std::memcpy(move_text, pm, length);
    move_text[length] = 0;
    if (!move_text[0]) continue;
    char* acd = std::strstr(line, "acd ");
    if (!acd) {
      PrintAndLog(4095, "\nERROR  CAP input line with no acd field\n");
      PrintAndLog(4095, "line number %d\n", lines);
      continue;
    }
    *acd = 0;
    // A CAP score is stored as a 32-bit word; anything else is no score.
    if (ce_value < -32767 || ce_value > 32767) continue;
    static char storage[kMaxWords][kWordSize];
    char* fen_words[kMaxWords];
    for (int i = 0; i < kMaxWords; i++) fen_words[i] = storage[i];
    const int n = SplitWords(line, " \t;", fen_words);
    // Only the four position fields: the operations are no move counters. A
    // refused position would leave the score on the board's old one.
    if (!ParseFEN(n < 4 ? n : 4, fen_words, 0)) {
      PrintAndLog(4095, "\nERROR  CAP input line with a bad position\n");
      PrintAndLog(4095, "line number %d\n", lines);
      continue;
    }
    const Move move = ParseMoveText(0, tree, move_text, wtm, 1, 0);
    if (!move) {
      printf("\nERROR  bad move in CAP input file\n");
      printf("line number %d  pm=/%s/  wtm=%d\n", lines, move_text, wtm);
      PrintBoard(tree->pos, stdout);
      continue;
    }
    BookCluster cluster;
    if (!ReadBookCluster(book_file, tree->pos.hash_key, &cluster)) continue;
    BookRecord* r = FindBookRecord(tree, 0, wtm, move, &cluster);
    if (!r) continue;
    r->CAP = static_cast<int32_t>(ce_value);
    RewriteBookCluster(book_file, cluster);
    updated++;
  }
  fclose(file);
  PrintAndLog(4095, "updated   %d book CAP scores.\n", updated);
  PrintAndLog(4095, "processed %d book CAP scores.\n", lines);
}
