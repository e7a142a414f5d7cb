// The console's state that every layer above the core shares: the paths,
// the mode flags, the files kept open for the run, the settings that
// start-up and commands set, the game's PGN tags and the reset to a new
// game's start.
#include <cstring>
#include <ctime>

#include "console/console.h"

// Globals start with defaults here, and the functions below change the running game as a whole.
// SetBoardFromInputLine hands an accepted position to StartGameFromPosition, which makes it the
// game's start and stores its text. ResetGameToStart returns to the standard start instead.
// SetGameAside and PutGameBack move one game's state out of root_tree and the globals and in
// again, so their two field lists must stay matched.
char bookpath[kPathSize] = ".";
char logpath[kPathSize] = ".";
char tbpath[kPathSize] = "./TB";
char rc_path[kPathSize] = ".";

int xboard_mode = 0;
int ics_mode = 0;
int epd_glue_enabled = 0;
int new_game_pending = 0;
// Not enough by itself: SetReverseVideo and SetNormalVideo also want standard output to be a
// terminal.
int ansi_on = 1;

// Is 0 while a game is set aside; PutGameBack restores the number.
int log_id = 1;
FILE* book_file = nullptr;
FILE* books_file = nullptr;
FILE* selection_book_file = nullptr;
FILE* computer_book_file = nullptr;
FILE* book_learn_file = nullptr;
FILE* position_file = nullptr;
FILE* position_learn_file = nullptr;
uint32_t book_version = 0;

int learning = 7;
int book_width = 5;
int whisper_level = 0;
int kibitz_level = 0;
int tell_channel = 0;
int8_t resign_threshold = 9;
uint8_t resign_count = 5;
uint8_t draw_count = 10;
int accept_draws = 1;

Position display_position;
Move ponder_move = 0;
int game_over = 0;

FILE* auto232_file = nullptr;
int program_rating = 2500;
int opponent_rating = 2500;
int ponder_on = 1;

namespace {
// Filled by position, so the values must follow the member order of PGNTags. In PGN "?" marks an
// unknown value and "*" a game without a result yet.
const PGNTags kNewGameTags = {"?", "?", "????.??.??", "?", "unknown", "", "Tuvrak 17.14", "", "*"};
}  // namespace

PGNTags pgn_tags = kNewGameTags;

void ResetPGNTags() { pgn_tags = kNewGameTags; }

void SetResultTag(const char* result) {
  snprintf(pgn_tags.result, sizeof(pgn_tags.result), "%s", result);
}

namespace {

// A tag value with '"' and '\' escaped by a backslash, as PGN readers expect.
void WriteTagValue(FILE* out, const char* name, const char* value) {
  fprintf(out, "[%s \"", name);
  for (const char* c = value; *c; c++) {
    // HandleTagLine drops this backslash again, so A"B goes out as A\"B and reads back as A"B.
    if (*c == '"' || *c == '\\') fputc('\\', out);
    fputc(*c, out);
  }
  fprintf(out, "\"]\n");
}

}  // namespace

