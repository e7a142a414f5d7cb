// The move record game.NNN: one 10-byte slot per half-move, "%9s\n" with the
// move in SAN or "pass".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console/console.h"
#include "platform/platform.h"

// Keeps a game's moves in fixed 10-byte slots, so that any half-move is reached by a seek to ten
// times its index. Passing reads the slot before the current one to choose between recording a
// pass and stepping back over one. The remaining helpers name the numbered files, find a free
// number, and store or load the start position text, which stays empty when there is none.
FILE* history_file = nullptr;

void WriteGameSlot(int index, const char* text) {
  if (!history_file || index < 0) return;
  // A failed write (a full disk) is reported once per game file; the game
  // goes on without it.
  static const FILE* reported = nullptr;
  // The seek must come first: C requires repositioning when a stream switches between reading and
  // writing. %9s pads but doesn't cut, so text over nine characters also fails the count of 10.
  const int ok = fseek(history_file, 10L * index, SEEK_SET) == 0 &&
                 fprintf(history_file, "%9s\n", text) == 10 && fflush(history_file) == 0;
  if (!ok && reported != history_file) {
    reported = history_file;
    PrintAndLog(4095, "ERROR!  unable to write the game file, moves are not recorded.\n");
  }
  if (!ok) clearerr(history_file);
}

// Returns 1 with the unpadded word, or 0 with word empty for a short read, a blank slot or a word
// that doesn't fit with its terminator.
int ReadGameSlot(int index, char* word, int size) {
  word[0] = 0;
  if (!history_file || index < 0) return 0;
  char slot[11];
  fseek(history_file, 10L * index, SEEK_SET);
  if (fread(slot, 1, 10, history_file) != 10) return 0;
  slot[10] = 0;
  const char* p = slot + std::strspn(slot, " ");
  const size_t length = std::strcspn(p, " \n");
  if (length == 0 || static_cast<int>(length) >= size) return 0;
  std::memcpy(word, p, length);
  word[length] = 0;
  return 1;
}

void RecordPass() {
  // Move 5 with White to move gives slot 8, with Black slot 9. If slot 7 holds "pass", passing at
  // slot 8 returns to move 4, Black to move.
  const int current = 2 * move_number - wtm - 1;
  int take_back = 0;
  if (current > 0) {
    char word[16];
    take_back = !ReadGameSlot(current - 1, word, sizeof(word)) ||
                std::strcmp(word, "pass") == 0;
  }
  if (take_back) {
    if (wtm) move_number--;
  } else {
    WriteGameSlot(current, "pass");
    if (!wtm) move_number++;
  }
  wtm = !wtm;
}

void ForgetEnpassantSquare(SearchTree* tree) {
  PlyState* ps = &tree->ply_state[0];
  if (!ps->enpassant) return;
  // XOR with the same key takes the square out of the hash, so this must precede the clearing.
  tree->pos.hash_key ^= enpassant_random[ps->enpassant];
  ps->enpassant = 0;
}

int StartPositionHasBlackToMove() {
  const char* side = std::strchr(initial_position_text, ' ');
  return side && side[1] == 'b';
}

int CountChar(const char* text, char c) {
  int count = 0;
  for (; *text; text++) count += *text == c;
  return count;
}

void GameFileName(char* name, size_t size, const char* kind, int id) {
  snprintf(name, size, "%s/%s.%03d", logpath, kind, id);
}

int NameIsTaken(const char* name) {
  // A status error other than "not found" also counts as taken.
  std::error_code error;
  // The entry itself: a link that leads nowhere is taken too.
  return std::filesystem::symlink_status(name, error).type() !=
         std::filesystem::file_type::not_found;
}

int FindFreeLogId(int first) {
  for (int id = first < 1 ? 1 : first; id <= kLastLogId; id++) {
    char log_name[kPathSize + 32], game_name[kPathSize + 32];
    GameFileName(log_name, sizeof(log_name), "log", id);
    GameFileName(game_name, sizeof(game_name), "game", id);
    if (!NameIsTaken(log_name) && !NameIsTaken(game_name)) return id;
  }
  return 0;
}

void StoreStartPositionFile() {
  if (log_id == 0) return;
  char name[kPathSize + 32];
  GameFileName(name, sizeof(name), "start", log_id);
  // Removing the file keeps a later load from picking up an earlier start position.
  if (!initial_position_text[0]) {
    std::remove(name);
    return;
  }
  if (const char* kind = FindOwnFile(name)) {
    printf("%s is this program's own %s, nothing written.\n", name, kind);
    return;
  }
  FILE* file = fopen(name, "w");
  int ok = file != nullptr && fprintf(file, "%s\n", initial_position_text) > 0;
  // Closing comes first in the expression so that it happens even after a failed write; buffered
  // data may fail only here.
  if (file) ok = fclose(file) == 0 && ok;
  if (!ok) printf("unable to write %s, a continued game would start from the standard position.\n", name);
}

void LoadStartPositionFile() {
  initial_position_text[0] = 0;
  if (log_id == 0) return;
  char name[kPathSize + 32];
  GameFileName(name, sizeof(name), "start", log_id);
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(name, "rb", 0, &refusal);
  if (refusal.kind == kReadRefused) printf("%s %s, not read.\n", name, refusal.reason);
  if (!file) return;
  if (!fgets(initial_position_text, sizeof(initial_position_text), file)) initial_position_text[0] = 0;
  initial_position_text[std::strcspn(initial_position_text, "\r\n")] = 0;
  fclose(file);
}

