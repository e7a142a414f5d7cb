// The position commands on the root position: FEN set-up and the FEN writer,
// the mirrored boards with the rights that still fit, wild 7, perft and its
// depth limits, the PGN tags, and the pass that a Black-to-move set-up
// records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

const char* const kKiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

void ResetEngine() {
  initial_position_text[0] = 0;
  history_file = nullptr;
  SetStartPosition(&root_tree->ply_state[0]);
  wtm = 1;
  move_number = 1;
}

std::string RunLine(const std::string& line) {
  std::strncpy(input_line, line.c_str(), sizeof(input_line) - 1);
  input_line[sizeof(input_line) - 1] = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExecuteCommand(root_tree), 1) << line;
  return testing::internal::GetCapturedStdout();
}

std::string Savepos() { return RunLine("savepos"); }

TEST(Savepos, WritesTheSetboardLine) {
  struct Case {
    const char* fen;
    const char* line;  // what savepos prints
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
       "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\n"},
      {kKiwipete, "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq\n"},
      // No rights: nothing follows the blank after the side.
      {"4k3/8/8/8/8/8/8/4K3 w - -", "setboard 4k3/8/8/8/8/8/8/4K3 w \n"},
      {"r3k3/8/8/8/8/8/8/4K2R b Kq -", "setboard r3k3/8/8/8/8/8/8/4K2R b Kq\n"},
      // An en-passant square after no rights gets "-" in the castling field.
      {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3", "setboard 4k3/8/8/8/4Pp2/8/8/4K3 b - e3\n"},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6",
       "setboard rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6\n"},
  };
  for (const Case& c : cases) {
    ResetEngine();
    RunLine(std::string("setboard ") + c.fen);
    EXPECT_EQ(Savepos(), std::string(c.line) + "FEN save complete.\n") << c.fen;
    // The stored start of the game is the same text without the keyword.
    std::string stored = std::string(c.line).substr(9);
    stored.pop_back();
    EXPECT_EQ(initial_position_text, stored) << c.fen;
  }
}

TEST(Savepos, LineReadsBackToTheSamePosition) {
  const char* const fens[] = {kKiwipete, "4k3/8/8/8/4Pp2/8/8/4K3 b - e3",
                              "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -"};
  for (const char* fen : fens) {
    ResetEngine();
    RunLine(std::string("setboard ") + fen);
    const Position first = root_tree->pos;
    const PlyState first_state = root_tree->ply_state[0];
    const int first_side = wtm;
    std::string line = Savepos();
    line = line.substr(0, line.find('\n'));
    ResetEngine();
    RunLine(line);
    EXPECT_TRUE(SamePosition(root_tree->pos, first)) << fen;
    EXPECT_EQ(std::memcmp(&root_tree->ply_state[0], &first_state, sizeof(PlyState)), 0) << fen;
    EXPECT_EQ(wtm, first_side) << fen;
  }
}

TEST(Savepos, FileGetsExitLineAndKeepsItsDirectory) {
  ResetEngine();
  char dir[] = "/tmp/tuvrak_savepos_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string name = std::string(dir) + "/p.txt";
  RunLine(std::string("setboard ") + kKiwipete);
  EXPECT_EQ(RunLine("savepos " + name), "FEN save complete.\n");
  FILE* f = fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[256] = {};
  EXPECT_GT(fread(text, 1, sizeof(text) - 1, f), 0u);
  fclose(f);
  EXPECT_STREQ(text,
               "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq\nexit\n");
  EXPECT_EQ(RunLine(std::string("savepos ") + dir + "/missing/p.txt"),
            std::string("unable to open ") + dir + "/missing/p.txt for write.\n");
  remove(name.c_str());
  rmdir(dir);
}

TEST(Setboard, BlackToMoveRecordsAPass) {
  ResetEngine();
  history_file = tmpfile();
  ASSERT_NE(history_file, nullptr);
  move_number = 7;
  RunLine("setboard 4k3/8/8/8/4Pp2/8/8/4K3 b - e3");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  char slot[11] = {};
  fseek(history_file, 0, SEEK_SET);
  ASSERT_EQ(fread(slot, 1, 10, history_file), 10u);
  EXPECT_STREQ(slot, "     pass\n");
  // A pass after a pass takes the first back.
  RecordPass();
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  fclose(history_file);
  history_file = nullptr;
}

TEST(FlipFlop, MirrorTheBoard) {
  ResetEngine();
  const Position start = root_tree->pos;
  // Ranks and colours both exchange: the start position stays as it is.
  RunLine("flip");
  EXPECT_TRUE(SamePosition(root_tree->pos, start));
  EXPECT_EQ(root_tree->ply_state[0].w_castle, 3);
  EXPECT_EQ(root_tree->ply_state[0].b_castle, 3);
  // Flop puts both kings on the d-file and both queens on the e-file; no
  // castling right fits any more.
  RunLine("flop");
  EXPECT_EQ(root_tree->pos.board[D1], king);
  EXPECT_EQ(root_tree->pos.board[D8], -king);
  EXPECT_EQ(root_tree->pos.board[E1], queen);
  EXPECT_EQ(root_tree->pos.board[E8], -queen);
  EXPECT_EQ(root_tree->pos.white_king, D1);
  EXPECT_EQ(Savepos(), "setboard rnbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKQBNR w \nFEN save complete.\n");
  RunLine("flop");
  EXPECT_FALSE(SamePosition(root_tree->pos, start));  // the rights are gone
  EXPECT_EQ(Savepos(), "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w \nFEN save complete.\n");
}

