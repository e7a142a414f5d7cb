// Display and information commands: the settings report, move notation, the
// log file and its last lines, the game's moves, the evaluation broken into
// its terms, and the alarm, colour and batch switches.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "book/book.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "tablebase/tablebase.h"

void PrintUsage(const char* text) {
  printf("%s", text);
  fflush(stdout);
}

void PrintMemorySize(const char* label, int width, uint64_t bytes) {
  if (bytes < 1048576)
    PrintAndLog(4095, "%s%*dK bytes.\n", label, width, static_cast<int>(bytes / 1024));
  else if (bytes % 1048576 == 0)
    PrintAndLog(4095, "%s%*dM bytes.\n", label, width, static_cast<int>(bytes / 1048576));
  else
    PrintAndLog(4095, "%s%*.1fM bytes.\n", label, width, static_cast<double>(bytes) / 1048576);
}

int HandleInfo(SearchTree*) {
  PrintAndLog(4095, "Tuvrak version %s\n", kVersionText);
  PrintMemorySize("hash table memory =      ", 4, 48ull * hash_table_size);
  PrintMemorySize("pawn hash table memory = ", 4, 20ull * pawn_hash_size);
  PrintMemorySize("EGTB cache memory =      ", 4, tablebase_cache_size);
  if (sudden_death == 0) {
    PrintAndLog(4095, "%d moves/%d minutes %d seconds primary time control\n", tc_moves,
                tc_time / 6000, tc_time / 100 % 60);
    PrintAndLog(4095, "%d moves/%d minutes %d seconds secondary time control\n",
                tc_secondary_moves, tc_secondary_time / 6000, tc_secondary_time / 100 % 60);
  } else if (sudden_death == 1) {
    PrintAndLog(4095, " game/%d minutes primary time control\n", tc_time / 6000);
  } else {
    PrintAndLog(4095, "%d moves/%d minutes primary time control\n", tc_moves, tc_time / 6000);
    PrintAndLog(4095, "game/%d minutes secondary time control\n", tc_secondary_time / 6000);
  }
  if (increment) PrintAndLog(4095, "increment %d seconds.\n", increment / 100);
  PrintBookWeights();
  return 1;
}

int HandleOutput(SearchTree*) {
  if (nargs < 2) {
    PrintUsage("usage:  output long|short\n");
    return 1;
  }
  if (!std::strcmp(args[1], "long")) {
    long_output = 1;
  } else if (!std::strcmp(args[1], "short")) {
    long_output = 0;
  } else {
    PrintUsage("usage:  output long|short\n");
  }
  PrintAndLog(4095, long_output ? "output moves in long algebraic format\n"
                                : "output moves in short algebraic format\n");
  return 1;
}

namespace {

constexpr int kLogPieceSize = 128;  // 127 characters of a line at a time

void LogFileName(int id, char* name, size_t size) {
  snprintf(name, size, "%s/log.%03d", logpath, id);
}

// The game goes on in the new game file: its moves are copied, so that
// take-backs and "history" still find them. They are read first: after
// "log off" the new name can be the current file's own.
FILE* CopyGameFile(FILE* old_file, const char* name) {
  std::string moves;
  if (old_file) {
    fflush(old_file);
    fseek(old_file, 0, SEEK_SET);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), old_file)) > 0) moves.append(buffer, n);
  }
  FILE* file = fopen(name, "w+");
  if (!file) return nullptr;
  fwrite(moves.data(), 1, moves.size(), file);
  fflush(file);
  return file;
}

