// Position consistency check. Consistent positions must pass silently; for
// corrupted ones the report is checked line by line in a child process (the
// check ends the program), with the child's standard output sent to standard
// error where the death test reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// Kings on e1/e8, rooks on h1/h8, short castling for both.
const char kBaseFen[] = "4k2r/8/8/8/8/8/8/4K2R w Kk - 0 1";

// The move handed to the check; every field different so their order shows.
const Move kMove = MakeMoveWord(G7, H8, pawn, rook, queen);
const char kMoveLine[] =
    "move=  piece=1, from=54, to=63, captured=6, promote=7\n";

// POSIX extended regular expression matching exactly text.
std::string ExactRegex(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    switch (c) {
      case '.': case '[': case '(': case ')': case '*': case '+': case '?':
      case '{': case '|': case '$': case '\\':
        re += '[';
        re += c;
        re += ']';
        break;
      case '^':
        re += "\\^";
        break;
      default:
        re += c;
    }
  }
  return re + "$";
}

// Two sets side by side, ranks 8 to 1, as the bitboard display shows them;
// rotated boards show each man at its rotated position.
std::string TwoBoards(const std::set<int>& a, const std::set<int>& b) {
  std::string text;
  char label[16];
  for (int r = 7; r >= 0; r--) {
    std::snprintf(label, sizeof label, "%2d ", 8 * r);
    text += std::string("  ") + label;
    for (int f = 0; f < 8; f++) text += a.count(8 * r + f) ? "X " : "- ";
    text += std::string("     ") + label;
    for (int f = 0; f < 8; f++) text += b.count(8 * r + f) ? "X " : "- ";
    text += "\n";
  }
  return text;
}

const char kRule[] = "       +---+---+---+---+---+---+---+---+\n";

// The board diagram from its eight rank rows, rank 8 first.
std::string Diagram(const char* const (&ranks)[8]) {
  std::string text = std::string("\n") + kRule;
  for (int i = 0; i < 8; i++) {
    text += "    " + std::to_string(8 - i) + "  " + ranks[i] + "\n" + kRule;
  }
  return text + "         a   b   c   d   e   f   g   h\n\n";
}

const char* const kEmptyRank = "|   |   |   |   |   |   |   |   |";
const char* const kBaseRanks[8] = {
    "|   |   |   |   | *K|   |   | *R|", kEmptyRank, kEmptyRank, kEmptyRank,
    kEmptyRank, kEmptyRank, kEmptyRank, "|   |   |   |   | K |   |   | R |"};
const char* const kKnightOnD4Ranks[8] = {
    "|   |   |   |   | *K|   |   | *R|", kEmptyRank, kEmptyRank, kEmptyRank,
    "|   |   |   | N |   |   |   |   |", kEmptyRank, kEmptyRank,
    "|   |   |   |   | K |   |   | R |"};

std::string Dump(const std::string& diagram, int ply, const char* nodes = "0",
                 int cpu = 0) {
  std::string text = "processor id: cpu-" + std::to_string(cpu) + "\n" +
                     "current move:\n" + kMoveLine + diagram + "called from test, ply=" +
                     std::to_string(ply) + "\n" + "node=" + nodes + "\n" +
                     "active path:\n";
  for (int i = 0; i < ply; i++) text += kMoveLine;
  return text;
}

// Loads the base position with every PlyState up to ply equal to the root's.
void LoadBase(int ply) {
  LoadFen(kBaseFen);
  for (int i = 1; i <= ply; i++) root_tree->ply_state[i] = root_tree->ply_state[0];
  root_tree->nodes_searched = 0;
  root_tree->thread_id = 0;
}

void ValidateInChild(int ply) {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  ValidatePosition(root_tree, ply, kMove, "test");
}

struct CorruptionCase {
  const char* name;
  std::function<void(Position*)> corrupt;
  std::string report;  // the lines before the dump
  const char* const (&ranks)[8];
};

// The faults are planted in this process's root record before each child
// inherits it: the record is put back (thread 0, no nodes, the start
// position) for the tests that come after.
class ValidatePositionDeathTest : public testing::Test {
 protected:
  void TearDown() override {
    LoadBase(1);
    LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    root_tree->ply_state[1] = root_tree->ply_state[0];
  }
};

