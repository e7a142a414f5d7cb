// The game record: "savegame" writes the game as PGN from game.NNN, "read"
// and "reada" replay a PGN game (or moves typed in), and "load" finds a
// position by its title in a problem file.
#include <cstring>
#include <ctime>
#include <string>

#include "frontend/frontend.h"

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

void WriteTags(FILE* out) {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  fprintf(out, "[Event \"%s\"]\n", pgn_tags.event);
  fprintf(out, "[Site \"%s\"]\n", pgn_tags.site);
  fprintf(out, "[Date \"%4d.%02d.%02d\"]\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  fprintf(out, "[Round \"%s\"]\n", pgn_tags.round);
  fprintf(out, "[White \"%s\"]\n", pgn_tags.white);
  fprintf(out, "[WhiteElo \"%s\"]\n", pgn_tags.white_elo);
  fprintf(out, "[Black \"%s\"]\n", pgn_tags.black);
  fprintf(out, "[BlackElo \"%s\"]\n", pgn_tags.black_elo);
  fprintf(out, "[Result \"%s\"]\n", pgn_tags.result);
}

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
    out = fopen(args[1], "w");
    if (!out) {
      printf("unable to open %s for write.\n", args[1]);
      return 1;
    }
  }
  WriteTags(out);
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
  if (out != stdout) fclose(out);
  printf("PGN save complete.\n");
  fflush(stdout);
  return 1;
}

int HandleRead(SearchTree* tree) {
  nargs = SplitWords(input_line, " \t=", args);
  const int append = !std::strcmp(args[0], "reada");
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  FILE* file = stdin;
  if (nargs > 1) {
    file = fopen(args[1], "rb");
    if (!file) {
      printf("file %s does not exist.\n", args[1]);
      return 1;
    }
  } else {
    printf("type \"exit\" to terminate.\n");
  }
  if (!append) {
    SetStartPosition(&tree->ply_state[0]);
    wtm = 1;
    move_number = 1;
  }
  ReadPGNToken(nullptr, 0);
  for (;;) {
    if (file == stdin) {
      printf("read.%s(%d): ", wtm ? "White" : "Black", move_number);
      fflush(stdout);
    }
    const int got = ReadPGNToken(file, 0);
    if (got < 0) break;
    if (got != 0) continue;
    // A game file read back ("c") holds "pass" where a side passed: the
    // other side moves next, as when the game file is replayed.
    if (!std::strcmp(input_line, "pass")) {
      WriteGameSlot(2 * move_number - wtm - 1, "pass");
      wtm = !wtm;
      if (wtm) move_number++;
      continue;
    }
    const int move = ParsePGNMove(input_line, tree, 0, wtm);
    if (move < 0) break;
    if (move == 0) continue;
    const char* san = FormatMoveSAN(static_cast<Move>(move), tree, 0, wtm);
    if (file != stdin) {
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
  if (file != stdin) {
    printf("\n");
    fclose(file);
  }
  fflush(stdout);
  return 1;
}

int HandleLoad(SearchTree* tree) {
  nargs = SplitWords(input_line, " \t=", args);
  if (nargs < 3) {
    printf("usage:  input <filename> title\n");
    return 1;
  }
  FILE* file = fopen(args[1], "rb");
  if (!file) {
    printf("file does not exist.\n");
    return 1;
  }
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
