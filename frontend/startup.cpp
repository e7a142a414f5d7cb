// Start-up of the console program: environment, the two command-line passes,
// tables, books and learning files, log and game files, hash tables, the rc
// file and the banner; then the main game loop.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "epdglue/epdglue.h"
#include "frontend/frontend.h"
#include "platform/platform.h"


SettingsSnapshot settings_snapshot;

// Copies the current settings as one set and drops any pending new-game request. A field added to
// the snapshot needs its own line here.
void SaveSettingsSnapshot() {
  settings_snapshot.book_width = book_width;
  settings_snapshot.whisper_level = whisper_level;
  settings_snapshot.kibitz_level = kibitz_level;
  settings_snapshot.tell_channel = tell_channel;
  settings_snapshot.resign_threshold = resign_threshold;
  settings_snapshot.resign_count = resign_count;
  settings_snapshot.draw_count = draw_count;
  settings_snapshot.learning = learning;
  settings_snapshot.accept_draws = accept_draws;
  new_game_pending = 0;
}

namespace {

// A null value, as getenv gives for an unset variable, keeps the default. The target must hold
// kPathSize bytes; strncpy writes no terminator when the value fills it, so the last byte is set
// by hand.
void CopyPath(char* path, const char* value) {
  if (!value) return;
  // An empty directory is the current one, not the root.
  std::strncpy(path, value[0] ? value : ".", kPathSize - 1);
  path[kPathSize - 1] = 0;
}

// One command-line word as a command. A word longer than a command line is
// refused like an unknown one rather than cut into something else.
void RunCommandLineWord(const char* word) {
  int result = 0;
  // The strict comparison leaves room for the terminating zero. Handlers such as SetPath read
  // input_line itself, so the word has to be placed there.
  if (std::strlen(word) < kInputLineSize) {
    std::strcpy(input_line, word);
    result = ExecuteCommand(root_tree);
  }
  if (result == 0) printf("ERROR \"%s\" is unknown command-line option\n", word);
}

// Clamps before multiplying so that the product fits an int: with a 32-bit int the limit is 357913
// minutes, or 2147478000 centiseconds. Text without a number gives 0.
int ClampedMinutesToCentiseconds(const char* word) {
  long minutes = std::strtol(word, nullptr, 10);
  if (minutes > INT_MAX / 6000) minutes = INT_MAX / 6000;
  if (minutes < 0) minutes = 0;
  return static_cast<int>(minutes * 6000);
}

int WriteInt32LittleEndian(FILE* file, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16),
                                  static_cast<unsigned char>(v >> 24)};
  return fwrite(bytes, 1, 4, file) == 4;
}

// One of the program's own files, to read: a FIFO, a device or a directory
// in its place would block start-up or never end, and is refused with the
// reason; nullptr also when it is missing (the caller says so).
FILE* OpenOwnFileToRead(const char* name, const char* mode) {
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(name, mode, kReadAllowOwn, &refusal);
  if (refusal.kind == kReadRefused) printf("%s %s, not read.\n", name, refusal.reason);
  return file;
}

void OpenBooks() {
  int missing;
  book_file = OpenMainBook(0);
  books_file = OpenBookToRead("books.bin", "rb", &missing, 0);
  if (!books_file && missing) printf("unable to open book file [%s/books.bin].\n", bookpath);
  selection_book_file = books_file;
  computer_book_file = OpenBookToRead("bookc.bin", "rb", &missing, 0);
  if (computer_book_file) printf("found computer opening book file [%s/bookc.bin].\n", bookpath);

  if (book_file) {
    book_version = 0;
    if (!BookVersionAccepted(book_file)) {
      PrintAndLog(4095, "\nERROR!  book.bin not made by version 17.0 or later\n");
      fclose(book_file);
      if (books_file) fclose(books_file);
      book_file = nullptr;
      books_file = nullptr;
      selection_book_file = nullptr;
    }
  }
}

