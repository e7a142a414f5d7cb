// Writes a PGN collection of legal games for the book-building benchmark:
// seeded, so every run makes the same file. Games open with a few dozen
// common lines cut at random, go on with random legal moves (captures and
// central pawn moves a little more likely) to lengths of 20 to 120 plies,
// and end with mixed results.
// usage: make_games <games> <file> [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"

namespace {

// Each entry is SAN from the standard start position, White first, with moves split by single
// spaces. An entry needs at least two moves, because main takes a remainder by the move count less
// one, and must fit the 255 characters main copies.
const char* const kOpenings[] = {
    "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O",
    "e4 e5 Nf3 Nc6 Bc4 Bc5 c3 Nf6 d4 exd4 cxd4 Bb4+",
    "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6 Be3 e5 Nb3 Be6",
    "e4 c5 Nf3 Nc6 d4 cxd4 Nxd4 g6 Nc3 Bg7 Be3 Nf6 Bc4",
    "e4 c5 Nc3 Nc6 g3 g6 Bg2 Bg7 d3 d6",
    "e4 e6 d4 d5 Nc3 Bb4 e5 c5 a3 Bxc3+ bxc3 Ne7",
    "e4 c6 d4 d5 Nc3 dxe4 Nxe4 Bf5 Ng3 Bg6 h4 h6",
    "e4 d5 exd5 Qxd5 Nc3 Qa5 d4 Nf6 Nf3 c6",
    "e4 d6 d4 Nf6 Nc3 g6 f4 Bg7 Nf3 O-O",
    "d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7 e3 O-O Nf3 h6",
    "d4 d5 c4 c6 Nf3 Nf6 Nc3 dxc4 a4 Bf5 e3 e6",
    "d4 d5 c4 dxc4 Nf3 Nf6 e3 e6 Bxc4 c5 O-O a6",
    "d4 Nf6 c4 e6 Nc3 Bb4 e3 O-O Bd3 d5 Nf3 c5",
    "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6",
    "d4 Nf6 c4 e6 Nf3 b6 g3 Ba6 b3 Bb4+ Bd2 Be7",
    "d4 Nf6 c4 c5 d5 e6 Nc3 exd5 cxd5 d6 e4 g6",
    "d4 f5 g3 Nf6 Bg2 g6 Nf3 Bg7 O-O O-O c4 d6",
    "c4 e5 Nc3 Nf6 Nf3 Nc6 g3 d5 cxd5 Nxd5 Bg2 Nb6",
    "c4 c5 Nc3 Nc6 g3 g6 Bg2 Bg7 Nf3 e6",
    "Nf3 d5 g3 Nf6 Bg2 c6 O-O Bg4 d3 Nbd7",
    "Nf3 Nf6 c4 g6 Nc3 d5 cxd5 Nxd5 Qa4+",
    "e4 e5 f4 exf4 Nf3 g5 h4 g4 Ne5",
    "e4 e5 Nf3 Nf6 Nxe5 d6 Nf3 Nxe4 d4 d5 Bd3",
    "e4 Nf6 e5 Nd5 d4 d6 Nf3 Bg4 Be2 e6",
    "b3 e5 Bb2 Nc6 e3 d5 Bb5 Bd6",
    "g3 d5 Bg2 e5 d3 Nf6 Nf3 Nc6",
};

// Zero is a fixed point of the shifts in Random, so main puts a nonzero seed here before the first
// draw.
uint64_t rng_state = 0;
uint32_t Random() {
  // xorshift64*: our own seeded stream, separate from the engine's.
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  // The multiplication scrambles the returned value but is not stored back, and the upper half of
  // the product is what callers get.
  return static_cast<uint32_t>((rng_state * 0x2545F4914F6CDD1Dull) >> 32);
}

// Pseudo-legal moves are generated at ply 1 from a copy of the game's state in ply 0, then each is
// tried on the board and kept if its own king is not attacked. An empty result means mate or
// stalemate.
std::vector<Move> Legal(SearchTree* tree, int side) {
  Move list[kMaxMovesPerPly];
  tree->ply_state[1] = tree->ply_state[0];
  Move* end = GenerateCaptures(tree, 1, side, list);
  end = GenerateNonCaptures(tree, 1, side, end);
  std::vector<Move> legal;
  for (Move* m = list; m < end; m++) {
    MakeMove(tree, 1, *m, side);
    // Read after MakeMove, so that a king move is tested on its new square.
    const int king_square = side ? tree->pos.white_king : tree->pos.black_king;
    if (!IsSquareAttacked(tree, king_square, !side)) legal.push_back(*m);
    UnmakeMove(tree, 1, *m, side);
  }
  return legal;
}

// Draws a move in proportion to its weight. With a quiet knight move (4), a pawn capture on the e
// file (4 + 8 + 2 = 14) and a king move (1) the total is 19, and a draw of 10 passes the first (6
// left) and stops at the second (-8). The list must not be empty, or the remainder would be taken
// by zero.
Move PickMove(const std::vector<Move>& legal) {
  std::vector<int> weight;
  int total = 0;
  for (Move m : legal) {
    int w = 4;
    if (Captured(m)) w += 8;
    if (Piece(m) == pawn && File(To(m)) >= 2 && File(To(m)) <= 5) w += 2;
    // Assigned, not added, so a king's capture loses its bonus too.
    if (Piece(m) == king) w = 1;
    weight.push_back(w);
    total += w;
  }
  int r = static_cast<int>(Random() % static_cast<uint32_t>(total));
  for (size_t i = 0; i < legal.size(); i++) {
    r -= weight[i];
    if (r < 0) return legal[i];
  }
  return legal.back();
}

// SAN as other programs read it: a piece move names its file or rank when
// another legal move of the same kind reaches the same square, whether or
// not the check mark would tell them apart.
std::string StandardSAN(SearchTree* tree, int side, Move move, const std::vector<Move>& legal) {
  // The engine's text is returned as it is for pawns, kings and pieces without a rival; otherwise
  // just its check or mate sign is kept.
  std::string san = FormatMoveSAN(move, tree, 0, side);
  const int piece = Piece(move);
  if (piece == pawn || piece == king) return san;
  int same_file = 0, same_rank = 0, others = 0;
  for (Move m : legal) {
    if (m == move || Piece(m) != piece || To(m) != To(move)) continue;
    others++;
    same_file += File(From(m)) == File(From(move));
    same_rank += Rank(From(m)) == Rank(From(move));
  }
  if (!others) return san;
  std::string from;
  // File first, then rank, then both. For rooks on a1 and a5 that can both reach a3, the file is
  // shared and the rank is not, so the first is written R1a3.
  if (!same_file) from = static_cast<char>('a' + File(From(move)));
  else if (!same_rank) from = static_cast<char>('1' + Rank(From(move)));
  else from = std::string(1, static_cast<char>('a' + File(From(move)))) + static_cast<char>('1' + Rank(From(move)));
  std::string suffix;
  if (san.back() == '+' || san.back() == '#') suffix = san.back();
  return std::string(1, piece_letters[piece]) + from + (Captured(move) ? "x" : "") +
         static_cast<char>('a' + File(To(move))) + static_cast<char>('1' + Rank(To(move))) + suffix;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: make_games <games> <file> [seed]\n");
    return 2;
  }
  const int games = atoi(argv[1]);
  FILE* out = fopen(argv[2], "w");
  if (!out) {
    fprintf(stderr, "cannot create %s\n", argv[2]);
    return 1;
  }
  rng_state = argc > 3 ? strtoull(argv[3], nullptr, 10) : 20261226;
  // A seed argument that is zero or not a number ends up here as well.
  if (!rng_state) rng_state = 1;
  InitializeCoreTables();
  root_tree = static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)));
  InitializeSearchTree(root_tree);
  SearchTree* tree = root_tree;
  long moves = 0;
  for (int g = 0; g < games; g++) {
    SetStandardStartPosition(&tree->ply_state[0]);
    int side = 1;
    // The draws come from one stream, so adding, dropping or reordering a Random call changes the
    // games that follow.
    const char* line = kOpenings[Random() % (sizeof(kOpenings) / sizeof(kOpenings[0]))];
    char opening_text[256];
    // strtok writes into the text it splits, so it gets a copy and not the constant table.
    snprintf(opening_text, sizeof(opening_text), "%s", line);
    std::vector<std::string> opening_moves;
    for (char* w = strtok(opening_text, " "); w; w = strtok(nullptr, " ")) opening_moves.push_back(w);
    // From 2 up to the whole line: with 16 moves the remainder is 0 to 14 and keep is 2 to 16.
    const size_t keep = 2 + Random() % (opening_moves.size() - 1);
    const int length = 20 + static_cast<int>(Random() % 101);
    static const char* const kResults[] = {"1-0", "0-1", "1/2-1/2", "1-0", "0-1"};
    const char* result = kResults[Random() % 5];
    std::string moves_text, text;
    for (int ply = 0; ply < length; ply++) {
      Move move = 0;
      const std::vector<Move> legal = Legal(tree, side);
      if (legal.empty()) break;
      if (static_cast<size_t>(ply) < keep && static_cast<size_t>(ply) < opening_moves.size())
        move = ParseMoveText(0, tree, opening_moves[ply].c_str(), side, 1, 0);
      // Zero means that the opening is over or that its text gave no move here; legal is known not
      // to be empty by now.
      if (!move) move = PickMove(legal);
      if (side) text += std::to_string(ply / 2 + 1) + ". ";
      // The text is made before the move is played, while the piece still stands on its starting
      // square.
      text += StandardSAN(tree, side, move, legal);
      text += ' ';
      MakeMoveRoot(tree, move, side);
      side = !side;
      moves++;
      if (text.size() > 70) {
        moves_text += text + "\n";
        text.clear();
      }
    }
    // A game that ended on the board has the board's result.
    if (Legal(tree, side).empty()) {
      // The side to move has no legal move: an attacked king is mate and the other side wins,
      // otherwise it is stalemate. This replaces the result drawn earlier.
      const int king_square = side ? tree->pos.white_king : tree->pos.black_king;
      result = !IsSquareAttacked(tree, king_square, !side) ? "1/2-1/2" : side ? "0-1" : "1-0";
    }
    fprintf(out, "[Event \"Bench\"]\n[Site \"Generated %d\"]\n[Result \"%s\"]\n\n%s%s%s\n\n",
            g + 1, result, moves_text.c_str(), text.c_str(), result);
  }
  fclose(out);
  fprintf(stderr, "%d games, %ld moves\n", games, moves);
  return 0;
}
