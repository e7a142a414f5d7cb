// Position and record commands that stand on the core alone: FEN set-up,
// the mirrored boards, wild 7, the FEN writer, the move-generator counts and
// timings, command files, and the PGN tags.
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

// Castling status that still fits the board: a right is kept only while the
// king and that rook stand on their home squares.
int8_t FittingCastleStatus(int8_t status, const int8_t* board, int king_square,
                           int king_code, int rook_code) {
  if (status <= 0) return status;
  int8_t kept = 0;
  if (board[king_square] == king_code) {
    if ((status & 1) && board[king_square + 3] == rook_code) kept |= 1;
    if ((status & 2) && board[king_square - 4] == rook_code) kept |= 2;
  }
  return kept;
}

// An en-passant square fits when the pawn that just moved two squares stands
// in front of it and a pawn of the side to move stands beside that pawn.
int EnpassantFits(const int8_t* board, int target, int side) {
  const int rank = side ? 5 : 2;
  if (Rank(target) != rank) return 0;
  const int moved = side ? target - 8 : target + 8;
  const int origin = side ? target + 8 : target - 8;
  const int mover = side ? -1 : 1;
  if (board[moved] != mover || board[target] != 0 || board[origin] != 0) return 0;
  const int own = -mover;
  return (File(moved) > 0 && board[moved - 1] == own) ||
         (File(moved) < 7 && board[moved + 1] == own);
}

void KeepFittingRightsAndRebuild(SearchTree* tree) {
  PlyState* ps = &tree->ply_state[0];
  const int8_t* board = tree->pos.board;
  ps->w_castle = FittingCastleStatus(ps->w_castle, board, E1, king, rook);
  ps->b_castle = FittingCastleStatus(ps->b_castle, board, E8, -king, -rook);
  if (ps->enpassant && !EnpassantFits(board, ps->enpassant, wtm)) ps->enpassant = 0;
  RebuildBitboards(ps);
}

int8_t SwapCastleSides(int8_t status) {
  if (status <= 0) return status;
  return static_cast<int8_t>(((status & 1) << 1) | ((status & 2) >> 1));
}

void WaitForCpuClockTick() {
  const uint32_t start = ReadCpuMilliseconds();
  while (ReadCpuMilliseconds() == start) {
  }
}

void PrintRate(const char* what, long long moves, double seconds) {
  printf("%s %lld moves, time=%.2f seconds\n", what, moves, seconds);
  const long long rate = seconds > 0 ? static_cast<long long>(moves / seconds) : 0;
  printf("%s %lld moves per second\n", what, rate);
}

// Appends text to a tag, cut to the tag's room.
void AppendToTag(char* tag, size_t size, const char* text) {
  const size_t used = std::strlen(tag);
  if (used + 1 >= size) return;
  std::strncat(tag, text, size - used - 1);
}

}  // namespace

int HandleSetboard(SearchTree* tree) {
  SetBoardFromInputLine(tree);
  return 1;
}

int HandleFenLine(SearchTree* tree) {
  nargs = SplitWords(input_line, " \t;=", args);
  if (ParseFEN(nargs, args, 0)) StartGameFromPosition(tree);
  return 1;
}

int HandleFlip(SearchTree* tree) {
  const Position old_pos = tree->pos;
  const PlyState old_state = tree->ply_state[0];
  int8_t* board = tree->pos.board;
  for (int r = 0; r < 4; r++) {
    for (int f = 0; f < 8; f++) {
      const int8_t low = board[Square(f, r)];
      board[Square(f, r)] = static_cast<int8_t>(-board[Square(f, 7 - r)]);
      board[Square(f, 7 - r)] = static_cast<int8_t>(-low);
    }
  }
  // The men change colour, so the rights and the en-passant square go with
  // them to the other side of the board.
  PlyState* ps = &tree->ply_state[0];
  const int8_t white = ps->w_castle;
  ps->w_castle = ps->b_castle;
  ps->b_castle = white;
  if (ps->enpassant) ps->enpassant ^= 56;
  KeepFittingRightsAndRebuild(tree);
  // The side to move stays: the colours changing can put the other king in
  // check, and such a position cannot be played.
  const int other_king = wtm ? tree->pos.black_king : tree->pos.white_king;
  if (IsSquareAttacked(tree, other_king, wtm)) {
    tree->pos = old_pos;
    tree->ply_state[0] = old_state;
    PrintAndLog(4095, "ERROR side not on move is in check!\n");
  }
  return 1;
}

int HandleFlop(SearchTree* tree) {
  int8_t* board = tree->pos.board;
  for (int r = 0; r < 8; r++) {
    for (int f = 0; f < 4; f++) {
      const int8_t left = board[Square(f, r)];
      board[Square(f, r)] = board[Square(7 - f, r)];
      board[Square(7 - f, r)] = left;
    }
  }
  PlyState* ps = &tree->ply_state[0];
  ps->w_castle = SwapCastleSides(ps->w_castle);
  ps->b_castle = SwapCastleSides(ps->b_castle);
  if (ps->enpassant) ps->enpassant ^= 7;
  KeepFittingRightsAndRebuild(tree);
  return 1;
}

int HandleWild(SearchTree* tree) {
  if (nargs < 2) {
    printf("usage:  wild <value>\n");
    return 1;
  }
  if (ReadClampedNumber(args[1]) != 7) {
    printf("sorry, only wild7 implemented at present\n");
    return 1;
  }
  std::strcpy(input_line, "setboard 4k/5ppp/////PPP/3K/ w");
  return ExecuteCommand(tree);
}

