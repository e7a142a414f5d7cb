// The board editor: a line-driven editor of the game position for people and
// for xboard's protocol-1 "edit" sequence ("edit", "#", placements, "c",
// placements, "."). The board is edited in place; at the finish the position
// is rebuilt, its castling rights derived from the placement, and the game
// counters reset. A board the engine cannot play on is refused and the
// position from before the edit comes back.
#include <cstring>

#include "frontend/frontend.h"

namespace {

// A letter's place in this table, halved, is its piece code; '*' stands on
// code 4, which is no piece.
constexpr const char kEditorLetters[] = "xXPpNnKk**BbRrQq";

int EditorPieceCode(char letter) {
  if (letter == '*') return -1;
  const char* at = std::strchr(kEditorLetters, letter);
  if (!letter || !at) return -1;
  return static_cast<int>(at - kEditorLetters) / 2;
}

// The square of a file letter and a rank digit, or -1.
int EditorSquare(const char* text) {
  if (text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return -1;
  return Square(text[0] - 'a', text[1] - '1');
}

// The first, second, seventh and eighth ranks all occupied: a full set-up.
int IsFullSetUp(const int8_t* board) {
  static const int kRanks[4] = {0, 1, 6, 7};
  for (int r : kRanks)
    for (int f = 0; f < 8; f++)
      if (!board[Square(f, r)]) return 0;
  return 1;
}

int HasStartingBackRanks(const int8_t* board) {
  static const int8_t kBackRank[8] = {rook, knight, bishop, queen, king, bishop, knight, rook};
  for (int f = 0; f < 8; f++)
    if (board[Square(f, 0)] != kBackRank[f] || board[Square(f, 7)] != -kBackRank[f]) return 0;
  return 1;
}

// A fully set-up board with other back ranks (a shuffle start) may not castle.
void DeriveCastlingRights(const int8_t* board, PlyState* ps) {
  ps->w_castle = 0;
  ps->b_castle = 0;
  ps->enpassant = 0;
  if (IsFullSetUp(board) && !HasStartingBackRanks(board)) return;
  if (board[E1] == king) {
    if (board[A1] == rook) ps->w_castle |= 2;
    if (board[H1] == rook) ps->w_castle |= 1;
  }
  if (board[E8] == -king) {
    if (board[A8] == -rook) ps->b_castle |= 2;
    if (board[H8] == -rook) ps->b_castle |= 1;
  }
}

// One word of the editor. 1 when it finishes the edit.
int EditWord(SearchTree* tree, const char* word, int* white) {
  int8_t* board = tree->pos.board;
  if (!std::strcmp(word, "white")) {
    *white = 1;
  } else if (!std::strcmp(word, "black")) {
    *white = 0;
  } else if (!std::strcmp(word, "#")) {
    std::memset(board, 0, 64);
  } else if (!std::strcmp(word, "c")) {
    *white = !*white;
  } else if (!std::strcmp(word, "d")) {
    PrintBoard(tree->pos, stdout);
  } else if (!std::strcmp(word, "end") || !std::strcmp(word, ".")) {
    return 1;
  } else if (std::strlen(word) == 3) {
    const int code = EditorPieceCode(word[0]);
    if (code < 0) return 0;
    const int square = EditorSquare(word + 1);
    if (square < 0) {
      printf("unrecognized square %s\n", word);
      return 0;
    }
    board[square] = static_cast<int8_t>(*white ? code : -code);
  } else if (std::strlen(word) == 2) {
    const int square = EditorSquare(word);
    if (square < 0) {
      printf("unrecognized square %s\n", word);
      return 0;
    }
    board[square] = static_cast<int8_t>(*white ? pawn : -pawn);
  } else {
    printf("unrecognized piece %s\n", word);
  }
  return 0;
}

}  // namespace

int EditBoard() {
  SearchTree* tree = root_tree;
  const Position saved_position = tree->pos;
  const PlyState saved_state = tree->ply_state[0];
  uint64_t* const saved_fill_w = tree->rep_fill_w;
  uint64_t* const saved_fill_b = tree->rep_fill_b;
  char line[kInputLineSize];
  char words_text[kMaxWords][kWordSize];
  char* words[kMaxWords];
  for (int i = 0; i < kMaxWords; i++) words[i] = words_text[i];

  int white = 1;
  int finished = 0;
  while (!finished) {
    if (input_stream == stdin && !xboard_mode) {
      printf("edit(%s): ", white ? "white" : "black");
      fflush(stdout);
    }
    const int read = ReadInputLine(line, 1);
    if (read < 0) break;
    // An input file that ended hands back to the stream it interrupted.
    if (read == 0) continue;
    const int n = SplitWords(line, " \t;", words);
    if (n == 0) continue;
    if (xboard_mode) PrintAndLog(0x80, "edit.command:%s\n", words[0]);
    finished = EditWord(tree, words[0], &white);
  }

  // The search relies on one king a side, no pawn on a back rank and move
  // lists no longer than a side's sixteen men can make; a king of the side
  // that is not to move must not be in check.
  int playable = finished && FenBoardIsSound(tree->pos.board);
  if (playable) {
    DeriveCastlingRights(tree->pos.board, &tree->ply_state[0]);
    RebuildBitboards(&tree->ply_state[0]);
    const int other_king = wtm ? tree->pos.black_king : tree->pos.white_king;
    if (IsSquareAttacked(tree, other_king, wtm)) {
      printf("side not on move is in check\n");
      playable = 0;
    }
  }
  if (!playable) {
    if (finished) printf("illegal position, the position before the edit is kept.\n");
    tree->pos = saved_position;
    tree->ply_state[0] = saved_state;
    tree->rep_fill_w = saved_fill_w;
    tree->rep_fill_b = saved_fill_b;
    return 0;
  }
  if (log_file) {
    PrintBoard(tree->pos, log_file);
    FlushLog();
  }
  tree->rep_fill_w = tree->rep_list_w;
  tree->rep_fill_b = tree->rep_list_b;
  // The key goes into the list of the side to move, as the FEN reader does.
  if (wtm)
    *tree->rep_fill_w++ = tree->pos.hash_key;
  else
    *tree->rep_fill_b++ = tree->pos.hash_key;
  move_number = 1;
  tree->ply_state[0].rule_50_moves = 0;
  moves_out_of_book = 0;
  opening = 0;
  middle_game = 1;
  end_game = 0;
  lazy_eval_margin = 100;
  return 1;
}

int HandleEdit(SearchTree* tree) {
  if (thinking || pondering) return 2;
  if (EditBoard()) StartGameFromPosition(tree);
  return 1;
}