TEST_F(ValidatePositionDeathTest, ReportsEachFault) {
  const CorruptionCase cases[] = {
      {"extra White knight in board only",
       [](Position* pos) { pos->board[D4] = knight; },
       // rl90 positions: e1 32, h1 56, e8 39, h8 63, d4 27; rl45: 14, 56, 3,
       // 32, 28; rr45: 0, 32, 18, 63, 59.
       "ERROR occupied squares (rotated left 90) is bad!\n" +
           TwoBoards({32, 56, 39, 63, 27}, {32, 56, 39, 63}) +
           "ERROR occupied squares (rotated left 45) is bad!\n" +
           TwoBoards({14, 56, 3, 32, 28}, {14, 56, 3, 32}) +
           "ERROR occupied squares (rotated right 45) is bad!\n" +
           TwoBoards({0, 32, 18, 63, 59}, {0, 32, 18, 63}) +
           "ERROR!  w_knight/board[27] don't agree!\n"
           "ERROR!  board[27]=2, should be 0\n"
           "ERROR!  hash_key is bad.\n",
       kKnightOnD4Ranks},
      {"material counts", [](Position* pos) {
         pos->material_evaluation = 100;
         pos->black_minors = 1;
       },
       "ERROR  material_evaluation is wrong, good=0, bad=100\n"
       "ERROR  black_minors is wrong, good=0, bad=1\n",
       kBaseRanks},
      {"White pawn in its bitboard only",
       [](Position* pos) { pos->w_pawn |= SquareBit(E4); },
       "ERROR white occupied squares is bad!\n" + TwoBoards({4, 7, 28}, {4, 7}) +
           "ERROR  material_evaluation is wrong, good=100, bad=0\n"
           "ERROR  white_pawns is wrong, good=1, bad=0\n"
           "ERROR!  board[28]=0, should be 1\n",
       kBaseRanks},
      {"knight board shares the king's square",
       [](Position* pos) {
         pos->w_knight |= SquareBit(E1);
         pos->material_evaluation += 300;
         pos->white_pieces += 3;
         pos->white_minors += 1;
       },
       "ERROR two pieces on same square\n"
       "ERROR!  board[4]=3, should be 2\n",
       kBaseRanks},
      // Three boards on one square: the OR of the boards equals their XOR.
      {"knight and bishop boards share the king's square",
       [](Position* pos) {
         pos->w_knight |= SquareBit(E1);
         pos->w_bishop |= SquareBit(E1);
         pos->bishops_queens |= SquareBit(E1);
         pos->material_evaluation += 600;
         pos->white_pieces += 6;
         pos->white_minors += 2;
       },
       "ERROR two pieces on same square\n"
       "ERROR!  board[4]=3, should be 2\n"
       "ERROR!  board[4]=3, should be 5\n",
       kBaseRanks},
      {"White king square off the board",
       [](Position* pos) { pos->white_king = 70; },
       "ERROR white occupied squares is bad!\n" + TwoBoards({7}, {4, 7}) +
           "ERROR!  board[70]=0, should be 3\n"
           "ERROR!  w_king/board[4] don't agree!\n"
           "ERROR!  board[4]=3, should be 0\n",
       kBaseRanks},
      // No piece has code 9: no key, no diagram text (shown empty).
      {"piece code out of range in board",
       [](Position* pos) { pos->board[D4] = 9; },
       "ERROR occupied squares (rotated left 90) is bad!\n" +
           TwoBoards({32, 56, 39, 63, 27}, {32, 56, 39, 63}) +
           "ERROR occupied squares (rotated left 45) is bad!\n" +
           TwoBoards({14, 56, 3, 32, 28}, {14, 56, 3, 32}) +
           "ERROR occupied squares (rotated right 45) is bad!\n" +
           TwoBoards({0, 32, 18, 63, 59}, {0, 32, 18, 63}) +
           "ERROR!  board[27]=9, should be 0\n",
       kBaseRanks},
      {"rooks_queens", [](Position* pos) { pos->rooks_queens = 0; },
       "ERROR rooks_queens is bad!\n" + TwoBoards({7, 63}, {}), kBaseRanks},
      {"pawn_hash_key", [](Position* pos) { pos->pawn_hash_key ^= 1; },
       "ERROR!  pawn_hash_key is bad.\n", kBaseRanks},
  };
  for (const CorruptionCase& c : cases) {
    LoadBase(1);
    c.corrupt(&root_tree->pos);
    EXPECT_EXIT(ValidateInChild(1), testing::ExitedWithCode(1),
                ExactRegex(c.report + Dump(Diagram(c.ranks), 1)))
        << c.name;
  }
}