void OpenLearningFiles() {
  char name[kPathSize + 32];
  book_learn_file = OpenLearningFileToWrite("book.lrn", "a");
  if (!book_learn_file) {
    printf("unable to open book learning file [%s/book.lrn].\n", bookpath);
    printf("learning disabled.\n");
    learning &= ~(1 | 4);
  }
  if (!(learning & 2)) return;
  snprintf(name, sizeof(name), "%s/position.bin", bookpath);
  int missing;
  position_file = OpenBookToRead("position.bin", "rb+", &missing, 0);
  if (position_file) {
    fseek(position_file, 0, SEEK_END);
    if (ftell(position_file) == 0) {
      fclose(position_file);
      position_file = nullptr;
      missing = 1;
    } else {
      fseek(position_file, 0, SEEK_SET);
    }
  }
  // Only a missing or empty file is made anew, never one that was refused.
  if (!position_file && missing) {
    position_file = fopen(name, "wb+");
    // Head: the count of entries and the last index used.
    if (position_file && !(WriteInt32LittleEndian(position_file, 0) &&
                           WriteInt32LittleEndian(position_file, -1) && fflush(position_file) == 0)) {
      fclose(position_file);
      position_file = nullptr;
    }
  }
  if (!position_file) {
    printf("unable to open position learning file [%s/position.bin].\n", bookpath);
    printf("learning disabled.\n");
    learning &= ~2;
  }
  position_learn_file = OpenLearningFileToWrite("position.lrn", "a");
}

void GameFileNames(int id, char* log_name, char* game_name, size_t size) {
  GameFileName(log_name, size, "log", id);
  GameFileName(game_name, size, "game", id);
}

void OpenNewGameFiles(int id) {
  // Every number taken: no earlier file is overwritten; the game is kept in
  // an unnamed file and nothing is logged.
  if (id == 0) {
    printf("log.001 to log.%03d all exist: running without a log.\n", kLastLogId);
    log_id = 0;
    history_file = tmpfile();
    return;
  }
  char log_name[kPathSize + 32], game_name[kPathSize + 32];
  GameFileNames(id, log_name, game_name, sizeof(log_name));
  log_id = id;
  log_file = fopen(log_name, "w");
  char start_name[kPathSize + 32];
  GameFileName(start_name, sizeof(start_name), "start", id);
  std::remove(start_name);
  history_file = fopen(game_name, "w+");
  if (!history_file) printf("unable to create %s, the game's moves are not recorded.\n", game_name);
}

void OpenLogAndGameFiles(int continue_game) {
  char log_name[kPathSize + 32], game_name[kPathSize + 32];
  // A new game takes a number whose log and game file are both missing.
  const int new_id = FindFreeLogId(1);
  if (!continue_game) {
    OpenNewGameFiles(new_id);
    return;
  }
  // The game to continue: the one below the first free number, which the
  // last run took (299 when every number is taken). A game whose log was
  // removed keeps its number from later runs, so the first missing log may
  // lie below the last game.
  const int old_id = new_id ? new_id - 1 : kLastLogId;
  GameFileNames(old_id, log_name, game_name, sizeof(log_name));
  if (NameIsTaken(log_name)) {
    history_file = OpenOwnFileToRead(game_name, "rb+");
    // The old log is continued at its end, not written over; one that is
    // no regular file would block here or swallow the log.
    FILE* log = history_file ? OpenOwnFileToRead(log_name, "rb") : nullptr;
    if (log) {
      fclose(log);
      log_file = fopen(log_name, "a");
    }
  }
  if (history_file && log_file) {
    log_id = old_id;
    ContinueGame(root_tree, game_name);
    return;
  }
  if (history_file) fclose(history_file);
  if (log_file) fclose(log_file);
  history_file = nullptr;
  log_file = nullptr;
  printf("\nsorry.  nothing to continue.\n\n");
  // An earlier run's files stay as they are: the new game takes a free number.
  OpenNewGameFiles(new_id);
}