// New files that cannot be created leave the current log and game file in
// use: closing the game file would lose the game's moves.
void TurnLogOn() {
  char log_name[kPathSize + 32], game_name[kPathSize + 32];
  // The first number without a log whose game file is missing too, or is
  // this game's own (after "log off"): an earlier run's game stays.
  int id = 0;
  for (int n = 1; n <= kLastLogId && !id; n++) {
    LogFileName(n, log_name, sizeof(log_name));
    GameFileName(game_name, sizeof(game_name), "game", n);
    if (!NameIsTaken(log_name) &&
        (!NameIsTaken(game_name) || SameFileAsStream(game_name, history_file)))
      id = n;
  }
  if (!id) {
    printf("ERROR  log.001 to log.%03d all taken, logging unchanged\n", kLastLogId);
    fflush(stdout);
    return;
  }
  LogFileName(id, log_name, sizeof(log_name));
  FILE* log = fopen(log_name, "w");
  FILE* game = log ? CopyGameFile(history_file, game_name) : nullptr;
  if (!game) {
    printf("ERROR  unable to open %s for writing, logging unchanged\n", log ? game_name : log_name);
    fflush(stdout);
    if (log) {
      fclose(log);
      remove(log_name);
    }
    return;
  }
  if (log_file) fclose(log_file);
  if (history_file) fclose(history_file);
  log_id = id;
  log_file = log;
  history_file = game;
}

void TurnLogOff() {
  if (log_file) fclose(log_file);
  log_file = nullptr;
  char name[kPathSize + 32];
  LogFileName(log_id, name, sizeof(name));
  remove(name);
}

// A log line is read in pieces of up to 127 characters; each piece counts
// and prints as a line of its own. The line feed after a full piece belongs
// to it.
char* ReadLogPiece(char* piece, FILE* log) {
  if (!fgets(piece, kLogPieceSize, log)) return nullptr;
  if (!std::strchr(piece, '\n')) {
    const int next = fgetc(log);
    if (next != '\n' && next != EOF) ungetc(next, log);
  }
  return piece;
}

void PrintLastLogLines(int count, const char* output_name) {
  char log_name[kPathSize + 32];
  LogFileName(log_id, log_name, sizeof(log_name));
  FlushLog();
  if (output_name[0] && SameFileByName(output_name, log_name)) {
    printf("ERROR  %s is the log file being read, nothing written\n", output_name);
    fflush(stdout);
    return;
  }
  // The game file holds the moves that undo, history and learning read back.
  if (output_name[0] && SameFileAsStream(output_name, history_file)) {
    printf("ERROR  %s is the game file in use, nothing written\n", output_name);
    fflush(stdout);
    return;
  }
  if (const char* kind = output_name[0] ? FindOwnFile(output_name) : nullptr) {
    printf("%s is this program's own %s, nothing written.\n", output_name, kind);
    fflush(stdout);
    return;
  }
  // The log is the program's own; whatever stands in its place while
  // logging is off is read only when it is a regular file.
  ReadRefusal refusal;
  FILE* log = OpenFileToRead(log_name, "rb", kReadAllowOwn, &refusal);
  if (refusal.kind == kReadRefused) {
    printf("%s %s, not read.\n", log_name, refusal.reason);
    fflush(stdout);
  }
  if (!log) return;
  FILE* out = stdout;
  if (output_name[0]) {
    out = fopen(output_name, "w");
    if (!out) {
      printf("ERROR  unable to open %s for writing\n", output_name);
      fflush(stdout);
      fclose(log);
      return;
    }
  }
  char piece[kLogPieceSize];
  long lines = 0;
  while (ReadLogPiece(piece, log)) lines++;
  rewind(log);
  for (long i = 0; ReadLogPiece(piece, log); i++) {
    if (i < lines - count) continue;
    char* lf = std::strchr(piece, '\n');
    if (lf) *lf = 0;
    for (char* c = piece; *c; c++)
      if (*c == '\r') *c = ' ';
    fprintf(out, "%s\n", piece);
  }
  fclose(log);
  if (out != stdout)
    CloseOutputFile(out, output_name);
  else
    fflush(stdout);
}

}  // namespace

