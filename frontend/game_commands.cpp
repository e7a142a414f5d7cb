// Game and protocol commands: a new game, thinking now, choosing the side to
// move, taking moves back and replaying the game file to a move number,
// replacing the last move, pondering, draw offers, resignations and results,
// and the end of the program.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "epdglue/epdglue.h"
#include "frontend/frontend.h"

namespace {

int Searching() { return thinking || pondering; }

void ForgetPredictedLine() {
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
}

// Runs a composed line on the tree, as the commands that take moves back do.
int RunComposedLine(SearchTree* tree, const char* format, int number) {
  snprintf(input_line, sizeof(input_line), format, number);
  return ExecuteCommand(tree);
}

// Half-moves the game file holds before the side to move, passes included;
// a game set up with Black to move begins with the pass that gives it the
// move, which is no half-move of the game.
int PlayedHalfMoves() { return 2 * move_number - wtm - 1; }
int FirstHalfMove() { return StartPositionHasBlackToMove() ? 1 : 0; }

}  // namespace

int HandleBookPonder(SearchTree*) {
  printf("\t%s\n\n", book_ponder_text);
  fflush(stdout);
  return xboard_mode;
}

int HandleWhite(SearchTree* tree) {
  if (Searching()) return 2;
  ForgetPredictedLine();
  ponder_move = 0;
  if (!wtm) {
    ForgetEnpassantSquare(tree);
    RecordPass();
  }
  force_mode = 0;
  return 1;
}

int HandleBlack(SearchTree* tree) {
  if (Searching()) return 2;
  ponder_move = 0;
  ForgetPredictedLine();
  if (wtm) {
    ForgetEnpassantSquare(tree);
    RecordPass();
  }
  force_mode = 0;
  return 1;
}

int HandleNew(SearchTree*) {
  new_game_pending = 1;
  if (Searching()) return 3;
  StartNewGame(0);
  return 3;
}

int HandleGo(SearchTree*) {
  if (Searching()) return 2;
  // The xboard protocol defines "go" as leaving force mode; interfaces that
  // do not send "white" or "black" first rely on it.
  if (xboard_mode) force_mode = 0;
  // The program plays the side to move: its name goes to that side's tag.
  const char* own = wtm ? pgn_tags.white : pgn_tags.black;
  if (std::strncmp(own, "Tuvrak", 6) != 0) {
    char white[sizeof(pgn_tags.white)];
    std::memcpy(white, pgn_tags.white, sizeof(white));
    std::memcpy(pgn_tags.white, pgn_tags.black, sizeof(pgn_tags.white));
    std::memcpy(pgn_tags.black, white, sizeof(pgn_tags.black));
  }
  return -1;
}

int HandleSP(SearchTree*) {
  if (Searching()) return 2;
  return -1;
}

int HandleForce(SearchTree* tree) {
  if (xboard_mode) {
    force_mode = 1;
    return 3;
  }
  if (Searching()) return 2;
  // With no half-move to replace there is nothing to force.
  if (nargs < 2 || PlayedHalfMoves() <= FirstHalfMove()) {
    printf("usage:  force <move>\n");
    return 1;
  }
  const int saved_move_number = move_number;
  const int saved_wtm = wtm;
  const int number = wtm ? move_number - 1 : move_number;
  ponder_move = 0;
  ForgetPredictedLine();
  char text[kWordSize];
  snprintf(text, sizeof(text), "%s", args[1]);
  wtm = !wtm;
  RunComposedLine(tree, "reset %d", number);
  const Move move = ParseMoveText(0, tree, text, wtm, 0, 0);
  if (move) {
    const char* san = FormatMoveSAN(move, tree, 0, wtm);
    if (input_stream != stdin) printf("%s\n", san);
    WriteGameSlot(2 * number - wtm - 1, san);
    MakeMoveRoot(tree, move, wtm);
    ForgetPredictedLine();
    wtm = !wtm;
    move_number = saved_move_number;
    return 1;
  }
  if (input_stream == stdin) printf("illegal move.\n");
  // The game file still holds the move that was to be replaced: replaying it
  // puts the position back where it was.
  wtm = saved_wtm;
  RunComposedLine(tree, "reset %d", saved_move_number);
  return 1;
}