void RunRcFile() {
  char name[kPathSize + 32];
  snprintf(name, sizeof(name), "%s/tuvrak.rc", rc_path);
  ReadRefusal refusal;
  FILE* rc = OpenFileToRead(name, "rb", 0, &refusal);
  if (refusal.kind == kReadRefused) printf("%s %s, not read.\n", name, refusal.reason);
  if (!rc || !PushInputStream(rc)) return;
  while (input_stream != stdin) {
    if (ReadInputLine(input_line, 1) < 0) break;
    char line[kInputLineSize];
    std::strcpy(line, input_line);
    if (ExecuteCommand(root_tree) == 0) printf("ERROR \"%s\" is unknown rc-file option\n", line);
  }
}

}  // namespace

void RegisterOwnFiles() {
  RegisterOwnStream(&log_file, "log or game file");
  RegisterOwnStream(&history_file, "log or game file");
  RegisterOwnStream(&book_file, "book file");
  RegisterOwnStream(&books_file, "book file");
  RegisterOwnStream(&computer_book_file, "book file");
  RegisterOwnStream(&book_learn_file, "learning file");
  RegisterOwnStream(&position_file, "learning file");
  RegisterOwnStream(&position_learn_file, "learning file");
  RegisterInputStreams();
}

void InitializeProgram(int continue_game) {
  RegisterOwnFiles();
  InstallConsoleSearchHost();
  InitializeCoreTables();
  SetStartPosition(&root_tree->ply_state[0]);
  // Files are binary on this platform already.
  EGInitialize();
  root_tree->last[0] = root_tree->move_list;
  root_tree->last[1] = root_tree->move_list;
  OpenBooks();
  OpenLearningFiles();
  OpenLogAndGameFiles(continue_game);
  AllocateHashTables(16, 15);
}

void Main(int argc, char** argv) {
  CopyPath(bookpath, getenv("TUVRAK_BOOK_PATH"));
  CopyPath(logpath, getenv("TUVRAK_LOG_PATH"));
  CopyPath(tbpath, getenv("TUVRAK_TB_PATH"));
  CopyPath(rc_path, getenv("TUVRAK_RC_PATH"));

  root_tree = static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)));
  if (!root_tree) {
    printf("unable to allocate the search tree, exiting.\n");
    exit(1);
  }
  InitializeSearchTree(root_tree);
  input_stream = stdin;

  int continue_game = 0;
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (std::strcmp(word, "c") == 0) {
      continue_game = 1;
    } else if (std::isdigit(static_cast<unsigned char>(word[0])) && i + 1 < argc) {
      // "40 5" means 40 moves in 5 minutes: tc_time becomes 30000 centiseconds, and the secondary
      // control gets the same values. The extra i++ consumes the minutes word. A number with
      // nothing after it sets no time control.
      tc_moves = ReadClampedNumber(word);
      tc_secondary_moves = tc_moves;
      tc_time = ClampedMinutesToCentiseconds(argv[i + 1]);
      time_remaining = tc_time;
      tc_secondary_time = tc_time;
      increment = 0;
      i++;
    } else if (std::strstr(word, "path")) {
      // SetPath reports an error for bookpath and logpath once a log is open, so these words run
      // before InitializeProgram. They also replace values taken from the environment.
      RunCommandLineWord(word);
      display_position = root_tree->pos;
    }
  }

  InitializeProgram(continue_game);

  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    // Skips what the first pass handled; the minutes word is skipped through its own leading
    // digit.
    if (std::strcmp(word, "c") == 0 || std::isdigit(static_cast<unsigned char>(word[0])) ||
        std::strstr(word, "path"))
      continue;
    RunCommandLineWord(word);
  }

  display_position = root_tree->pos;
  epd_glue_enabled = 1;
  RunRcFile();
  // RunRcFile can stop on a failed read with another stream still current, and the main loop has
  // to start from the console.
  input_stream = stdin;
  // Tested after the command words and the rc file, so a mode set by either counts.
  if (xboard_mode) IgnoreInterruptSignal();

  PrintAndLog(0x80, "\nTuvrak v%s\n\n", kVersionText);
  if (ics_mode) printf("*whisper Hello from Tuvrak v%s!\n", kVersionText);
  fflush(stdout);
  StartNewGame(1);
  RunMainLoop();
}