TEST(FlipFlop, RightsAndEnpassantFollowTheMen) {
  struct Case {
    const char* fen;
    const char* command;
    const char* after;  // savepos line without the keyword
  };
  const Case cases[] = {
      // White's short right and Black's long one change sides with the men.
      {"r3k3/8/8/8/8/8/8/4K2R w Kq -", "flip", "4k2r/8/8/8/8/8/8/R3K3 w Qk"},
      // Flop moves the kings off the e-file: no right is left.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "flop", "r2k3r/8/8/8/8/8/8/R2K3R w "},
      // The en-passant square moves with the pawns under flop.
      {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3", "flop", "3k4/8/8/8/2pP4/8/8/3K4 b - d3"},
      // Under flip the side to move stays: the square no longer fits.
      {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3", "flip", "4k3/8/8/4pP2/8/8/8/4K3 b "},
      // Only rights whose king and rook are home survive.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "flip", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq"},
  };
  for (const Case& c : cases) {
    ResetEngine();
    RunLine(std::string("setboard ") + c.fen);
    RunLine(c.command);
    EXPECT_EQ(Savepos(), std::string("setboard ") + c.after + "\nFEN save complete.\n")
        << c.fen << " " << c.command;
    // The rebuilt bitboards agree with the board.
    const Position got = root_tree->pos;
    std::string line = std::string(c.after);
    LoadFen(line);
    EXPECT_TRUE(SamePosition(got, root_tree->pos)) << c.fen << " " << c.command;
  }
}

TEST(Wild, SevenSetsUpItsPosition) {
  ResetEngine();
  EXPECT_EQ(RunLine("wild 7"), "");
  EXPECT_EQ(RunLine("perft 1").substr(0, 17), "total moves=10  t");
  EXPECT_EQ(Savepos(), "setboard 4k3/5ppp/8/8/8/8/PPP5/3K4 w \nFEN save complete.\n");
  const Position wild = root_tree->pos;
  EXPECT_EQ(RunLine("wild 6"), "sorry, only wild7 implemented at present\n");
  EXPECT_EQ(RunLine("wild"), "usage:  wild <value>\n");
  EXPECT_TRUE(SamePosition(root_tree->pos, wild));
}

TEST(Perft, CountsAndRefusesBadDepths) {
  ResetEngine();
  RunLine(std::string("setboard ") + kKiwipete);
  EXPECT_EQ(RunLine("perft 3").rfind("total moves=97862  time=", 0), 0u);
  EXPECT_EQ(RunLine("perft"), "usage:  perftest <depth>\n");
  // Depths the per-ply arrays cannot hold are refused like 0, and so are
  // words that are no whole number.
  for (const char* depth : {"0", "-3", "64", "1000", "99999999999999999999", "x", "1e9", "2x"}) {
    testing::internal::CaptureStdout();
    std::strcpy(input_line, (std::string("perft ") + depth).c_str());
    EXPECT_EQ(ExecuteCommand(root_tree), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage:  perft <maxply>\n") << depth;
  }
}

TEST(Pgn, SetsAndShowsTags) {
  const PGNTags saved = pgn_tags;
  EXPECT_EQ(RunLine("pgn Event"), "usage:  pgn <tag> <value>\n");
  RunLine("pgn Event World Championship");
  EXPECT_STREQ(pgn_tags.event, "World Championship ");
  RunLine("pgn Round 3 4");
  EXPECT_STREQ(pgn_tags.round, "3");
  RunLine("pgn WhiteElo 2700");
  EXPECT_STREQ(pgn_tags.white_elo, "2700");
  RunLine("pgn Result 1-0");  // not a settable name
  EXPECT_STREQ(pgn_tags.result, "*");
  // A value longer than the tag's room is cut to it.
  RunLine("pgn Site " + std::string(100, 's'));
  EXPECT_EQ(std::strlen(pgn_tags.site), 31u);
  RunLine("pgn White " + std::string(60, 'w') + " abcdef");
  EXPECT_EQ(std::strlen(pgn_tags.white), 63u);
  const std::string tags = RunLine("tags");
  EXPECT_NE(tags.find("[Event \"World Championship \"]\n[Site \""), std::string::npos);
  EXPECT_NE(tags.find("[Round \"3\"]\n"), std::string::npos);
  EXPECT_NE(tags.find("[Black \"Tuvrak 17.14\"]\n[BlackElo \"\"]\n[Result \"*\"]\n"),
            std::string::npos);
  EXPECT_NE(tags.find("[Date \"2"), std::string::npos);
  pgn_tags = saved;
}

TEST(TerminalCodes, NeverIntoAPipeOrFile) {
  testing::internal::CaptureStdout();
  SetReverseVideo();
  SetNormalVideo();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