int HandleUndo(SearchTree* tree) {
  if (Searching()) return 2;
  if (PlayedHalfMoves() <= FirstHalfMove()) {
    printf("no moves to take back.\n");
    return 1;
  }
  const int white_was_to_move = wtm;
  wtm = !wtm;
  if (white_was_to_move) move_number--;
  RunComposedLine(tree, "reset %d", move_number);
  return 1;
}

int HandleRemove(SearchTree* tree) {
  if (Searching()) return 2;
  // Two half-moves back, or the one the game holds.
  if (PlayedHalfMoves() - FirstHalfMove() < 2) return HandleUndo(tree);
  move_number--;
  RunComposedLine(tree, "reset %d", move_number);
  return 1;
}

int HandleReset(SearchTree* tree) {
  if (Searching()) return 2;
  // A negative number would reach slots in front of the game file; no game
  // comes near the largest.
  int number = 0;
  if (nargs < 2 || !ReadIntInRange(args[1], 0, kMostMoves, &number)) {
    printf("usage:  reset <movenumber>\n");
    return 1;
  }
  ponder_move = 0;
  last_mate_score = 0;
  ForgetPredictedLine();
  game_over = 0;
  move_number = number;
  if (move_number == 0) move_number = 1;
  const int count = 2 * move_number - wtm - 1;
  root_wtm = !wtm;
  SetStartPosition(&tree->ply_state[0]);
  wtm = 1;
  move_number = 1;
  for (int i = 0; i < count; i++) {
    char word[kWordSize];
    // The game file ends here: the replay ends with it.
    if (!ReadGameSlot(i, word, sizeof(word))) break;
    if (!std::strcmp(word, "pass")) {
      if (i > 0 || !StartPositionHasBlackToMove()) ForgetEnpassantSquare(tree);
      wtm = !wtm;
      if (wtm) move_number++;
      continue;
    }
    const Move move = ParseMoveText(0, tree, word, wtm, 1, 0);
    if (!move) {
      printf("ERROR!  move %s is illegal\n", word);
      break;
    }
    MakeMoveRoot(tree, move, wtm);
    wtm = !wtm;
    if (wtm) move_number++;
    DetectGamePhase();
  }
  moves_out_of_book = 0;
  moves_to_time_control = tc_moves - move_number + 1;
  if (tc_secondary_moves > 0) {
    while (moves_to_time_control <= 0) moves_to_time_control += tc_secondary_moves;
  } else if (moves_to_time_control <= 0) {
    // No moves in the following control: it is played to the end.
    moves_to_time_control = 1000;
  }
  printf("NOTICE: %d moves to next time control\n", moves_to_time_control);
  // On a pipe the line would otherwise come after later output.
  fflush(stdout);
  return 1;
}

int HandleMoveNumber(SearchTree*) {
  int number = 0;
  if (nargs < 2 || !ReadIntInRange(args[1], 1, kMostMoves, &number)) {
    printf("usage:  mn <move_number>\n");
    return 1;
  }
  move_number = number;
  PrintAndLog(4095, "move number set to %d\n", move_number);
  return 1;
}

int HandleSearchMove(SearchTree* tree) {
  if (Searching()) return 2;
  if (nargs < 2) {
    printf("usage:  search <move>\n");
    return 1;
  }
  Move move = ParseMoveText(0, tree, args[1], wtm, 1, 0);
  if (!move) move = ParseMoveText(0, tree, args[1], !wtm, 1, 0);
  search_move = static_cast<int>(move);
  if (!move) printf("illegal move.\n");
  return 1;
}

int HandleHint(SearchTree*) {
  if (hint_text[0]) {
    printf("Hint: %s\n", hint_text);
    fflush(stdout);
  }
  return 1;
}