// Date is taken from the clock at the time of writing; pgn_tags.date is not used.
void WritePGNTags(FILE* out) {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char date[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024.01.
  snprintf(date, sizeof(date), "%4d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday);
  WriteTagValue(out, "Event", pgn_tags.event);
  WriteTagValue(out, "Site", pgn_tags.site);
  WriteTagValue(out, "Date", date);
  WriteTagValue(out, "Round", pgn_tags.round);
  WriteTagValue(out, "White", pgn_tags.white);
  WriteTagValue(out, "WhiteElo", pgn_tags.white_elo);
  WriteTagValue(out, "Black", pgn_tags.black);
  WriteTagValue(out, "BlackElo", pgn_tags.black_elo);
  WriteTagValue(out, "Result", pgn_tags.result);
}

void ResetGameToStart() {
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  initial_position_text[0] = 0;
  SetStartPosition(&root_tree->ply_state[0]);
  ClearHashTables();
  wtm = 1;
  move_number = 1;
}

// The side to move goes into the text, so wtm must be settled before the call.
void StoreInitialPosition(SearchTree* tree) {
  FormatPositionText(tree->pos.board, wtm, &tree->ply_state[0], initial_position_text);
  StoreStartPositionFile();
}

void MakeRootTheGameStart(SearchTree* tree) {
  move_number = 1;
  if (!wtm) {
    wtm = 1;
    // RecordPass takes no side, hence wtm is set first. With Black to move the game thus opens
    // with White passing, and the start is stored only after that.
    RecordPass();
  }
  StoreInitialPosition(tree);
}

// The position must already stand in tree. Unlike ResetGameToStart, this does not itself clear the
// hash tables.
void StartGameFromPosition(SearchTree* tree) {
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  game_over = 0;
  MakeRootTheGameStart(tree);
  PrintTablebaseLine(tree, wtm);
}

void SetBoardFromInputLine(SearchTree* tree) {
  // Overwrites the global nargs and args. "setboard" with four FEN fields gives nargs 5; the
  // command word is skipped and ParseFEN gets 4.
  nargs = SplitWords(input_line, " \t;=", args);
  // A refused position leaves the game as it was.
  if (ParseFEN(nargs - 1, args + 1, 0)) StartGameFromPosition(tree);
}

// Saves only ply 0 of the tree, so it belongs at the root, not inside a search.
void SetGameAside(GameInProgress* g) {
  const SearchTree* tree = root_tree;
  g->pos = tree->pos;
  g->ply_state = tree->ply_state[0];
  std::memcpy(g->rep_list_w, tree->rep_list_w, sizeof(g->rep_list_w));
  std::memcpy(g->rep_list_b, tree->rep_list_b, sizeof(g->rep_list_b));
  // The fill pointer is kept as an offset: one standing 12 entries into the list is saved as 12,
  // and PutGameBack adds it to the list's base.
  g->rep_fill_w = tree->rep_fill_w - tree->rep_list_w;
  g->rep_fill_b = tree->rep_fill_b - tree->rep_list_b;
  g->wtm = wtm;
  g->move_number = move_number;
  g->root_wtm = root_wtm;
  g->game_over = game_over;
  g->moves_out_of_book = moves_out_of_book;
  g->last_mate_score = last_mate_score;
  g->opening = opening;
  g->middle_game = middle_game;
  g->end_game = end_game;
  g->lazy_eval_margin = lazy_eval_margin;
  std::memcpy(g->initial_position_text, initial_position_text, sizeof(g->initial_position_text));
  g->ponder_move = ponder_move;
  g->last_pv = last_pv;
  g->display_position = display_position;
  g->tags = pgn_tags;
  g->history_file = history_file;
  g->log_id = log_id;
  // The open history file now belongs to g, and the game played meanwhile writes to a temporary
  // one.
  history_file = tmpfile();
  // A set-up game met meanwhile stores no start file for this game's number.
  log_id = 0;
}

void PutGameBack(const GameInProgress* g) {
  SearchTree* tree = root_tree;
  tree->pos = g->pos;
  tree->ply_state[0] = g->ply_state;
  std::memcpy(tree->rep_list_w, g->rep_list_w, sizeof(g->rep_list_w));
  std::memcpy(tree->rep_list_b, g->rep_list_b, sizeof(g->rep_list_b));
  tree->rep_fill_w = tree->rep_list_w + g->rep_fill_w;
  tree->rep_fill_b = tree->rep_list_b + g->rep_fill_b;
  wtm = g->wtm;
  move_number = g->move_number;
  root_wtm = g->root_wtm;
  game_over = g->game_over;
  moves_out_of_book = g->moves_out_of_book;
  last_mate_score = g->last_mate_score;
  opening = g->opening;
  middle_game = g->middle_game;
  end_game = g->end_game;
  lazy_eval_margin = g->lazy_eval_margin;
  std::memcpy(initial_position_text, g->initial_position_text, sizeof(g->initial_position_text));
  ponder_move = g->ponder_move;
  last_pv = g->last_pv;
  display_position = g->display_position;
  pgn_tags = g->tags;
  // Closing the temporary file also deletes it, and must come before the pointer is replaced. It
  // is null if tmpfile failed. The saved handle is live again afterwards, so each SetGameAside
  // allows one PutGameBack.
  if (history_file) fclose(history_file);
  history_file = g->history_file;
  log_id = g->log_id;
}
