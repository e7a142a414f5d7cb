// The game record: "savegame" writes the game as PGN from game.NNN, "read"
// and "reada" replay a PGN game (or moves typed in), and "load" finds a
// position by its title in a problem file.
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

constexpr const char* kStandardFenBlackToMove =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";

}  // namespace

// The stored initial position holds board, side, castling and en passant as
// the FEN writer left them (castling may be empty); a PGN reader wants all
// six fields.
const char* CompleteFen(const char* text) {
  static char fen[4 * sizeof(initial_position_text) + 16];
  char words[4][sizeof(initial_position_text)] = {"", "w", "-", "-"};
  int n = 0;
  const char* c = text;
  while (*c && n < 4) {
    while (*c == ' ') c++;
    if (!*c) break;
    const char* start = c;
    while (*c && *c != ' ') c++;
    snprintf(words[n++], sizeof(words[0]), "%.*s", static_cast<int>(c - start), start);
  }
  snprintf(fen, sizeof(fen), "%s %s %s %s 0 1", words[0], words[1], words[2], words[3]);
  return fen;
}

namespace {

// Reads whole lines and keeps at most the first 127 characters of each.
int ReadProblemLine(FILE* file, char* line, size_t size) {
  size_t n = 0;
  int c;
  int any = 0;
  while ((c = fgetc(file)) != EOF) {
    any = 1;
    if (c == '\n') break;
    if (n + 1 < size) line[n++] = static_cast<char>(c == 0 ? ' ' : c);
  }
  line[n] = 0;
  if (char* cr = std::strchr(line, '\r')) *cr = ' ';
  return any;
}

}  // namespace

int HandleSavegame(SearchTree*) {
  // Split again without '/', so that a file name keeps its directories.
  nargs = SplitWords(input_line, " \t;=", args);
  FILE* out = stdout;
  if (nargs > 1) {
    out = OpenOutputFile();
    if (!out) return 1;
  }
  WritePGNTags(out);
  const int played = 2 * move_number - wtm - 1;
  char word[kWordSize];
  const int black_first =
      played >= 1 && ReadGameSlot(0, word, sizeof(word)) && !std::strcmp(word, "pass");
  if (initial_position_text[0]) {
    fprintf(out, "[FEN \"%s\"]\n[SetUp \"1\"]\n", CompleteFen(initial_position_text));
  } else if (black_first) {
    fprintf(out, "[FEN \"%s\"]\n[SetUp \"1\"]\n", kStandardFenBlackToMove);
  }
  fprintf(out, "\n");
  std::string line;
  if (black_first) line = "1... ";
  for (int i = black_first ? 1 : 0; i < played; i++) {
    if (!ReadGameSlot(i, word, sizeof(word))) break;
    char text[kWordSize + 16];
    if (i % 2 == 0) {
      snprintf(text, sizeof(text), "%d. ", i / 2 + 1);
      line += text;
    }
    snprintf(text, sizeof(text), "%s ", word);
    line += text;
    if (line.size() >= 60) {
      fprintf(out, "%s\n", line.c_str());
      line.clear();
    }
  }
  if (!line.empty()) fprintf(out, "%s", line.c_str());
  fprintf(out, "%s\n", pgn_tags.result);
  if (out != stdout && !CloseOutputFile(out, args[1])) return 1;
  printf("PGN save complete.\n");
  fflush(stdout);
  return 1;
}

