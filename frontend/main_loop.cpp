// The main game loop: one pass per exchange. It ponders on the expected
// reply, reads lines until a move (or "go") comes, makes the opponent's move,
// searches, announces and records the program's move, keeps both clocks,
// tests for draws after each move, decides on resigning or offering a draw,
// and feeds the learning routines.
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "frontend/frontend.h"
#include "platform/platform.h"

int force_mode = 0;
int program_wtm = 1;
int previous_value = 0;
int wait_start_time = 0;
int input_time = 0;
uint8_t resign_counter = 0;
uint8_t draw_counter = 0;
char book_ponder_text[32] = "";
char alarm_char = 7;
int auto232_delay = 0;

namespace {


Bitboard LightSquares() {
  Bitboard light = 0;
  for (int s = 0; s < 64; s++)
    if ((File(s) + Rank(s)) & 1) light |= SquareBit(s);
  return light;
}

void PrintTimeUsed(int centiseconds) {
  PrintAndLog(1, "              time used: %s\n", FormatTime(centiseconds));
}

void PrintReversed(int mask, const char* text) {
  SetReverseVideo();
  PrintAndLog(mask, "%s%s%s\n", "", text, "");
  SetNormalVideo();
}

// Draw tests on the game position after a move. mover is the side that
// just moved; own_move marks the program's moves (quieter announcements). A
// draw by rule sets *value to the mover's draw score.
void AnnounceDraws(SearchTree* tree, int mover, int own_move, int material_value, int* value) {
  const int announce_mask = own_move ? 0x80 : 4095;
  const int rule = CheckRepetitionDraw(tree, !mover);
  if (rule == 1) {
    PrintReversed(announce_mask, "game is a draw by repetition.");
    if (xboard_mode) PrintAndLog(4095, "1/2-1/2 {Drawn by 3-fold repetition}\n");
    *value = draw_score[mover];
    return;
  }
  if (rule == 2) {
    PrintReversed(announce_mask, "game is a draw by the 50 move rule.");
    if (xboard_mode) PrintAndLog(4095, "1/2-1/2 {Drawn by 50-move rule}\n");
    *value = draw_score[mover];
    return;
  }
  // The search scores more endings as drawn than the rules do; only a
  // position where no mate is possible is announced and claimed.
  if (CheckMaterialDraw(tree, material_value) == 2 && IsDeadPosition(tree)) {
    PrintReversed(4095, "game is a draw due to insufficient material.");
    if (xboard_mode) PrintAndLog(4095, "1/2-1/2 {Insufficient material}\n");
  }
}

// The ponder move for the next wait is the second move of the line just
// played; the line moves down two plies.
void TakePonderMoveFromLine(SearchTree* tree) {
  PrincipalVariation* pv = &last_pv;
  if (pv->pathl > 1 && IsLegalMove(tree, 0, !wtm, pv->path_moves[2])) {
    ponder_move = pv->path_moves[2];
    for (int i = 1; i <= pv->pathl - 2; i++) pv->path_moves[i] = pv->path_moves[i + 2];
    const int length = pv->pathl > 2 ? pv->pathl - 2 : 0;
    int depth = pv->path_depth < 2 ? length : pv->path_depth - 2;
    if (depth > length) depth = length;
    if (length == 0) depth = 0;
    pv->pathl = static_cast<uint8_t>(length);
    pv->path_depth = static_cast<uint8_t>(depth);
  } else {
    pv->pathl = 0;
    pv->path_depth = 0;
    ponder_move = 0;
  }
}

void AnnounceProgramMove(SearchTree* tree, Move move) {
  const char* san = FormatMoveSAN(move, tree, 0, wtm);
  if (xboard_mode || (ics_mode && !wtm)) {
    if (log_file) {
      fprintf(log_file, "%s(%d): %s\n", wtm ? "White" : "Black", move_number, san);
      FlushLog();
    }
    printf("move %s\n", FormatCoordinateMove(move));
    fflush(stdout);
    return;
  }
  if (ics_mode) {
    PrintAndLog(4095, "*%s\n", san);
    return;
  }
  PrintAndLog(4095, "\n");
  SetReverseVideo();
  if (alarm_char) {
    printf("%c", alarm_char);
    fflush(stdout);
  }
  PrintAndLog(4095, "%s(%d): %s ", wtm ? "White" : "Black", move_number, san);
  SetNormalVideo();
  PrintAndLog(4095, "\n");
  if (auto232) SendAuto232Move(move, !wtm);
}

// Resignation and draw offers, on the value of the program's move.
void DecideResignOrDraw(SearchTree* tree, int value) {
  int offer_draw = CheckMaterialDraw(tree, value) == 1;
  int resign = 0;
  if (increment > 200 || opponent_time_remaining >= 3000) {
    if (resign_threshold) {
      if (value < -32753 || (value < -100 * resign_threshold && value > -kMateBound)) {
        resign_counter++;
        if (resign_counter >= resign_count) {
          resign = 1;
          offer_draw = 0;
        }
      } else {
        resign_counter = 0;
      }
    }
    if (value == draw_score[wtm] && moves_out_of_book > 3) {
      draw_counter++;
      // Enough drawn moves in a row: no offer and no resignation this move.
      if (draw_counter >= draw_count) {
        draw_counter = 0;
        resign = 0;
        offer_draw = 0;
      }
    } else {
      draw_counter = 0;
    }
  }
  if (resign) {
    LearnResult(tree, program_wtm);
    if (xboard_mode) PrintAndLog(4095, "tellics resign\n");
    if (program_wtm) {
      PrintAndLog(4095, "0-1 {White resigns}\n");
      SetResultTag("0-1");
    } else {
      PrintAndLog(4095, "1-0 {Black resigns}\n");
      SetResultTag("1-0");
    }
  } else if (offer_draw) {
    if (xboard_mode)
      PrintAndLog(4095, "offer draw\n");
    else if (ics_mode)
      PrintAndLog(4095, "\n*draw\n");
    else
      PrintAndLog(4095, "\nI offer a draw.\n\n");
  }
}

void SendKibitzSummary(SearchTree* tree) {
  if (!kibitz_level && !whisper_level) return;
  if (tree->nodes_searched)
    SendKibitz(end_time - start_time, 2, tree->best_line[0].path_depth, last_value,
               tree->nodes_searched, cpu_percent, static_cast<int>(tree->egtb_probes_successful),
               kibitz_text);
  else
    SendKibitz(0, 4, 0, 0, 0, 0, 0, kibitz_text);
}

void AgeHistoryTables() {
  for (int i = 0; i < 4096; i++) {
    history_w[i] >>= 8;
    history_b[i] >>= 8;
  }
}

}  // namespace

