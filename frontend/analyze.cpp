// Analyze mode: a loop of its own beside the main game loop. It searches the
// current position without a time limit, showing its lines, until a line
// arrives; then it makes the move typed, takes moves back, runs the command
// or leaves, and analyses the new position. xboard's analysis window uses it.
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"

namespace {

void PrintAnalyzePrompt() {
  if (xboard_mode) return;
  printf("analyze.%s(%d): ", wtm ? "White" : "Black", move_number);
  fflush(stdout);
}

// Searches the root position until the search ends by itself or a line
// stops it (the time check never stops a search while pondering is set).
void AnalyzePosition(SearchTree* tree) {
  display_position = tree->pos;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  ponder_outcome = 0;
  tree->ply_state[1] = tree->ply_state[0];
  pondering = 1;
  Iterate(wtm, 1, 0);
  pondering = 0;
  if (book_move) moves_out_of_book = 0;
}

// The next line to handle, in input_line: the one that stopped the search,
// or one read now. 0 at the end of the input.
int NextAnalyzeLine() {
  if (ponder_outcome == 2) return 1;
  for (;;) {
    const int read = ReadInputLine(input_line, 1);
    if (read < 0) return 0;
    if (read == 0) continue;
    PrintAndLog(4095, "%s\n", input_line);
    nargs = SplitWords(input_line, " \t;", args);
    if (!std::strstr(args[0], "timeleft")) return 1;
    PrintAnalyzePrompt();
  }
}

// Steps back count half-moves, at most to the position the game began with
// (a set-up one keeps its side to move), and rebuilds the game up to there
// from the game file.
void StepBack(SearchTree* tree, int count) {
  if (count < 0) count = 0;
  // Half-moves played; a set-up game with Black to move begins with the pass
  // that gives Black the move.
  const int first = StartPositionHasBlackToMove() ? 1 : 0;
  int half_moves = 2 * move_number - wtm - 1 - count;
  if (half_moves < first) half_moves = first;
  move_number = half_moves / 2 + 1;
  wtm = half_moves % 2 == 0;
  snprintf(input_line, sizeof(input_line), "reset %d", move_number);
  ExecuteCommand(tree);
  display_position = tree->pos;
}

void MakeAnalyzedMove(SearchTree* tree, const char* text) {
  const Move move = ParseMoveText(0, tree, text, wtm, 1, 0);
  if (!move) {
    PrintAndLog(4095, "illegal move.\n");
    return;
  }
  const char* san = FormatMoveSAN(move, tree, 0, wtm);
  WriteGameSlot(2 * move_number - wtm - 1, san);
  PrintAndLog(0x80, "%s(%d): %s\n", wtm ? "White" : "Black", move_number, san);
  MakeMoveRoot(tree, move, wtm);
  last_mate_score = 0;
  wtm = !wtm;
  if (wtm) move_number++;
}

}  // namespace

int IsAnalyzeModeLine(const char* word) {
  return !std::strcmp(word, "exit") || (word[0] && MatchKeyword("back", word));
}

void RunAnalyzeMode() {
  SearchTree* tree = root_tree;
  analyze_mode = 1;
  const int saved_swindle_mode = swindle_mode;
  const int saved_asymmetry = asymmetry;
  swindle_mode = 0;
  ponder_move = 0;
  if (!xboard_mode) display_options |= 0x7;
  PrintAndLog(4095, "Analyze Mode: type \"exit\" to terminate.\n");
  for (;;) {
    AnalyzePosition(tree);
    PrintAnalyzePrompt();
    if (!NextAnalyzeLine()) break;
    nargs = SplitWords(input_line, " \t;", args);
    if (!std::strcmp(args[0], "exit")) break;
    if (IsAnalyzeModeLine(args[0])) {
      StepBack(tree, nargs > 1 ? ReadClampedNumber(args[1]) : 1);
      continue;
    }
    char word[kWordSize];
    snprintf(word, sizeof(word), "%s", args[0]);
    if (ExecuteCommand(tree) == 0) MakeAnalyzedMove(tree, word);
    display_position = tree->pos;
  }
  analyze_mode = 0;
  PrintAndLog(4095, "analyze complete.\n");
  pondering = 0;
  swindle_mode = saved_swindle_mode;
  asymmetry = saved_asymmetry;
}

int HandleAnalyze(SearchTree*) {
  if (thinking || pondering) return 2;
  // Inside analyze mode the loop analyses again; a second loop would leave
  // the first running without analyze_mode.
  if (analyze_mode) return 1;
  RunAnalyzeMode();
  return 1;
}