namespace {

enum ReplayStart { kAppendToGame, kStandardStart, kGameStart };

int IsResultToken(const char* token) {
  return !std::strcmp(token, "1-0") || !std::strcmp(token, "0-1") ||
         !std::strcmp(token, "1/2-1/2") || !std::strcmp(token, "*");
}

// A token that names a move, legal or not: what is left once the move
// number is gone begins with a letter, or is castling with zeros.
int LooksLikeMove(const char* token) {
  return std::isalpha(static_cast<unsigned char>(token[0])) || !std::strncmp(token, "0-0", 3);
}

// Replays the moves of a PGN game (or a game file, or moves typed in) onto
// the game. A file gives its first game; a move that does not replay stops
// it there, with the move named.
void ReplayGame(SearchTree* tree, FILE* file, ReplayStart start) {
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  if (start == kStandardStart) {
    initial_position_text[0] = 0;
    StoreStartPositionFile();
  }
  if (start != kAppendToGame) {
    SetStartPosition(&tree->ply_state[0]);
    wtm = 1;
    move_number = 1;
  }
  ReadPGNToken(nullptr, 0);
  const int typed = file == stdin;
  int ended_at_result = 0;
  for (;;) {
    if (typed) {
      printf("read.%s(%d): ", wtm ? "White" : "Black", move_number);
      fflush(stdout);
    }
    const int got = ReadPGNToken(file, typed ? 0 : 3);
    if (got < 0) break;
    if (got != 0) continue;
    // A game file read back ("c") holds "pass" where a side passed: the
    // other side moves next, as when the game file is replayed.
    if (!std::strcmp(input_line, "pass")) {
      // A side in check cannot pass: its king would be left to be taken.
      if (IsSquareAttacked(tree, KingSquare(tree, wtm), !wtm)) {
        printf("%sERROR!  move %d%s pass is illegal%s\n", typed ? "" : "\n", move_number,
               wtm ? "." : "...", typed ? "" : ", the game is read up to it");
        if (typed) continue;
        break;
      }
      const int slot = 2 * move_number - wtm - 1;
      if (slot > 0 || !StartPositionHasBlackToMove()) ForgetEnpassantSquare(tree);
      WriteGameSlot(slot, "pass");
      wtm = !wtm;
      if (wtm) move_number++;
      continue;
    }
    if (!typed && IsResultToken(input_line)) {
      ended_at_result = 1;
      break;
    }
    const int move = ParsePGNMove(input_line, tree, 0, wtm);
    if (move < 0) break;
    if (move == 0) {
      if (!LooksLikeMove(input_line)) continue;
      printf("%sERROR!  move %d%s %s is illegal%s\n", typed ? "" : "\n", move_number,
             wtm ? "." : "...", input_line, typed ? "" : ", the game is read up to it");
      if (typed) continue;
      break;
    }
    const char* san = FormatMoveSAN(static_cast<Move>(move), tree, 0, wtm);
    if (!typed) {
      printf("%s ", san);
      if (!wtm && move_number % 8 == 0) printf("\n");
    }
    WriteGameSlot(2 * move_number - wtm - 1, san);
    MakeMoveRoot(tree, static_cast<Move>(move), wtm);
    wtm = !wtm;
    DetectGamePhase();
    if (wtm) move_number++;
  }
  moves_out_of_book = 0;
  root_wtm = !wtm;
  if (!typed) {
    printf("\n");
    const int left = CountPGNGamesLeft(file, ended_at_result);
    if (left > 0) printf("the file holds %d more game%s, not read.\n", left, left > 1 ? "s" : "");
    fclose(file);
  }
  fflush(stdout);
}

}  // namespace

int HandleRead(SearchTree* tree) {
  nargs = SplitWords(input_line, " \t=", args);
  const int append = !std::strcmp(args[0], "reada");
  FILE* file = stdin;
  if (nargs > 1) {
    file = OpenCommandFile(args[1], "file %s does not exist.\n");
    if (!file) return 1;
  } else {
    printf("type \"exit\" to terminate.\n");
  }
  ReplayGame(tree, file, append ? kAppendToGame : kStandardStart);
  return 1;
}

void ContinueGame(SearchTree* tree, const char* game_file_name) {
  // The game file is the program's own, open for the game that goes on.
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(game_file_name, "rb", kReadAllowOwn, &refusal);
  if (!file) {
    if (refusal.kind == kReadRefused)
      printf("%s %s, not read.\n", game_file_name, refusal.reason);
    else
      printf("file %s does not exist.\n", game_file_name);
    return;
  }
  LoadStartPositionFile();
  ReplayGame(tree, file, kGameStart);
}

int HandleLoad(SearchTree* tree) {
  nargs = SplitWords(input_line, " \t=", args);
  if (nargs < 3) {
    printf("usage:  input <filename> title\n");
    return 1;
  }
  FILE* file = OpenCommandFile(args[1], "file does not exist.\n");
  if (!file) return 1;
  char title[kWordSize];
  snprintf(title, sizeof(title), "%s", args[2]);
  char line[128];
  char* words[kMaxWords];
  char word_text[kMaxWords][kWordSize];
  for (int i = 0; i < kMaxWords; i++) words[i] = word_text[i];
  int found = 0;
  while (ReadProblemLine(file, line, sizeof(line))) {
    const int n = SplitWords(line, " \t;\n", words);
    if (n > 0 && !std::strcmp(words[0], "title") && std::strstr(line, title)) {
      found = 1;
      break;
    }
  }
  while (found && ReadProblemLine(file, line, sizeof(line))) {
    const int n = SplitWords(line, " \t;\n", words);
    if (n > 0 && !std::strcmp(words[0], "setboard")) {
      snprintf(input_line, sizeof(input_line), "%s", line);
      ExecuteCommand(tree);
      break;
    }
  }
  fclose(file);
  return 1;
}
