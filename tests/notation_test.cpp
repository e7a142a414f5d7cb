// Move text in and out (SAN, coordinates) and the FEN reader. Moves are
// identified through the test helpers' own legal move list and positions
// through the test FEN loader, so the notation is never checked with itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/eval_test_util.h"
#include "tests/test_util.h"

namespace {

constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* kKiwipete =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

int Sq(const char* name) { return Square(name[0] - 'a', name[1] - '1'); }

// The legal move from -> to (with that promotion) of the side to move.
Move Find(const char* from, const char* to, int promote = 0) {
  for (Move m : LegalMoves(root_tree, 0, wtm))
    if (From(m) == Sq(from) && To(m) == Sq(to) && Promote(m) == promote) return m;
  ADD_FAILURE() << "no legal move " << from << to << " promote " << promote;
  return 0;
}

Move Read(const char* text, int silent = 1) {
  return ParseMoveText(0, root_tree, text, wtm, silent, 0);
}

Move ReadCoordinates(const char* text, int silent = 1) {
  return ParseCoordinateMove(root_tree, text, 0, wtm, silent, 0);
}

// Reads aloud and returns what was printed.
std::string ReadAloud(const char* text, Move* result) {
  testing::internal::CaptureStdout();
  *result = Read(text, 0);
  return testing::internal::GetCapturedStdout();
}

std::string San(Move m) { return FormatMoveSAN(m, root_tree, 0, wtm); }

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// ParseFEN on the words of a FEN record; returns what it printed.
std::string SetFen(const std::string& fen, int flag = 0) {
  std::vector<std::string> words = Words(fen);
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  testing::internal::CaptureStdout();
  ParseFEN(static_cast<int>(args.size()), args.data(), flag);
  return testing::internal::GetCapturedStdout();
}

struct Snapshot {
  Position pos;
  PlyState ps;
  int side;
  long fill_w;
  long fill_b;
};

Snapshot Take() {
  return {root_tree->pos, root_tree->ply_state[0], wtm,
          root_tree->rep_fill_w - root_tree->rep_list_w,
          root_tree->rep_fill_b - root_tree->rep_list_b};
}

// Board, root PlyState and side to move.
void ExpectSamePosition(const Snapshot& a, const Snapshot& b, const std::string& what) {
  EXPECT_TRUE(SamePosition(a.pos, b.pos)) << what;
  EXPECT_EQ(std::memcmp(&a.ps, &b.ps, sizeof(PlyState)), 0) << what;
  EXPECT_EQ(a.side, b.side) << what;
}

// All of that and the game record of repetition keys.
void ExpectUnchanged(const Snapshot& a, const Snapshot& b, const std::string& what) {
  ExpectSamePosition(a, b, what);
  EXPECT_EQ(a.fill_w, b.fill_w) << what;
  EXPECT_EQ(a.fill_b, b.fill_b) << what;
}

// The state LoadFen gives for a FEN (the reference for ParseFEN).
Snapshot Reference(const std::string& fen) {
  LoadFen(fen);
  return Take();
}

const std::vector<PerftCase>& Suite() {
  static std::vector<PerftCase> suite = ReadPerftSuite(TestDataPath("perft.epd"));
  return suite;
}

// ---------------------------------------------------------------------------
// Reading moves.

TEST(MoveText, PawnPushInEveryWrittenForm) {
  LoadFen(kStartFen);
  const Move e2e4 = Find("e2", "e4");
  for (const char* text : {"e4", "e2e4", "e2-e4", "Pe4", "pe4"}) {
    EXPECT_EQ(Read(text), e2e4) << text;
  }
  Move m = 1;
  EXPECT_EQ(ReadAloud("E4", &m), "Illegal move: E4\n");
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(Read("bb3"), 0u);  // read as a bishop move, and none fits
  EXPECT_EQ(Read("b3"), Find("b2", "b3"));
}

TEST(MoveText, PawnCapturesWithOrWithoutTheX) {
  LoadFen("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
  const Move exd5 = Find("e4", "d5");
  EXPECT_EQ(Read("exd5"), exd5);
  EXPECT_EQ(Read("ed5"), exd5);
  EXPECT_EQ(Read("ed"), exd5);  // the only pawn capture from e to d
  EXPECT_EQ(Read("e4xd5"), exd5);
  EXPECT_EQ(Read("xd5"), exd5);

  // Doubled pawns that can both take toward the d-file.
  LoadFen("4k3/8/8/3p4/3pP3/4P3/8/4K3 w - - 0 1");
  Move m = 1;
  EXPECT_EQ(ReadAloud("ed", &m), "Illegal move (ambiguous): ed\n");
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(Read("exd4"), Find("e3", "d4"));
  EXPECT_EQ(Read("ed5"), Find("e4", "d5"));
  EXPECT_EQ(ReadAloud("exe5", &m), "Illegal move: exe5\n");
}

TEST(MoveText, CheckMarkOnlyFitsACheck) {
  LoadFen(kStartFen);
  Move m = 1;
  EXPECT_EQ(ReadAloud("Nf3+", &m), "Illegal move: Nf3+\n");
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(Read("Nf3"), Find("g1", "f3"));
  EXPECT_EQ(Read("nf3"), Find("g1", "f3"));

  LoadFen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  EXPECT_EQ(Read("Ra8+"), Find("a1", "a8"));
  EXPECT_EQ(Read("Ra8"), Find("a1", "a8"));
  EXPECT_EQ(Read("Ra7+"), 0u);
  EXPECT_EQ(Read("Ra8#"), Find("a1", "a8"));  // the mate mark is not checked
}

TEST(MoveText, Promotions) {
  LoadFen("8/4P3/8/8/8/8/k7/4K3 w - - 0 1");
  const Move queen_promotion = Find("e7", "e8", queen);
  Move m = 1;
  // The letter right behind the rank names the piece as '=' does.
  EXPECT_EQ(Read("e8Q"), queen_promotion);
  EXPECT_EQ(Read("e8n"), Find("e7", "e8", knight));
  EXPECT_EQ(ReadAloud("e8Qx", &m), "Illegal move: e8Qx\n");
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(Read("e8=Qx"), 0u);
  EXPECT_EQ(Read("e8=Q"), queen_promotion);
  EXPECT_EQ(Read("e8=q"), queen_promotion);
  EXPECT_EQ(Read("e8=N"), Find("e7", "e8", knight));
  EXPECT_EQ(Read("e8=R"), Find("e7", "e8", rook));
  EXPECT_EQ(Read("e8=X"), 0u);
  EXPECT_EQ(Read("e8="), 0u);
  EXPECT_EQ(Read("e8"), 0u);  // four promotions fit
  EXPECT_EQ(Read("e7e8q"), queen_promotion);
  EXPECT_EQ(Read("e7e8=Q"), queen_promotion);
  EXPECT_EQ(Read("e7e8b"), Find("e7", "e8", bishop));
  EXPECT_EQ(Read("e7e8N"), Find("e7", "e8", knight));
  EXPECT_EQ(Read("e7e8k"), 0u);
  EXPECT_EQ(Read("e7e8x"), 0u);
  EXPECT_EQ(ReadAloud("e7e8", &m), "Illegal move: e7e8\n");

  // The auto232 link promotes to a queen whatever the letter says.
  auto232 = 1;
  EXPECT_EQ(Read("e7e8n"), queen_promotion);
  EXPECT_EQ(Read("e7e8"), queen_promotion);
  EXPECT_EQ(Read("e1d1"), Find("e1", "d1"));
  auto232 = 0;
}

TEST(MoveText, CastlingInEveryWrittenForm) {
  LoadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const Move short_castle = Find("e1", "g1"), long_castle = Find("e1", "c1");
  for (const char* text : {"0-0", "O-O", "o-o", "0-0+", "O-O+", "o-o+", "0-0#", "e1g1"})
    EXPECT_EQ(Read(text), short_castle) << text;
  for (const char* text : {"0-0-0", "O-O-O", "o-o-o", "0-0-0+", "O-O-O#", "e1c1"})
    EXPECT_EQ(Read(text), long_castle) << text;
  EXPECT_EQ(ReadCoordinates("O-O"), short_castle);
  EXPECT_EQ(ReadCoordinates("0-0-0"), long_castle);
  EXPECT_EQ(Read("O-O-O-O"), 0u);

  LoadFen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
  EXPECT_EQ(Read("O-O"), Find("e8", "g8"));
  EXPECT_EQ(Read("0-0-0"), Find("e8", "c8"));

  LoadFen(kStartFen);
  Move m = 1;
  EXPECT_EQ(ReadAloud("O-O", &m), "Illegal move: O-O\n");
  EXPECT_EQ(m, 0u);
}

TEST(MoveText, PiecesAndDisambiguation) {
  LoadFen("rnbqkb1r/ppp1pppp/5n2/3p4/3P4/5N2/PPP1PPPP/RNBQKB1R w KQkq - 2 3");
  Move m = 1;
  EXPECT_EQ(ReadAloud("Nd2", &m), "Illegal move (ambiguous): Nd2\n");
  EXPECT_EQ(Read("Nbd2"), Find("b1", "d2"));
  EXPECT_EQ(Read("Nfd2"), Find("f3", "d2"));
  EXPECT_EQ(Read("N1d2"), Find("b1", "d2"));
  EXPECT_EQ(Read("N3d2"), Find("f3", "d2"));
  EXPECT_EQ(Read("Nb1d2"), Find("b1", "d2"));
  EXPECT_EQ(Read("Nb1-d2"), Find("b1", "d2"));
  EXPECT_EQ(Read("Bd2"), Find("c1", "d2"));
  EXPECT_EQ(Read("bd2"), 0u);  // a b-pawn move, and none fits
  EXPECT_EQ(Read("Nxd2"), 0u);  // nothing to take there
  EXPECT_EQ(Read("N?d2"), 0u);  // unrecognizable disambiguation
  EXPECT_EQ(Read("Nbzd2"), 0u);  // two characters: the second must be a rank
  EXPECT_EQ(ReadAloud("Zd2", &m), "Illegal move: Zd2\n");

  LoadFen("4k3/8/8/2b5/8/8/8/4K3 b - - 0 1");
  EXPECT_EQ(Read("bb4"), Find("c5", "b4"));  // two b letters: a bishop move
}

// After the move only marks may follow: a word that merely begins like a move
// is no move, however few moves the position has.
TEST(MoveText, WordsThatOnlyBeginLikeAMove) {
  LoadFen("4k3/8/8/8/8/8/6P1/4K3 w - - 0 1");  // a lone g-pawn
  for (const char* word : {"get", "go4", "g4x", "g4e", "g4+x", "foo", "Kfoo", "Ke2zz", "g=4",
                           "e1-e2-"}) {
    Move m = 1;
    EXPECT_EQ(ReadAloud(word, &m), std::string("Illegal move: ") + word + "\n") << word;
    EXPECT_EQ(m, 0u) << word;
  }
  struct Case {
    const char* text;
    const char* from;
    const char* to;
  };
  const Case marked[] = {{"g4!", "g2", "g4"}, {"g4?!", "g2", "g4"}, {"g3!!", "g2", "g3"},
                         {"Kd2?", "e1", "d2"}, {"Ke1-f1", "e1", "f1"}};
  for (const Case& c : marked) EXPECT_EQ(Read(c.text), Find(c.from, c.to)) << c.text;
}

TEST(MoveText, PonderListInsteadOfGeneration) {
  LoadFen(kStartFen);
  const std::vector<Move> legal = LegalMoves(root_tree, 0, wtm);
  std::copy(legal.begin(), legal.end(), ponder_move_list);
  ponder_move_count = static_cast<int>(legal.size());
  EXPECT_EQ(ParseMoveText(0, root_tree, "Nf3", wtm, 1, 1), Find("g1", "f3"));
  EXPECT_EQ(ParseCoordinateMove(root_tree, "g1f3", 0, wtm, 1, 1), Find("g1", "f3"));
  ponder_move_list[0] = Find("e2", "e4");
  ponder_move_count = 1;
  EXPECT_EQ(ParseMoveText(0, root_tree, "Nf3", wtm, 1, 1), 0u);
  EXPECT_EQ(ParseMoveText(0, root_tree, "e4", wtm, 1, 1), Find("e2", "e4"));
  ponder_move_count = -5;
  EXPECT_EQ(ParseMoveText(0, root_tree, "e4", wtm, 1, 1), 0u);
  ponder_move_count = 0;
}

// Whatever comes in on the command line or from an interface, the readers
// answer with a legal move or 0 and leave the position as it was.
TEST(MoveText, HostileTextLeavesThePositionAlone) {
  LoadFen(kKiwipete);
  const Snapshot before = Take();
  const std::vector<Move> legal = LegalMoves(root_tree, 0, wtm);
  auto is_legal_or_none = [&](Move m) {
    return m == 0 || std::find(legal.begin(), legal.end(), m) != legal.end();
  };

  Move m = 1;
  EXPECT_EQ(Read(nullptr), 0u);
  EXPECT_EQ(ReadAloud("", &m), "");
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(ReadCoordinates(""), 0u);
  EXPECT_EQ(ReadCoordinates("e2"), 0u);
  EXPECT_EQ(ReadCoordinates("i9j9"), 0u);

  // The work buffer holds 123 characters: one more and the text is no move.
  const std::string fits = "a4" + std::string(121, '!');
  ASSERT_EQ(fits.size(), 123u);
  EXPECT_EQ(Read(fits.c_str()), Find("a2", "a4"));
  const std::string too_long = "a4" + std::string(122, '!');
  EXPECT_EQ(ReadAloud(too_long.c_str(), &m), "Illegal move: " + too_long + "\n");
  EXPECT_EQ(m, 0u);
  const std::string long_coordinates = "a2a4" + std::string(300, 'q');
  EXPECT_EQ(ReadAloud(long_coordinates.c_str(), &m), "Illegal move: " + long_coordinates + "\n");
  EXPECT_EQ(ReadCoordinates(long_coordinates.c_str()), 0u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ParseMoveText(0, root_tree, too_long.c_str(), wtm, 1, 0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::mt19937 rng(20240611);
  const std::string alphabet = "abcdefgh12345678NBRQKPnbrqkpxX+=#-Oo0 *";
  for (int i = 0; i < 20000; i++) {
    const int len = static_cast<int>(rng() % 12) + (i % 50 == 0 ? 120 : 0);
    std::string text;
    for (int k = 0; k < len; k++) {
      if (i % 3 == 0) text += static_cast<char>(rng() % 255 + 1);  // any byte but NUL
      else text += alphabet[rng() % alphabet.size()];
    }
    EXPECT_TRUE(is_legal_or_none(Read(text.c_str()))) << text;
    EXPECT_TRUE(is_legal_or_none(ReadCoordinates(text.c_str()))) << text;
  }
  ExpectUnchanged(before, Take(), "after hostile text");
}

// ---------------------------------------------------------------------------
// Writing moves.

struct SanCase {
  const char* fen;
  const char* from;
  const char* to;
  int promote;
  const char* san;
  const char* long_form;
};

TEST(SanText, KnownMoves) {
  const char* const start_after_d4_d5_nf3_nf6 =
      "rnbqkb1r/ppp1pppp/5n2/3p4/3P4/5N2/PPP1PPPP/RNBQKB1R w KQkq - 2 3";
  const SanCase cases[] = {
      {kStartFen, "e2", "e4", 0, "e4", "e2e4"},
      {kStartFen, "g1", "f3", 0, "Nf3", "Ng1f3"},
      {kKiwipete, "e1", "g1", 0, "O-O", "O-O"},
      {kKiwipete, "e1", "c1", 0, "O-O-O", "O-O-O"},
      {kKiwipete, "e2", "a6", 0, "Bxa6", "Be2xa6"},
      {kKiwipete, "d5", "e6", 0, "dxe6", "d5xe6"},
      {kKiwipete, "d5", "d6", 0, "d6", "d5d6"},
      {kKiwipete, "f3", "f6", 0, "Qxf6", "Qf3xf6"},
      {kKiwipete, "f3", "h3", 0, "Qxh3", "Qf3xh3"},
      {kKiwipete, "g2", "h3", 0, "gxh3", "g2xh3"},
      {kKiwipete, "e5", "d7", 0, "Nxd7", "Ne5xd7"},
      {kKiwipete, "e5", "f7", 0, "Nxf7", "Ne5xf7"},
      {kKiwipete, "d2", "h6", 0, "Bh6", "Bd2h6"},
      {kKiwipete, "a1", "d1", 0, "Rd1", "Ra1d1"},
      {kKiwipete, "c3", "b1", 0, "Nb1", "Nc3b1"},
      {kKiwipete, "a2", "a4", 0, "a4", "a2a4"},
      {kKiwipete, "e1", "d1", 0, "Kd1", "Ke1d1"},
      // Two rooks on one rank, two on one file, two knights on one file.
      {"4k3/8/8/8/8/8/4K3/R6R w - - 0 1", "a1", "d1", 0, "Rad1", "Ra1d1"},
      {"4k3/8/8/8/8/8/4K3/R6R w - - 0 1", "h1", "d1", 0, "Rhd1", "Rh1d1"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1", "a3", 0, "R1a3", "Ra1a3"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5", "a3", 0, "R5a3", "Ra5a3"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1", "b1", 0, "Rb1", "Ra1b1"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5", "a8", 0, "Ra8+", "Ra5a8+"},
      {"4k3/8/8/6N1/8/8/8/4K1N1 w - - 0 1", "g1", "f3", 0, "N1f3", "Ng1f3"},
      {"4k3/8/8/6N1/8/8/8/4K1N1 w - - 0 1", "g5", "f3", 0, "N5f3", "Ng5f3"},
      {start_after_d4_d5_nf3_nf6, "b1", "d2", 0, "Nbd2", "Nb1d2"},
      {start_after_d4_d5_nf3_nf6, "f3", "d2", 0, "Nfd2", "Nf3d2"},
      {start_after_d4_d5_nf3_nf6, "c1", "d2", 0, "Bd2", "Bc1d2"},
      // Three queens that reach c3: neither file nor rank alone tells them apart.
      {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1", "c3", 0, "Qa1c3", "Qa1c3"},
      {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a3", "c3", 0, "Q3c3", "Qa3c3"},
      {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "c1", "c3", 0, "Qcc3", "Qc1c3"},
      // Mates.
      {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5", "f7", 0,
       "Qxf7#", "Qh5xf7#"},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1", "a8", 0, "Ra8#", "Ra1a8#"},
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", "d8", "h4", 0, "Qh4#",
       "Qd8h4#"},
      // Castling that gives check carries no mark.
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1", "g1", 0, "O-O", "O-O"},
      {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1", "c1", 0, "O-O-O", "O-O-O"},
      {"r3k3/8/8/8/8/8/8/3K4 b q - 0 1", "e8", "c8", 0, "O-O-O", "O-O-O"},
      // En passant.
      {"4k3/8/8/8/pP6/8/8/4K3 b - b3 0 1", "a4", "b3", 0, "axb3", "a4xb3"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5", "d6", 0, "exd6", "e5xd6"},
      // Promotions.
      {"7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e8", queen, "e8=Q+", "e7e8=Q+"},
      {"7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e8", rook, "e8=R+", "e7e8=R+"},
      {"7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e8", bishop, "e8=B", "e7e8=B"},
      {"7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e8", knight, "e8=N", "e7e8=N"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "d8", queen, "exd8=Q+", "e7xd8=Q+"},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "d8", knight, "exd8=N", "e7xd8=N"},
      {"4k3/8/8/8/8/8/1p6/R3K3 b - - 0 1", "b2", "a1", queen, "bxa1=Q+", "b2xa1=Q+"},
  };
  for (const SanCase& c : cases) {
    LoadFen(c.fen);
    const Snapshot before = Take();
    const Move m = Find(c.from, c.to, c.promote);
    EXPECT_EQ(San(m), c.san) << c.fen;
    long_output = 1;
    EXPECT_EQ(San(m), c.long_form) << c.fen;
    long_output = 0;
    EXPECT_EQ(Read(c.san), m) << c.san;
    EXPECT_EQ(Read(c.long_form), m) << c.long_form;
    ExpectUnchanged(before, Take(), c.fen);
  }
  EXPECT_STREQ(FormatMoveSAN(0, root_tree, 0, wtm), "null");
}

TEST(SanText, CoordinateForm) {
  LoadFen("1k1n4/4P3/8/8/8/8/8/R3K2R w KQ - 0 1");
  EXPECT_STREQ(FormatCoordinateMove(Find("e1", "g1")), "e1g1");
  EXPECT_STREQ(FormatCoordinateMove(Find("e1", "c1")), "e1c1");
  EXPECT_STREQ(FormatCoordinateMove(Find("a1", "a7")), "a1a7");
  EXPECT_STREQ(FormatCoordinateMove(Find("e7", "e8", queen)), "e7e8Q");
  EXPECT_STREQ(FormatCoordinateMove(Find("e7", "d8", knight)), "e7d8N");
}

// Every legal move of every suite position: the text written reads back as
// the same move, in short and long SAN and in coordinates, silently, and the
// check and mate marks agree with the legal replies.
TEST(SanText, RoundTripOverThePerftSuite) {
  ASSERT_GT(Suite().size(), 100u);
  size_t moves = 0;
  testing::internal::CaptureStdout();
  for (const PerftCase& c : Suite()) {
    const int side = LoadFen(c.fen);
    const Snapshot before = Take();
    for (Move m : LegalMoves(root_tree, 0, side)) {
      moves++;
      MakeMove(root_tree, 0, m, side);
      const int their_king = side ? root_tree->pos.black_king : root_tree->pos.white_king;
      const bool check = IsSquareAttacked(root_tree, their_king, side);
      const bool mate = check && LegalMoves(root_tree, 1, !side).empty();
      UnmakeMove(root_tree, 0, m, side);
      const bool castling = Piece(m) == king && std::abs(From(m) - To(m)) == 2;
      for (int long_form = 0; long_form < 2; long_form++) {
        long_output = long_form;
        const std::string san = FormatMoveSAN(m, root_tree, 0, side);
        EXPECT_EQ(ParseMoveText(0, root_tree, san.c_str(), side, 0, 0), m) << c.fen << " " << san;
        const char mark = san.back();
        const char expected_mark = castling ? 0 : mate ? '#' : check ? '+' : 0;
        EXPECT_EQ(mark == '#' || mark == '+' ? mark : 0, expected_mark) << c.fen << " " << san;
      }
      long_output = 0;
      const std::string coordinates = FormatCoordinateMove(m);
      EXPECT_EQ(ParseCoordinateMove(root_tree, coordinates.c_str(), 0, side, 0, 0), m)
          << c.fen << " " << coordinates;
    }
    ExpectUnchanged(before, Take(), c.fen);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(moves, 1500u);
}

// A position with more moves than the old fixed 220-move lists could hold.
TEST(SanText, PositionWithMoreThan220Moves) {
  const std::string fen = "QQ2Q1bk/3Q2pp/Q4Q2/Q6Q/2Q5/Q5Q1/3Q1Q2/KQ5Q w - - 0 1";
  EXPECT_EQ(SetFen(fen), "");
  const std::vector<Move> legal = LegalMoves(root_tree, 0, wtm);
  ASSERT_GT(legal.size(), 220u);
  for (Move m : legal) {
    const std::string san = San(m);
    EXPECT_EQ(Read(san.c_str()), m) << san;
    EXPECT_EQ(ReadCoordinates(FormatCoordinateMove(m)), m);
  }
}

// ---------------------------------------------------------------------------
// FEN.

TEST(Fen, SetsUpTheSamePositionAsTheTestLoader) {
  for (const PerftCase& c : Suite()) {
    const Snapshot expected = Reference(c.fen);
    SetStandardStartPosition(&root_tree->ply_state[0]);
    wtm = !expected.side;
    EXPECT_EQ(SetFen(c.fen), "") << c.fen;
    const Snapshot got = Take();
    ExpectSamePosition(got, expected, c.fen);
    // A fresh game record: just this position, in the list of the side to move.
    EXPECT_EQ(got.fill_w + got.fill_b, 1) << c.fen;
    const uint64_t* list = got.side ? root_tree->rep_list_w : root_tree->rep_list_b;
    EXPECT_EQ(list[0], root_tree->pos.hash_key) << c.fen;
    EXPECT_EQ(got.side ? got.fill_w : got.fill_b, 1) << c.fen;
  }
}

TEST(Fen, FieldMessages) {
  struct Case {
    const char* fen;
    const char* output;
    const char* position;  // what is set up, for LoadFen
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 x - -", "side to move is bad\n", "4k3/8/8/8/8/8/8/4K3 b - -"},
      {"4k3/8/8/8/8/8/8/4K3 W - -", "side to move is bad\n", "4k3/8/8/8/8/8/8/4K3 b - -"},
      {"4k3/8/8/8/8/8/8/4K3", "side to move is bad\n", "4k3/8/8/8/8/8/8/4K3 b - -"},
      {"4k3/8/8/8/8/8/8/4K3 w", "", "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkqX -", "castling status is bad.\n",
       "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kk -", "", "r3k2r/8/8/8/8/8/8/R3K2R w Kk -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - -", "", "r3k2r/8/8/8/8/8/8/R3K2R w - -"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - z9", "enpassant status is bad.\n",
       "4k3/8/8/3pP3/8/8/8/4K3 w - -"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "", "4k3/8/8/3pP3/8/8/8/4K3 w - d6"},
      // The square is only kept where a pawn can take.
      {"4k3/8/8/3p4/8/8/8/4K3 w - d6", "", "4k3/8/8/3p4/8/8/8/4K3 w - -"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3", "", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3"},
      // Wrong rank for the side to move, no pawn that moved, square taken.
      {"4k3/8/8/8/3Pp3/8/8/4K3 w - d3", "enpassant status is bad (must be on 3rd/6th rank only.\n",
       "4k3/8/8/8/3Pp3/8/8/4K3 w - -"},
      {"4k3/8/8/3pP3/8/8/8/4K3 b - d6", "enpassant status is bad (must be on 3rd/6th rank only.\n",
       "4k3/8/8/3pP3/8/8/8/4K3 b - -"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d5", "enpassant status is bad (must be on 3rd/6th rank only.\n",
       "4k3/8/8/3pP3/8/8/8/4K3 w - -"},
      {"4k3/8/8/2p1P3/8/8/8/4K3 w - d6", "enpassant status is bad (must be on 3rd/6th rank only.\n",
       "4k3/8/8/2p1P3/8/8/8/4K3 w - -"},
      {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6", "enpassant status is bad (must be on 3rd/6th rank only.\n",
       "4k3/8/3n4/3pP3/8/8/8/4K3 w - -"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetFen(c.fen), c.output) << c.fen;
    const Snapshot got = Take();
    ExpectSamePosition(got, Reference(c.position), c.fen);
  }
}

// Castling rights without the king and rook at home are dropped and the board
// is kept, as the interface that sent it keeps it.
TEST(Fen, RightsTheBoardCannotHaveAreDropped) {
  const char* const castling_error = "ERROR-- castling status does not match board position\n";
  struct Case {
    const char* fen;
    const char* kept;  // the same board with the rights that fit
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQkq -", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"},  // no Black rooks
      {"4k3/8/8/8/8/8/8/4K2R w KQkq -", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R2K3R w KQ -", "r3k2r/8/8/8/8/8/8/R2K3R w - - 0 1"},  // king off e1
      {"r2k3r/8/8/8/8/8/8/R3K2R w k -", "r2k3r/8/8/8/8/8/8/R3K2R w - - 0 1"},   // king off e8
      {"r3k2r/8/8/8/8/8/8/1R2K2R w KQkq -", "r3k2r/8/8/8/8/8/8/1R2K2R w Kkq - 0 1"},  // rook off a1
  };
  for (const Case& c : cases) {
    const Snapshot want = Reference(c.kept);
    LoadFen(kKiwipete);
    EXPECT_EQ(SetFen(c.fen), castling_error) << c.fen;
    ExpectSamePosition(Take(), want, c.fen);
  }
}

// The side not to move in check: refused, and the old position stays.
TEST(Fen, SideNotToMoveInCheckIsRefused) {
  LoadFen(kKiwipete);
  wtm = 0;
  const Snapshot before = Take();
  EXPECT_EQ(SetFen("4k3/8/8/8/8/8/8/4R1K1 w - -"), "ERROR side not on move is in check!\n");
  ExpectUnchanged(Take(), before, "refused");
  // A stored initial position that cannot be played must not lead back to
  // itself: the standard position is set up.
  std::strcpy(initial_position_text, "4k3/8/8/8/8/8/8/4R1K1 w - -");
  testing::internal::CaptureStdout();
  SetStartPosition(&root_tree->ply_state[0]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR side not on move is in check!\n");
  ExpectSamePosition(Take(), Reference(kStartFen), "stored initial position");
  initial_position_text[0] = '\0';
}

// With flag 1 the global side to move is kept; the check test still reads the
// side from the text.
TEST(Fen, CheckTestUsesTheSideFromTheText) {
  wtm = 1;
  // Black to move and in check: a position that can be played.
  EXPECT_EQ(SetFen("4k3/8/8/8/8/8/8/4R1K1 b - -", 1), "");
  EXPECT_EQ(wtm, 1);
  Snapshot got = Take();
  got.side = 0;
  ExpectSamePosition(got, Reference("4k3/8/8/8/8/8/8/4R1K1 b - -"), "black in check");
  // Black to move with White in check: refused.
  wtm = 1;
  EXPECT_EQ(SetFen("4r1k1/8/8/8/8/8/8/4K3 b - -", 1), "ERROR side not on move is in check!\n");
  ExpectSamePosition(Take(), Reference(kStartFen), "white in check");
}

TEST(Fen, RefusedBoardsKeepThePosition) {
  struct Case {
    std::string fen;
    const char* output;
  };
  const std::string nine_white_pawns = "4k3/8/8/8/7P/8/PPPPPPPP/4K3 w - -";
  const Case cases[] = {
      {"rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "more than 8 squares on one rank\n"},
      {"4k3/8/8/8/8/8/8/4K4 w - -", "more than 8 squares on one rank\n"},
      {"4k3/8/8/8/8/8/8/44K w - -", "more than 8 squares on one rank\n"},
      {"4k3/8/8/8/8/8/8/8/4K3 w - -", "more than 8 ranks on the board\n"},
      {"4k3/8/8/8/8/8/8/8 w - -", "each side must have exactly one king\n"},
      {"8/8/8/8/8/8/8/4K3 w - -", "each side must have exactly one king\n"},
      {"4k3/8/8/8/8/8/8/3KK3 w - -", "each side must have exactly one king\n"},
      {"4k2k/8/8/8/8/8/8/4K3 w - -", "each side must have exactly one king\n"},
      {"4k3/8/8/8/8/8/8/P3K3 w - -", "a pawn cannot stand on rank 1 or 8\n"},
      {"p3k3/8/8/8/8/8/8/4K3 w - -", "a pawn cannot stand on rank 1 or 8\n"},
      {"4k3/8/8/8/QQQQQQQQ/8/PPPPPPPP/4K3 w - -", "more than 16 men for one side\n"},
      {"4k3/nnnnnnnn/pppppppp/8/8/8/8/4K3 w - -", "more than 16 men for one side\n"},
      {nine_white_pawns, "more than 8 pawns for one side\n"},
      {"4k3/pppppppp/p7/8/8/8/8/4K3 w - -", "more than 8 pawns for one side\n"},
      {"4k3/8/8/3*4/8/8/8/4K3 w - -", "bad character '*' on the board\n"},
      {"4k3/8/8/8/8/8/8/4K2x w - -", "bad character 'x' on the board\n"},
      {"4k3/9/8/8/8/8/8/4K3 w - -", "bad character '9' on the board\n"},
      {"4k3/08/8/8/8/8/8/4K3 w - -", "bad character '0' on the board\n"},
      {"4k3/8/8/8/8/8/8/4K3\xff w - -", "bad character 0xff on the board\n"},
      {"4k3/8/8/8/8/8/8/4K3\x01 w - -", "bad character 0x01 on the board\n"},
  };
  for (const Case& c : cases) {
    LoadFen(kKiwipete);
    root_tree->ply_state[0].rule_50_moves = 17;
    wtm = 0;  // differs from the text, so a half-done set-up would show
    const Snapshot before = Take();
    EXPECT_EQ(SetFen(c.fen), c.output) << c.fen;
    ExpectUnchanged(Take(), before, c.fen);
  }
  // No words at all.
  LoadFen(kKiwipete);
  const Snapshot before = Take();
  testing::internal::CaptureStdout();
  ParseFEN(0, nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "each side must have exactly one king\n");
  ExpectUnchanged(Take(), before, "no words");
}

TEST(Fen, NewPositionClearsTheSearchMemoryUnlessReRead) {
  auto dirty = []() {
    root_tree->killers[3][1] = 0x1234;
    last_pv.pathl = 5;
    last_pv.path_depth = 3;
    root_tree->best_line[0].pathl = 4;
    root_tree->best_line[0].path_depth = 2;
    last_mate_score = 7;
    moves_out_of_book = 3;
    opening = 1;
    middle_game = 0;
    end_game = 1;
    lazy_eval_margin = 50;
    wtm = 1;
  };
  dirty();
  EXPECT_EQ(SetFen("4k3/8/8/8/8/8/8/4K2R b K - 12 40"), "");
  EXPECT_EQ(root_tree->killers[3][1], 0u);
  EXPECT_EQ(last_pv.pathl, 0);
  EXPECT_EQ(last_pv.path_depth, 0);
  EXPECT_EQ(root_tree->best_line[0].pathl, 0);
  EXPECT_EQ(root_tree->best_line[0].path_depth, 0);
  EXPECT_EQ(last_mate_score, 0);
  EXPECT_EQ(moves_out_of_book, 0);
  EXPECT_EQ(opening, 0);
  EXPECT_EQ(middle_game, 1);
  EXPECT_EQ(end_game, 0);
  EXPECT_EQ(lazy_eval_margin, 100);
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(root_tree->ply_state[0].rule_50_moves, 0);

  dirty();
  EXPECT_EQ(SetFen("4k3/8/8/8/8/8/8/4K2R b K - 12 40", 1), "");
  EXPECT_EQ(root_tree->killers[3][1], 0x1234u);
  EXPECT_EQ(last_pv.pathl, 5);
  EXPECT_EQ(moves_out_of_book, 3);
  EXPECT_EQ(lazy_eval_margin, 50);
  EXPECT_EQ(wtm, 1);
}

TEST(Fen, StoredInitialPositionSplitsAtBlanksAndSemicolons) {
  std::strcpy(initial_position_text,
              "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R;b;KQkq -;;bm e4");
  wtm = 0;
  testing::internal::CaptureStdout();
  SetStartPosition(&root_tree->ply_state[0]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  initial_position_text[0] = '\0';
  const Snapshot got = Take();
  ExpectSamePosition(got,
             Reference("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -"),
             "stored Kiwipete");
}

TEST(Fen, WritesTheBoardIntoAnOpenLog) {
  log_file = std::tmpfile();
  ASSERT_NE(log_file, nullptr);
  EXPECT_EQ(SetFen(kStartFen), "");
  const long written = std::ftell(log_file);
  std::fclose(log_file);
  log_file = nullptr;
  EXPECT_GT(written, 200);
}

}  // namespace

namespace {

// The root position as FEN for the outside reader, from the test helpers'
// writer (not the engine's), with its en-passant square.
std::string FenOfRoot(int side) {
  const PlyState& ps = root_tree->ply_state[0];
  std::string fen = PositionFen(side, ps);
  if (ps.enpassant) {
    fen.pop_back();
    fen += static_cast<char>('a' + File(ps.enpassant));
    fen += static_cast<char>('1' + Rank(ps.enpassant));
  }
  return fen + " 0 1";
}

// The written SAN of every legal move, checked by chess.js (an outside
// reader) over the perft positions and every position one move from them,
// with the positions where a checking move needs its disambiguation. The
// node_modules folder that holds chess.js comes in TUVRAK_CHESS_JS
// (tests/run-all.sh installs it).
TEST(SanText, AnOutsideReaderAgreesOnEveryMove) {
  const char* modules = std::getenv("TUVRAK_CHESS_JS");
  if (!modules || !*modules || std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node and chess.js (TUVRAK_CHESS_JS) are needed";
  std::vector<std::string> fens = {"8/8/7k/8/8/8/3N3N/K1B5 w - - 0 1",
                                   "k2B4/8/8/8/B7/qb1K1b2/8/r7 b - - 0 1",
                                   "R1Bk2r1/7p/1q5B/1B5P/1R2p3/N1p2p2/P2r4/4K2R w K - 0 1"};
  for (const PerftCase& c : Suite()) fens.push_back(c.fen);
  char name[] = "/tmp/tuvrak_san_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "w");
  auto write_position = [&](int side) {
    fprintf(out, "%s|", FenOfRoot(side).c_str());
    for (Move m : LegalMoves(root_tree, 0, side)) fprintf(out, "%s ", FormatMoveSAN(m, root_tree, 0, side));
    fprintf(out, "\n");
  };
  for (const std::string& fen : fens) {
    const int side = LoadFen(fen);
    wtm = side;
    write_position(side);
    for (Move m : LegalMoves(root_tree, 0, side)) {
      LoadFen(fen);
      MakeMoveRoot(root_tree, m, side);
      wtm = !side;
      write_position(!side);
    }
  }
  fclose(out);
  const std::string script = std::string(TUVRAK_TEST_DATA) + "/../referee/san_referee.js";
  const std::string command = "NODE_PATH='" + std::string(modules) + "' node '" + script + "' " +
                              name + " > " + name + ".out 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream report(std::string(name) + ".out");
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_EQ(status, 0) << text.str();
  EXPECT_NE(text.str().find(" 0 differ"), std::string::npos) << text.str();
  std::remove(name);
  std::remove((std::string(name) + ".out").c_str());
}

}  // namespace
