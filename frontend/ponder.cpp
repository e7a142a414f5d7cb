// Pondering: the program searches the position behind the reply it expects
// while the opponent thinks. Lines typed during any search come here from
// the search's input poll: status requests, "move now", the predicted move
// that turns a ponder search into the program's own, harmless commands run at
// once, and anything else stops the search and waits for the main loop.
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"
#include "platform/platform.h"

int ponder_outcome = 0;
int ponder_value = 0;
char hint_text[32] = "";

namespace {

// Set while a ponder search on a Black move runs with move_number one ahead
// of the game's.
int move_number_raised = 0;

void ReportIllegalPonderMove(int source, Move move, int with_move) {
  PrintAndLog(4095, "ERROR.  ponder_move is illegal (%d).\n", source);
  PrintAndLog(4095, "ERROR.  PV pathl=%d\n", last_pv.pathl);
  if (with_move) PrintAndLog(4095, "ERROR.  move=%d  %x\n", static_cast<int>(move), move);
}

// The reply to ponder on: the one left by the main loop, the table's move
// for the position, or the first move of a short search. 0 when none is
// legal or the short search would get too little time.
Move ChoosePonderMove(SearchTree* tree, int side) {
  tree->ply_state[1] = tree->ply_state[0];
  if (ponder_move) {
    if (IsLegalMove(tree, 1, side, ponder_move)) return ponder_move;
    ReportIllegalPonderMove(1, ponder_move, 1);
    ponder_move = 0;
  }
  int alpha = -32769, beta = 32769, threat = 0;
  HashProbe(tree, 0, 0, side, &alpha, &beta, &threat);
  const Move table_move = tree->hash_move[0];
  if (table_move) {
    tree->ply_state[1] = tree->ply_state[0];
    if (IsLegalMove(tree, 1, side, table_move)) return table_move;
    ReportIllegalPonderMove(2, table_move, 1);
    ponder_move = 0;
  }
  AllocateTime(2);
  if (time_limit < 20) return 0;
  tree->ply_state[1] = tree->ply_state[0];
  PrintAndLog(0x80, "              puzzling over a move to ponder.\n");
  puzzling = 1;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  std::memset(tree->killers, 0, sizeof(tree->killers));
  Iterate(side, 2, 0);
  std::memset(tree->killers, 0, sizeof(tree->killers));
  puzzling = 0;
  const PrincipalVariation* line = &tree->best_line[0];
  if (line->pathl == 0) return 0;
  const Move move = line->path_moves[1];
  if (line->pathl > 1) {
    for (int i = 2; i <= line->pathl; i++) last_pv.path_moves[i - 1] = line->path_moves[i];
    last_pv.pathl = static_cast<uint8_t>(line->pathl - 1);
    last_pv.path_depth = 0;
  }
  tree->ply_state[1] = tree->ply_state[0];
  if (move && IsLegalMove(tree, 1, side, move)) return move;
  ReportIllegalPonderMove(3, move, 0);
  ponder_move = 0;
  return 0;
}

// The legal moves of the side to move before the ponder move: a reply typed
// during pondering is read against them without generating moves in the
// middle of the search.
void BuildPonderMoveList(SearchTree* tree, int side) {
  Move* end = GenerateCaptures(tree, 0, side, ponder_move_list);
  end = GenerateNonCaptures(tree, 0, side, end);
  int kept = 0;
  for (Move* m = ponder_move_list; m < end; m++) {
    MakeMove(tree, 0, *m, side);
    const int king_square = side ? tree->pos.white_king : tree->pos.black_king;
    const int legal = !IsSquareAttacked(tree, king_square, !side);
    UnmakeMove(tree, 0, *m, side);
    if (legal) ponder_move_list[kept++] = *m;
  }
  ponder_move_count = kept;
}

void EchoSearchInput(const char* line) {
  if (wtm)
    PrintAndLog(0x80, "White(%d): %s\n", move_number, line);
  else
    PrintAndLog(0x80, "Black(%d): %s\n", move_number - move_number_raised, line);
}

void PrintSearchStatus(int ply) {
  const int elapsed = ReadClock(time_type) - start_time;
  if (xboard_mode) {
    int left = 0;
    for (int i = 0; i < root_move_count; i++) left += !(root_moves[i].status & 0x80);
    printf("stat01: %d ", elapsed);
    printf("%d ", static_cast<int>(root_tree->nodes_searched));
    printf("%d ", iteration_depth);
    printf("%d %d\n", left, root_move_count);
    fflush(stdout);
  } else {
    printf("time:%s ", FormatTime(elapsed));
    printf("nodes:%d\n", static_cast<int>(root_tree->nodes_searched));
    PrintSplitState(root_tree, 1, 0, ply);
  }
  end_time = ReadClock(time_type);
}

// A reply typed while pondering. 1 when the handling ends here.
int HandlePonderReply(SearchTree* tree) {
  char text[kMaxWords][kWordSize];
  char* words[kMaxWords];
  for (int i = 0; i < kMaxWords; i++) words[i] = text[i];
  SplitWords(input_line, " \t;", words);
  const Move move = ParseMoveText(0, tree, words[0], wtm, 1, 1);
  if (!move) {
    if (!std::strcmp(words[0], "go") || !std::strcmp(words[0], "move") ||
        !std::strcmp(words[0], "SP"))
      time_abort = 1;
    else
      PrintAndLog(4095, "Illegal move: %s\n", words[0]);
    return 0;
  }
  if (auto232) SendAuto232Move(move, !wtm);
  if (move == ponder_move) {
    predicted++;
    ponder_outcome = 1;
    pondering = 0;
    thinking = 1;
    input_time = static_cast<int>(ReadClock());
    think_start_time = ReadClock(time_type);
    PrintAndLog(0x80, "predicted move made.\n");
    return 0;
  }
  ponder_outcome = 2;
  time_abort = 1;
  return 1;
}

}  // namespace