int IsDeadPosition(const SearchTree* tree) {
  const Position* pos = &tree->pos;
  if (pos->w_pawn | pos->b_pawn | pos->w_rook | pos->b_rook | pos->w_queen | pos->b_queen) return 0;
  const Bitboard knights = pos->w_knight | pos->b_knight;
  const Bitboard bishops = pos->w_bishop | pos->b_bishop;
  if (PopCount(knights | bishops) <= 1) return 1;
  if (knights) return 0;
  const Bitboard light = LightSquares();
  return (bishops & light) == 0 || (bishops & ~light) == 0;
}

void SendAuto232Move(Move move, int black) {
  const char* text = FormatCoordinateMove(move);
  DelayMilliseconds(auto232_delay);
  if (!auto232_file) return;
  if (black) fprintf(auto232_file, "\t");
  fprintf(auto232_file, " %c%c-%c%c", text[0], text[1], text[2], text[3]);
  if (Promote(move)) fprintf(auto232_file, "/%c", piece_letters[Promote(move)]);
  fprintf(auto232_file, "\n");
  fflush(auto232_file);
}

void RunMainLoop() {
  SearchTree* tree = root_tree;
  for (;;) {
    // A. Top of the loop, once per exchange. A result that came during the
    // search is learned from the game before a new one replaces it.
    LearnResultAfterSearch(tree);
    if (new_game_pending) StartNewGame(0);
    wait_start_time = static_cast<int>(ReadClock());
    ponder_outcome = 0;
    int ponder_result = 0;
    Move opponent_move = 0;
    int value = 0;

    // B. Lines until a move or a think command arrives.
    int think_now = 0;
    for (;;) {
      if (ponder_result != 2) ponder_result = 0;
      // A tool's search (annotate, test) may have taken a result too.
      LearnResultAfterSearch(tree);
      display_position = tree->pos;
      if (ponder_result != 2 && !(move_number == 1 && wtm == 1))
        ponder_result = RunPonderSearch(wtm);
      if (ponder_result == 1) {
        opponent_move = ponder_move;
        value = iteration_value;
        break;
      }
      if (ponder_result == 2) value = ponder_value;
      if (ponder_result != 3) {
        if (!xboard_mode && !ics_mode) {
          printf("%s(%d): ", wtm ? "White" : "Black", move_number);
          fflush(stdout);
        }
        const int read = ReadInputLine(input_line, 1);
        if (log_file) {
          fprintf(log_file, "%s(%d): %s\n", wtm ? "White" : "Black", move_number, input_line);
          FlushLog();
        }
        if (read < 0 && input_stream == stdin) std::strcpy(input_line, "end");
      }
      input_time = static_cast<int>(ReadClock());
      const int from_ponder = ponder_result == 3;
      const int result = ExecuteCommand(tree);
      if (result == 3) {
        ponder_result = 0;
        continue;
      }
      if (result == 1 || result == 2) continue;
      if (result == -1) {
        tree->ply_state[1] = tree->ply_state[0];
        ponder_result = 0;
        think_now = 1;
        break;
      }
      nargs = SplitWords(input_line, " \t;", args);
      const Move move = ParseMoveText(0, tree, args[0], wtm, 0, 0);
      if (!move) continue;
      if (auto232 && !from_ponder) SendAuto232Move(move, !wtm);
      opponent_move = move;
      break;
    }

    // C. The opponent's move.
    if (!think_now) {
      WriteGameSlot(2 * move_number - wtm - 1, FormatMoveSAN(opponent_move, tree, 0, wtm));
      MakeMoveRoot(tree, opponent_move, wtm);
      last_root_move = opponent_move;
      AnnounceDraws(tree, wtm, 0, previous_value, &value);
      wtm = !wtm;
      if (wtm) move_number++;
      const int used = input_time - wait_start_time;
      if (!force_mode) PrintTimeUsed(used);
      UpdateClocks(1, used);
    }
    ValidatePosition(tree, 0, opponent_move, "Main(1)");

    // D. The program's move; none after "force" or "new" arrived during a
    // search, since the interface then expects none.
    if (force_mode || new_game_pending) continue;
    program_wtm = wtm;
    if (ponder_result == 2) {
      if (opponent_move == ponder_move) {
        ponder_result = 1;
        if (!book_move) predicted++;
      } else {
        ponder_result = 0;
      }
    }
    ponder_move = 0;
    thinking = 1;
    if (ponder_result != 1) {
      display_position = tree->pos;
      std::strcpy(kibitz_text, "n/a");
      last_pv.pathl = 0;
      last_pv.path_depth = 0;
      // "search" takes a move of either side; one that is no move here would
      // leave no root move, and the game would end in a false mate or
      // stalemate. Every move is searched instead.
      if (search_move > 0 && !IsLegalMove(tree, 0, wtm, static_cast<Move>(search_move)))
        search_move = 0;
      value = Iterate(wtm, 1, 0);
      if (force_mode || new_game_pending) {
        thinking = 0;
        continue;
      }
    }
    last_value = value;
    last_pv = tree->best_line[0];
    if (value > kMateBound || value < -kMateBound) last_mate_score = value;
    thinking = 0;

    if (last_pv.pathl == 0) {
      // No move to play: the side to move and the move number stay, so that
      // the game record and a following command see the final position.
      game_over = 1;
      if (value == -32767) {
        if (program_wtm) {
          PrintAndLog(4095, "0-1 {Black mates}\n");
          SetResultTag("0-1");
        } else {
          PrintAndLog(4095, "1-0 {White mates}\n");
          SetResultTag("1-0");
        }
      } else if (xboard_mode) {
        PrintAndLog(4095, "1/2-1/2 {stalemate}\n");
      } else {
        PrintReversed(4095, "stalemate");
      }
      ValidatePosition(tree, 0, 0, "Main(2)");
      if (value < -32757) LearnResult(tree, program_wtm);
      AgeHistoryTables();
      continue;
    }

    if (value > kMateBound && value < 32766) {
      PrintAndLog(0x80, "\nmate in %d moves.\n\n", (32768 - value) / 2);
      SendKibitz(0, 1, 0, (32768 - value) / 2, 0, 0, 0, kibitz_text);
    }
    if (value < -kMateBound && value > -32767) {
      PrintAndLog(0x80, "\nmated in %d moves.\n\n", (value + 32768) / 2);
      SendKibitz(0, 1, 0, -((value + 32768) / 2), 0, 0, 0, kibitz_text);
    }
    const Move move = last_pv.path_moves[1];
    AnnounceProgramMove(tree, move);
    if (value == 32766) {
      if (program_wtm) {
        PrintAndLog(4095, "1-0 {White mates}\n");
        SetResultTag("1-0");
      } else {
        PrintAndLog(4095, "0-1 {Black mates}\n");
        SetResultTag("0-1");
      }
    }

    const int used = think_end_time - think_start_time;
    PrintTimeUsed(used);
    UpdateClocks(0, used);

    WriteGameSlot(2 * move_number - wtm - 1, FormatMoveSAN(move, tree, 0, wtm));
    RecordPositionLearning(previous_value, tree, wtm, value);
    previous_value = value;
    MakeMoveRoot(tree, move, wtm);
    AnnounceDraws(tree, wtm, 1, previous_value, &value);
    if (log_file && time_limit > 500) {
      PrintBoard(tree->pos, log_file);
      FlushLog();
    }
    TakePonderMoveFromLine(tree);

    wtm = !wtm;
    if (book_move) {
      moves_out_of_book = 0;
      predicted++;
      if (ponder_move)
        snprintf(book_ponder_text, sizeof(book_ponder_text), "%s",
                 FormatMoveSAN(ponder_move, tree, 0, wtm));
    } else {
      moves_out_of_book++;
    }
    if (wtm) move_number++;
    ValidatePosition(tree, 0, last_pv.path_moves[1], "Main(2)");
    SendKibitzSummary(tree);
    DecideResignOrDraw(tree, value);
    if (moves_out_of_book)
      LearnBook(0, tree, program_wtm, last_value, last_pv.path_depth + 2, 0);
    if (value < -32757) LearnResult(tree, program_wtm);
    AgeHistoryTables();
    if (tournament_mode) {
      std::strcpy(input_line, "clock");
      ExecuteCommand(tree);
      PrintAndLog(0x80, "if clocks are wrong, use 'clock' command to adjust them\n");
    }
  }
}