TEST_F(ValidatePositionDeathTest, WrongTotalPiecesAlone) {
  LoadBase(3);
  root_tree->pos.TotalPieces = 5;
  root_tree->nodes_searched = 5000000000ull;  // beyond 32 bits
  root_tree->thread_id = 2;
  EXPECT_EXIT(ValidateInChild(3), testing::ExitedWithCode(1),
              ExactRegex("ERROR!  TotalPieces is wrong, correct=4  bad=5\n" +
                         Dump(Diagram(kBaseRanks), 3, "5000000000", 2)));
}

TEST_F(ValidatePositionDeathTest, KeyUsesThePlyGiven) {
  // Ply 1 says White has lost its castling right; the key still has it.
  LoadBase(1);
  root_tree->ply_state[1].w_castle = 0;
  EXPECT_EXIT(ValidateInChild(1), testing::ExitedWithCode(1),
              ExactRegex("ERROR!  hash_key is bad.\n" + Dump(Diagram(kBaseRanks), 1)));
  // Castled (-4) counts as no rights.
  root_tree->ply_state[1].w_castle = -4;
  EXPECT_EXIT(ValidateInChild(1), testing::ExitedWithCode(1),
              ExactRegex("ERROR!  hash_key is bad.\n" + Dump(Diagram(kBaseRanks), 1)));
}

TEST_F(ValidatePositionDeathTest, ReportLinesFollowTheDisplayMask) {
  // Without display bit 0x80 only the dump (always shown) remains.
  LoadBase(1);
  root_tree->pos.TotalPieces = 5;
  EXPECT_EXIT(
      {
        display_options = 0xCFF & ~0x80;
        ValidateInChild(1);
      },
      testing::ExitedWithCode(1), ExactRegex(Dump(Diagram(kBaseRanks), 1)));
}

// Runs checks in a child that must print nothing and end normally.
void ExpectSilent(const std::function<void()>& checks) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        checks();
        std::fflush(stdout);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST_F(ValidatePositionDeathTest, ConsistentAfterEveryMoveOfThePerftPositions) {
  const std::vector<PerftCase> suite = ReadPerftSuite(TestDataPath("perft.epd"));
  ASSERT_GT(suite.size(), 100u);
  ExpectSilent([&suite] {
    for (const PerftCase& c : suite) {
      const int side = LoadFen(c.fen);
      root_tree->ply_state[1] = root_tree->ply_state[0];
      ValidatePosition(root_tree, 0, 0, "test");
      ValidatePosition(root_tree, 1, 0, "test");
      for (Move m : LegalMoves(root_tree, 1, side)) {
        MakeMove(root_tree, 1, m, side);
        ValidatePosition(root_tree, 2, m, "test");
        UnmakeMove(root_tree, 1, m, side);
        ValidatePosition(root_tree, 1, m, "test");
      }
    }
  });
}

TEST_F(ValidatePositionDeathTest, ConsistentAlongRandomGames) {
  const std::vector<PerftCase> suite = ReadPerftSuite(TestDataPath("perft.epd"));
  ASSERT_GT(suite.size(), 100u);
  ExpectSilent([&suite] {
    std::mt19937 rng(17);
    for (size_t i = 0; i < suite.size(); i += 3) {
      // In the search: down to ply 60 and back.
      int side = LoadFen(suite[i].fen);
      root_tree->ply_state[1] = root_tree->ply_state[0];
      Move path[64];
      int ply = 1;
      for (; ply <= 60; ply++) {
        const std::vector<Move> moves = LegalMoves(root_tree, ply, side);
        if (moves.empty()) break;
        path[ply] = moves[rng() % moves.size()];
        MakeMove(root_tree, ply, path[ply], side);
        ValidatePosition(root_tree, ply + 1, path[ply], "test");
        side = !side;
      }
      while (--ply >= 1) {
        side = !side;
        UnmakeMove(root_tree, ply, path[ply], side);
        ValidatePosition(root_tree, ply, path[ply], "test");
      }
      // At the root, as the game loop checks after each move.
      side = LoadFen(suite[i].fen);
      for (int n = 0; n < 80; n++) {
        const std::vector<Move> moves = LegalMoves(root_tree, 0, side);
        if (moves.empty()) break;
        const Move m = moves[rng() % moves.size()];
        MakeMoveRoot(root_tree, m, side);
        side = !side;
        ValidatePosition(root_tree, 0, m, "Main(1)");
      }
    }
  });
}

}  // namespace