int RunPonderSearch(int side) {
  SearchTree* tree = root_tree;
  if (!ponder_on || force_mode || game_over || PollInput()) return 0;
  // Input that cannot be polled (the console reading a pipe or a file, or
  // batch mode) could never stop the ponder search.
  if ((!xboard_mode && !ics_mode && !StandardInputIsCharacterDevice()) || batch_mode) return 0;
  std::strcpy(hint_text, "none");
  const Move move = ChoosePonderMove(tree, side);
  if (!move) return 0;
  ponder_move = move;
  const char* san = FormatMoveSAN(move, tree, 0, side);
  PrintAndLog(0x80, "%s(%d): %s [pondering]\n", side ? "White" : "Black", move_number, san);
  snprintf(hint_text, sizeof(hint_text), "%s", san);
  if (post_mode) {
    printf("Hint: %s\n", hint_text);
    fflush(stdout);
  }
  BuildPonderMoveList(tree, side);

  MakeMove(tree, 0, move, side);
  if (tree->ply_state[1].rule_50_moves >= 90) ClearHashScores();
  last_root_move = move;
  uint64_t*& fill = side ? tree->rep_fill_b : tree->rep_fill_w;
  *fill++ = tree->pos.hash_key;
  if (CheckRepetitionDraw(tree, !side) == 1) PrintAndLog(4095, "game is a draw by repetition\n");
  if (whisper_level) std::strcpy(kibitz_text, "n/a");
  thinking = 0;
  pondering = 1;
  move_number_raised = side ? 0 : 1;
  move_number += move_number_raised;
  ponder_value = Iterate(!side, 1, 0);
  move_number -= move_number_raised;
  move_number_raised = 0;
  pondering = 0;
  thinking = 0;
  fill--;
  last_root_move = 0;
  UnmakeMove(tree, 0, move, side);
  if (ponder_outcome == 1) return 1;
  if (ponder_outcome == 2) return 3;
  return 2;
}

void HandleSearchInput(int ply) {
  if (time_abort) return;
  if (puzzling) {
    time_abort = 1;
    return;
  }
  SearchTree* tree = root_tree;
  int read;
  while ((read = ReadInputLine(input_line, 0)) > 0) {
    char* words[kMaxWords];
    char words_text[kMaxWords][kWordSize];
    for (int i = 0; i < kMaxWords; i++) words[i] = words_text[i];
    const int n = SplitWords(input_line, " \t;", words);
    if (n == 0) {
      PrintAndLog(0x80, "ok.\n");
      break;
    }
    if (std::strcmp(words[0], ".")) EchoSearchInput(input_line);
    if (!std::strcmp(words[0], ".")) {
      PrintSearchStatus(ply);
      continue;
    }
    if (!std::strcmp(words[0], "mn") && n == 2) {
      const int number = ReadClampedNumber(words[1]);
      if (number < 1 || number > kMostMoves) {
        printf("usage:  mn <move_number>\n");
      } else {
        move_number = number + move_number_raised;
        PrintAndLog(4095, "move number set to %d\n", number);
      }
      continue;
    }
    if (!std::strcmp(words[0], "?")) {
      if (thinking) {
        abort_search = 1;
        time_abort = 1;
      }
      continue;
    }
    // "b" and "ba" would select "batch": analyze mode's own lines go to
    // its loop before the interpreter sees them.
    if (analyze_mode && IsAnalyzeModeLine(words[0])) {
      time_abort = 1;
      ponder_outcome = 2;
      break;
    }
    // Commands see the game's move number.
    move_number -= move_number_raised;
    const int result = ExecuteCommand(tree);
    move_number += move_number_raised;
    if ((result == 2 || result == 3) && pondering) {
      time_abort = 1;
      ponder_outcome = 2;
      break;
    }
    // "force" or "new" during the program's own search: it ends and its move
    // is not played. The predicted move that started it stays played.
    if (result == 3 && thinking) {
      time_abort = 1;
      if (ponder_outcome != 1) ponder_outcome = 2;
      break;
    }
    if (result == 2 && thinking) {
      PrintAndLog(4095, "command not legal now.\n");
      continue;
    }
    if (analyze_mode && result != 1) {
      time_abort = 1;
      ponder_outcome = 2;
      break;
    }
    if (result != 0) continue;
    if (pondering) {
      if (HandlePonderReply(tree)) break;
      continue;
    }
    if (thinking) PrintAndLog(4095, "unrecognized/illegal command: %s\n", words[0]);
  }
  // The interface went away: stop searching (a ponder search has no time
  // limit); the main loop then meets the end of the input and ends.
  if (read < 0) abort_search = 1;
  FlushLog();
}