int HandleSavepos(SearchTree* tree) {
  // Split again without '/', so that a file name keeps its directories.
  nargs = SplitWords(input_line, " \t;=", args);
  FILE* out = stdout;
  int to_stored_text = 0;
  if (nargs > 1) {
    if (std::strcmp(args[1], "*") == 0) {
      to_stored_text = 1;
      initial_position_text[0] = 0;
    } else {
      out = OpenOutputFile();
      if (!out) return 1;
    }
  }
  char text[sizeof(initial_position_text)];
  // During a search the tree's head is a node of the search; the game's
  // position is the one shown by the display commands.
  const int8_t* board = thinking || pondering ? display_position.board : tree->pos.board;
  FormatPositionText(board, wtm, &tree->ply_state[0], text);
  if (to_stored_text) {
    std::strcpy(initial_position_text, text);
    StoreStartPositionFile();
    return 1;
  }
  fprintf(out, "setboard %s\n", text);
  if (out != stdout) {
    fprintf(out, "exit\n");
    if (!CloseOutputFile(out, args[1])) return 1;
  }
  printf("FEN save complete.\n");
  fflush(stdout);
  return 1;
}

int HandlePerft(SearchTree* tree) {
  WaitForCpuClockTick();
  const uint32_t start = ReadCpuMilliseconds();
  if (nargs < 2) {
    printf("usage:  perftest <depth>\n");
    return 1;
  }
  tree->ply_state[1] = tree->ply_state[0];
  tree->last[1] = tree->move_list;
  // The per-ply arrays hold plies 1 to 64, and a count of depth d uses the
  // plies 1 to d + 1.
  int depth = 0;
  if (!ReadIntInRange(args[1], 1, kMaxPly - 1, &depth)) {
    PrintAndLog(4095, "usage:  perft <maxply>\n");
    return 1;
  }
  perft_total = 0;
  Perft(tree, 1, depth, wtm);
  const double seconds = (ReadCpuMilliseconds() - start) / 1000.0;
  printf("total moves=%" PRIu64 "  time=%.2f\n", perft_total, seconds);
  fflush(stdout);
  return 1;
}

int HandlePerf(SearchTree* tree) {
  constexpr int kRepeats = 1000000;
  // The moves of the game position (ply 0) go into the ply-1 list.
  Move* const first = tree->move_list;
  tree->last[1] = first;
  Move* end = first;

  WaitForCpuClockTick();
  uint32_t start = ReadCpuMilliseconds();
  for (int i = 0; i < kRepeats; i++) {
    end = GenerateCaptures(tree, 0, wtm, first);
    end = GenerateNonCaptures(tree, 0, wtm, end);
  }
  const long long moves = static_cast<long long>(end - first) * kRepeats;
  PrintRate("generated", moves, (ReadCpuMilliseconds() - start) / 1000.0);

  WaitForCpuClockTick();
  start = ReadCpuMilliseconds();
  for (int i = 0; i < kRepeats; i++) {
    end = GenerateCaptures(tree, 0, wtm, first);
    end = GenerateNonCaptures(tree, 0, wtm, end);
    for (Move* m = first; m < end; m++) {
      MakeMove(tree, 0, *m, wtm);
      UnmakeMove(tree, 0, *m, wtm);
    }
  }
  PrintRate("generated/made/unmade", moves, (ReadCpuMilliseconds() - start) / 1000.0);
  fflush(stdout);
  return 1;
}

int HandleInput(SearchTree*) {
  nargs = SplitWords(input_line, " \t=", args);
  if (nargs < 2) {
    printf("usage:  input <filename>\n");
    return 1;
  }
  FILE* file = OpenCommandFile(args[1], "file does not exist.\n");
  if (!file) return 1;
  if (!PushInputStream(file)) {
    fclose(file);
    printf("too many nested input files.\n");
  }
  return 1;
}

int HandleEvtest(SearchTree*) {
  // Split again without '/', so that a file name keeps its directories.
  nargs = SplitWords(input_line, " \t;=", args);
  if (nargs < 2) {
    printf("usage:  evtest <filename> [exitcnt]\n");
    return 1;
  }
  RunEvalTest(args[1]);
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  return 1;
}

int HandleTags(SearchTree*) {
  WritePGNTags(stdout);
  fflush(stdout);
  return 1;
}

int HandlePgn(SearchTree*) {
  if (nargs < 3) {
    printf("usage:  pgn <tag> <value>\n");
    return 1;
  }
  struct Tag {
    const char* name;
    char* text;
    size_t size;
    int all_words;
  };
  const Tag tags[] = {
      {"Event", pgn_tags.event, sizeof(pgn_tags.event), 1},
      {"Site", pgn_tags.site, sizeof(pgn_tags.site), 1},
      {"White", pgn_tags.white, sizeof(pgn_tags.white), 1},
      {"Black", pgn_tags.black, sizeof(pgn_tags.black), 1},
      {"Round", pgn_tags.round, sizeof(pgn_tags.round), 0},
      {"WhiteElo", pgn_tags.white_elo, sizeof(pgn_tags.white_elo), 0},
      {"BlackElo", pgn_tags.black_elo, sizeof(pgn_tags.black_elo), 0},
  };
  for (const Tag& tag : tags) {
    if (std::strcmp(args[1], tag.name) != 0) continue;
    tag.text[0] = 0;
    if (tag.all_words) {
      for (int i = 2; i < nargs; i++) {
        AppendToTag(tag.text, tag.size, args[i]);
        AppendToTag(tag.text, tag.size, " ");
      }
    } else {
      AppendToTag(tag.text, tag.size, args[2]);
    }
  }
  return 1;
}
