// The board editor on the game position: placements in the edit colour, the
// castling rights that the placement allows, the game that starts from the
// edited position, the messages for bad words, and boards the engine cannot
// play on, which leave the position as it was before the edit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

// Runs "edit" with the editor's lines waiting on its input.
CommandRun Edit(const std::vector<std::string>& lines) {
  FILE* file = tmpfile();
  for (const std::string& line : lines) fprintf(file, "%s\n", line.c_str());
  fflush(file);
  rewind(file);
  EXPECT_EQ(PushInputStream(file), 1);
  const CommandRun run = RunCommand("edit");
  while (input_stream != stdin) PopInputStream();
  return run;
}

std::string SavedPosition() {
  const std::string out = RunCommand("savepos").out;
  return out.substr(0, out.find('\n'));
}

// The position must be sound for the core: the consistency check passes and
// a short search finds a move.
void ExpectSearchRuns() {
  ValidatePosition(root_tree, 0, 0, "edit test");
  const int saved_display = display_options;
  display_options = 0;
  search_depth_limit = 3;
  root_tree->ply_state[1] = root_tree->ply_state[0];
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  Iterate(wtm, 1, 0);
  search_depth_limit = 0;
  display_options = saved_display;
  EXPECT_GE(root_tree->best_line[0].pathl, 1);
  ValidatePosition(root_tree, 0, 0, "edit test");
}

class EditTest : public testing::Test {
 protected:
  void SetUp() override { StartTestGame(); }
};

TEST_F(EditTest, PlacementsAndTheRightsTheyAllow) {
  struct Case {
    std::vector<std::string> lines;
    const char* position;  // savepos afterwards
  };
  const Case cases[] = {
      // Only the rook on a1 stands beside its king.
      {{"#", "Ke1", "Ra1", "c", "Ke8", "end"}, "setboard 4k3/8/8/8/8/8/8/R3K3 w Q"},
      {{"end"}, "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq"},
      // A full set-up with other back ranks may not castle...
      {{"Bb1", "Nc1", "c", "Bb8", "Nc8", "."},
       "setboard rbnqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RBNQKBNR w "},
      // ... but with one man gone the kings and rooks decide.
      {{"Bb1", "Nc1", "xg1", "c", "Bb8", "Nc8", "."},
       "setboard rbnqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RBNQKB1R w KQkq"},
      // The colour comes from the editor, not from the letter's case; a
      // square alone is a pawn.
      {{"#", "black", "Ke8", "Rh8", "d7", "white", "kg1", "rf1", "e4", "."},
       "setboard 4k2r/3p4/8/8/4P3/8/8/5RK1 w k"},
      // The side to move may stand in check.
      {{"#", "Ke1", "c", "Ke8", "Re2", "end"}, "setboard 4k3/8/8/8/8/8/4r3/4K3 w "},
      // '*' stands on the piece code that is no piece: refused, as are
      // letters outside the table.
      {{"#", "Ke1", "*d4", "Zd5", "c", "Ke8", "."}, "setboard 4k3/8/8/8/8/8/8/4K3 w "},
  };
  for (const Case& c : cases) {
    StartTestGame();
    const CommandRun run = Edit(c.lines);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "") << c.position;
    EXPECT_EQ(SavedPosition(), c.position);
    // The edited position is the start of the game.
    EXPECT_EQ(move_number, 1);
    EXPECT_EQ(std::string("setboard ") + initial_position_text, c.position);
    ExpectSearchRuns();
  }
}

TEST_F(EditTest, BadWordsAreReportedAndSkipped) {
  const CommandRun run = Edit({"Ph9", "e9", "Pz2", "castle", "Q", "c", "."});
  EXPECT_EQ(run.out,
            "unrecognized square Ph9\nunrecognized square e9\nunrecognized square Pz2\n"
            "unrecognized piece castle\nunrecognized piece Q\n");
  EXPECT_EQ(SavedPosition(), "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");
}

TEST_F(EditTest, BlackToMoveStartsTheGameWithAPass) {
  PlayMoves({"e4"});
  const CommandRun run = Edit({"#", "Ke1", "Qd1", "c", "Ke8", "end"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  EXPECT_EQ(SavedPosition(), "setboard 4k3/8/8/8/8/8/8/3QK3 b ");
  EXPECT_EQ(GameFileWords(), std::vector<std::string>({"pass"}));
  ExpectSearchRuns();
}

TEST_F(EditTest, BoardsTheEngineCannotPlayOnAreRefused) {
  struct Case {
    std::vector<std::string> lines;
    const char* reason;
  };
  const Case cases[] = {
      {{"#", "Ke1", "end"}, "each side must have exactly one king\n"},
      {{"#", "Ke1", "Kd4", "c", "Ke8", "end"}, "each side must have exactly one king\n"},
      {{"#", "Ke1", "Pa8", "c", "Ke8", "end"}, "a pawn cannot stand on rank 1 or 8\n"},
      {{"#", "Ke1", "c", "Ke8", "h1", "end"}, "a pawn cannot stand on rank 1 or 8\n"},
      // Black is to move: White's king may not be in check.
      {{"#", "Ke1", "c", "Ke8", "Re2", "end"}, "side not on move is in check\n"},
      {{"#", "Ka1", "Qa3", "Qb3", "Qc3", "Qd3", "Qe3", "Qf3", "Qg3", "Qh3", "Qa4", "Qb4", "Qc4",
        "Qd4", "Qe4", "Qf4", "Qg4", "Qh4", "c", "Kh8", "end"},
       "more than 16 men for one side\n"},
  };
  PlayMoves({"e4", "e5", "Nf3"});
  const Position before = root_tree->pos;
  const PlyState before_state = root_tree->ply_state[0];
  const std::string before_text = SavedPosition();
  const std::vector<std::string> before_game = GameFileWords();
  const int saved_display = display_options;
  // An interface is told in the protocol's error form, since it goes on
  // showing the board it sent.
  for (int xboard : {0, 1}) {
    xboard_mode = xboard;
    display_options = xboard ? saved_display & 0xF40 : saved_display;
    for (const Case& c : cases) {
      const CommandRun run = Edit(c.lines);
      EXPECT_EQ(run.out, std::string(c.reason) +
                             (xboard ? "Error (illegal position): edit\n"
                                     : "illegal position, the position before the edit is kept.\n"))
          << c.lines[1];
      EXPECT_TRUE(SamePosition(root_tree->pos, before)) << c.reason;
      EXPECT_EQ(std::memcmp(&root_tree->ply_state[0], &before_state, sizeof(PlyState)), 0);
      EXPECT_EQ(SavedPosition(), before_text);
      EXPECT_EQ(wtm, 0);
      EXPECT_EQ(move_number, 2);
      EXPECT_EQ(GameFileWords(), before_game);
    }
  }
  xboard_mode = 0;
  display_options = saved_display;
  // The game goes on where it was.
  EXPECT_NE(ParseMoveText(0, root_tree, "Nc6", wtm, 1, 0), 0u);
  ExpectSearchRuns();
}

TEST_F(EditTest, WaitsWhileASearchRuns) {
  thinking = 1;
  EXPECT_EQ(RunCommand("edit").result, 2);
  thinking = 0;
  // "ed" is not the editor.
  EXPECT_EQ(RunCommand("ed").result, 0);
}

}  // namespace