int HandleLog(SearchTree*) {
  // A file name keeps its '/' characters, as with the other file commands.
  nargs = SplitWords(input_line, " \t;=", args);
  if (nargs < 2) {
    PrintUsage("usage:  log on|off|n [filename]\n");
    return 1;
  }
  if (!std::strcmp(args[1], "on"))
    TurnLogOn();
  else if (!std::strcmp(args[1], "off"))
    TurnLogOff();
  else if (int lines = 0; ReadIntInRange(args[1], 0, INT_MAX, &lines))
    PrintLastLogLines(lines, args[2]);
  else
    PrintUsage("usage:  log on|off|n [filename]\n");
  return 1;
}

int HandleHistory(SearchTree*) {
  printf("    white       black\n");
  const int half_moves = 2 * move_number - wtm - 1;
  for (int i = 0; i < half_moves; i++) {
    char word[kWordSize];
    ReadGameSlot(i, word, sizeof(word));
    if (i % 2 == 0) printf("%3d", i / 2 + 1);
    printf("  %-10s", word);
    if (i % 2 == 1) printf("\n");
  }
  if (!wtm) PrintUsage("  ...\n");
  return 1;
}

int HandleScore(SearchTree* tree) {
  root_wtm = !wtm;
  tree->ply_state[1] = tree->ply_state[0];
  PrepareEvaluation(tree, wtm);
  // The evaluation clears this flag only when it reaches its king-safety step.
  tree->eval_endgame = 1;
  const int total = Evaluate(tree, 1, 1, -99999, 99999);
  const int king_safety = tree->eval_endgame ? 0 : EvaluateKingSafety(tree, 1);
  const int material = EvaluateMaterialImbalance(tree);
  const int development =
      opening ? EvaluateDevelopmentWhite(tree, 1) + EvaluateDevelopmentBlack(tree, 1) : 0;
  int pawns = 0, passed = 0, races = 0;
  if (tree->pos.w_pawn | tree->pos.b_pawn) {
    pawns = EvaluatePawns(tree);
    passed = EvaluatePassedPawns(tree);
    races = EvaluatePassedPawnRaces(tree, wtm);
  }
  const int pieces = total - material - development - pawns - passed - races - king_safety;
  PrintAndLog(128, "note: scores are for the white side\n");
  PrintAndLog(128, "material evaluation.................%s\n", FormatScore(material));
  PrintAndLog(128, "development.........................%s\n", FormatScore(development));
  PrintAndLog(128, "pawn evaluation.....................%s\n", FormatScore(pawns));
  PrintAndLog(128, "passed pawn evaluation..............%s\n", FormatScore(passed));
  PrintAndLog(128, "passed pawn race evaluation.........%s\n", FormatScore(races));
  PrintAndLog(128, "king safety evaluation..............%s\n", FormatScore(king_safety));
  PrintAndLog(128, "interactive piece evaluation........%s\n", FormatScore(pieces));
  PrintAndLog(128, "total evaluation....................%s\n", FormatScore(total));
  return 1;
}

namespace {

// "on" and "off" as whole words: 1, 0, or -1 for anything else.
int ReadSwitch() {
  if (!std::strcmp(args[1], "on")) return 1;
  if (!std::strcmp(args[1], "off")) return 0;
  return -1;
}

}  // namespace

int HandleAlarm(SearchTree*) {
  const int on = ReadSwitch();
  if (on < 0)
    PrintUsage("usage:  alarm on|off\n");
  else
    alarm_char = on ? 7 : 0;
  return 1;
}

int HandleAnsi(SearchTree*) {
  if (nargs < 2) {
    PrintUsage("usage:  ansi on|off\n");
    return 1;
  }
  const int on = ReadSwitch();
  if (on >= 0) ansi_on = on;
  return 1;
}

int HandleBatch(SearchTree*) {
  const int on = ReadSwitch();
  if (on < 0)
    PrintUsage("usage:  batch on|off\n");
  else
    batch_mode = on;
  return 1;
}