int HandlePonder(SearchTree* tree) {
  if (Searching()) return 2;
  if (nargs < 2) {
    printf("usage:  ponder off|on|<move>\n");
    return 1;
  }
  if (!std::strcmp(args[1], "on")) {
    ponder_on = 1;
    PrintAndLog(4095, "pondering enabled.\n");
  } else if (!std::strcmp(args[1], "off")) {
    ponder_on = 0;
    PrintAndLog(4095, "pondering disabled.\n");
  } else {
    ponder_move = ParseMoveText(0, tree, args[1], wtm, 0, 0);
    ForgetPredictedLine();
  }
  return 1;
}

int HandleHard(SearchTree*) {
  ponder_on = 1;
  PrintAndLog(4095, "pondering enabled.\n");
  return 1;
}

int HandleEasy(SearchTree*) {
  ponder_on = 0;
  PrintAndLog(4095, "pondering disabled.\n");
  return 1;
}

int HandleDraw(SearchTree*) {
  if (nargs > 1) {
    if (!std::strcmp(args[1], "accept")) {
      accept_draws = 1;
      PrintAndLog(128, "accept draw offers\n");
    } else if (!std::strcmp(args[1], "decline")) {
      accept_draws = 0;
      PrintAndLog(128, "decline draw offers\n");
    } else {
      PrintAndLog(128, "usage: draw accept|decline\n");
    }
    return 1;
  }
  const int threshold = move_number >= 40 && accept_draws ? draw_score[wtm] : -300;
  const int accept =
      previous_value <= threshold && (increment != 0 || opponent_time_remaining >= 1000);
  if (accept) {
    PrintAndLog(4095, xboard_mode ? "tellics draw\n" : "Draw accepted.\n");
    PrintAndLog(4095, "1/2-1/2 {Draw agreed}\n");
    SetResultTag("1/2-1/2");
  } else if (xboard_mode) {
    PrintAndLog(4095, "tellics decline\n");
    PrintAndLog(4095, "Decline\n");
  } else {
    PrintAndLog(4095, "Draw declined.\n");
  }
  return 1;
}

int HandleResign(SearchTree*) {
  if (nargs < 2) {
    if (program_wtm) {
      PrintAndLog(4095, "result 1-0\n");
      SetResultTag("1-0");
    } else {
      PrintAndLog(4095, "result 0-1\n");
      SetResultTag("0-1");
    }
    return 1;
  }
  // Pawns, kept in a signed byte; a negative threshold would resign won
  // games.
  int pawns = 0;
  if (!ReadIntInRange(args[1], 0, INT8_MAX, &pawns)) {
    PrintUsage("usage:  resign <pawns>\n");
    return 1;
  }
  resign_threshold = static_cast<int8_t>(pawns);
  if (resign_threshold)
    PrintAndLog(128, "threshold set to %d pawns.\n", resign_threshold);
  else
    PrintAndLog(128, "disabled resignations.\n");
  return 1;
}

int HandleResult(SearchTree* tree) {
  // Result learning rebuilds the game on the tree that a running search uses.
  if (Searching()) return 2;
  // Split again without '/', which "1/2-1/2" holds.
  nargs = SplitWords(input_line, " \t;", args);
  if (nargs < 2) return 1;
  if (!std::strcmp(args[1], "1-0")) {
    SetResultTag("1-0");
    if (program_wtm == 0) LearnResult(tree, program_wtm);
  } else if (!std::strcmp(args[1], "0-1")) {
    SetResultTag("0-1");
    if (program_wtm == 1) LearnResult(tree, program_wtm);
  } else if (!std::strcmp(args[1], "1/2-1/2")) {
    SetResultTag("1/2-1/2");
  }
  return 1;
}

int HandleEnd(SearchTree* tree) {
  if (moves_out_of_book) LearnBook(1, tree, program_wtm, previous_value, 0, 0);
  PrintAndLog(4095, "execution complete.\n");
  fflush(stdout);
  FILE* const files[] = {book_file,       selection_book_file, books_file,
                         computer_book_file, book_learn_file,  position_file,
                         position_learn_file, history_file,    log_file};
  for (size_t i = 0; i < sizeof(files) / sizeof(files[0]); i++) {
    if (!files[i]) continue;
    int seen = 0;
    for (size_t j = 0; j < i; j++) seen |= files[j] == files[i];
    if (!seen) fclose(files[i]);
  }
  EGTerminate();
  exit(0);
}
