// The game and protocol commands on the game in memory and its game file:
// taking moves back and replaying to a move number, replacing the last move,
// the side to move, thinking now, draw offers, resignations, results, and
// what waits while a search runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

const std::vector<std::string> kRuyLopez = {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6"};

struct Snapshot {
  Position pos;
  int side;
  int number;
};

Snapshot Take() { return {root_tree->pos, wtm, move_number}; }

// The position after the first n moves of a line, played afresh.
Snapshot After(const std::vector<std::string>& line, size_t n) {
  FILE* saved = history_file;
  history_file = tmpfile();
  initial_position_text[0] = 0;
  SetStartPosition(&root_tree->ply_state[0]);
  wtm = 1;
  move_number = 1;
  PlayMoves(std::vector<std::string>(line.begin(), line.begin() + static_cast<long>(n)));
  const Snapshot s = Take();
  fclose(history_file);
  history_file = saved;
  return s;
}

void ExpectAt(const Snapshot& want, const char* what) {
  EXPECT_TRUE(SamePosition(root_tree->pos, want.pos)) << what;
  EXPECT_EQ(wtm, want.side) << what;
  EXPECT_EQ(move_number, want.number) << what;
}

TEST(TakeBack, UndoRemoveAndReset) {
  const Snapshot after7 = After(kRuyLopez, 7);
  const Snapshot after6 = After(kRuyLopez, 6);
  const Snapshot after1 = After(kRuyLopez, 1);
  const Snapshot start = After(kRuyLopez, 0);
  StartTestGame();
  PlayMoves(kRuyLopez);
  // White to move at move 5: "undo" leaves Black to move at move 4.
  EXPECT_EQ(RunCommand("undo").out, "NOTICE: 57 moves to next time control\n");
  ExpectAt(after7, "undo");
  StartTestGame();
  PlayMoves(kRuyLopez);
  RunCommand("remove");
  ExpectAt(after6, "remove");
  // "reset 0" goes back to move 1 with the same side to move.
  RunCommand("reset 0");
  ExpectAt(start, "reset 0 with White");
  wtm = 0;
  RunCommand("reset 0");
  ExpectAt(after1, "reset 0 with Black");
  // Later slots are kept until new moves overwrite them.
  RunCommand("reset 5");
  ExpectAt(After(kRuyLopez, 8), "reset 5");
  EXPECT_EQ(GameFileWords(), kRuyLopez);
}

TEST(TakeBack, ReplayEndsWithTheGameFile) {
  const Snapshot after3 = After(kRuyLopez, 3);
  StartTestGame();
  PlayMoves({"e4", "e5", "Nf3"});
  // Move 10 lies beyond the game file: the replay ends where the file does,
  // and no move is made twice.
  RunCommand("reset 10");
  ExpectAt(after3, "reset past the end");
  // A slot that is no legal move stops the replay there.
  StartTestGame();
  PlayMoves({"e4", "e5"});
  WriteGameSlot(2, "Nf6");
  WriteGameSlot(3, "Nc6");
  wtm = 1;
  const CommandRun run = RunCommand("reset 3");
  EXPECT_EQ(run.out, "ERROR!  move Nf6 is illegal\nNOTICE: 59 moves to next time control\n");
  ExpectAt(After(kRuyLopez, 2), "reset to an illegal slot");
}

TEST(TakeBack, RefusedNumbers) {
  StartTestGame();
  PlayMoves({"e4", "e5"});
  const Snapshot before = Take();
  EXPECT_EQ(RunCommand("reset -2").out, "usage:  reset <movenumber>\n");
  EXPECT_EQ(RunCommand("reset").out, "usage:  reset <movenumber>\n");
  ExpectAt(before, "refused reset");
  EXPECT_EQ(RunCommand("mn 0").out, "usage:  mn <move_number>\n");
  EXPECT_EQ(RunCommand("mn -4").out, "usage:  mn <move_number>\n");
  EXPECT_EQ(RunCommand("mn").out, "usage:  mn <move_number>\n");
  // Far beyond any game: the game file offsets would not fit.
  EXPECT_EQ(RunCommand("mn 100001").out, "usage:  mn <move_number>\n");
  EXPECT_EQ(RunCommand("reset 99999999999").out, "usage:  reset <movenumber>\n");
  EXPECT_EQ(move_number, 2);
  EXPECT_EQ(RunCommand("mn 7").out, "move number set to 7\n");
  EXPECT_EQ(move_number, 7);
}

TEST(TakeBack, MovesToTheNextControl) {
  struct Case {
    int tc_moves, secondary_moves, number;
    int want;
  };
  const Case cases[] = {
      {60, 30, 5, 56},
      {40, 20, 45, 16},  // 40 - 45 + 1 = -4, then one secondary control
      {40, 20, 81, 20},
      // No moves in the following control: the count cannot come positive.
      {40, 0, 45, 1000},
  };
  for (const Case& c : cases) {
    StartTestGame();
    std::vector<std::string> shuffle;
    for (int i = 0; i < c.number - 1; i++) {
      shuffle.push_back(i % 2 ? "Ng1" : "Nf3");
      shuffle.push_back(i % 2 ? "Ng8" : "Nf6");
    }
    PlayMoves(shuffle);
    tc_moves = c.tc_moves;
    tc_secondary_moves = c.secondary_moves;
    std::string out = RunCommand("reset " + std::to_string(c.number)).out;
    // The replay may announce the game phase first.
    out = out.substr(out.rfind("NOTICE"));
    EXPECT_EQ(move_number, c.number);
    EXPECT_EQ(out, "NOTICE: " + std::to_string(c.want) + " moves to next time control\n")
        << c.number;
  }
  tc_moves = 60;
  tc_secondary_moves = 30;
}

TEST(Force, ReplacesTheLastMoveOrPutsThePositionBack) {
  const std::vector<std::string> replaced = {"e4", "e5", "Nc3"};
  StartTestGame();
  PlayMoves({"e4", "e5", "Nf3"});
  EXPECT_EQ(RunCommand("force Nc3").out, "NOTICE: 59 moves to next time control\n");
  ExpectAt(After(replaced, 3), "force Nc3");
  EXPECT_EQ(GameFileWords(), replaced);
  // An illegal move leaves the game as it was.
  const Snapshot before = Take();
  const CommandRun run = RunCommand("force Ke3");
  EXPECT_NE(run.out.find("Illegal move: Ke3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("illegal move.\n"), std::string::npos) << run.out;
  ExpectAt(before, "illegal force");
  EXPECT_EQ(GameFileWords(), replaced);
  EXPECT_EQ(RunCommand("force").out, "usage:  force <move>\n");
  // The interface's "force": force mode, nothing else.
  xboard_mode = 1;
  EXPECT_EQ(RunCommand("force").result, 3);
  EXPECT_EQ(force_mode, 1);
  ExpectAt(before, "xboard force");
  xboard_mode = 0;
  force_mode = 0;
}

// Take-backs reach only half-moves the game holds; at the start there is
// nothing to take back or replace, and the game stays as it is.
TEST(TakeBack, NothingBeforeTheFirstMove) {
  struct Case {
    const char* setup;  // "" for the standard start
    std::vector<std::string> moves;
    const char* command;
    const char* out;
  };
  const Case cases[] = {
      {"", {}, "undo", "no moves to take back.\n"},
      {"", {}, "remove", "no moves to take back.\n"},
      {"", {}, "force e4", "usage:  force <move>\n"},
      {"", {"e4"}, "remove", "NOTICE: 60 moves to next time control\n"},
      {"", {"e4"}, "undo", "NOTICE: 60 moves to next time control\n"},
      {"setboard 4k3/8/8/8/8/8/8/4K3 b - -", {}, "undo", "no moves to take back.\n"},
      {"setboard 4k3/8/8/8/8/8/8/4K3 b - -", {}, "force Kd7", "usage:  force <move>\n"},
      {"setboard 4k3/8/8/8/8/8/8/4K3 b - -", {"Kd7"}, "remove",
       "NOTICE: 60 moves to next time control\n"},
  };
  for (const Case& c : cases) {
    StartTestGame();
    if (c.setup[0]) RunCommand(c.setup);
    const Snapshot start = Take();
    PlayMoves(c.moves);
    EXPECT_EQ(RunCommand(c.command).out, c.out) << c.setup << " " << c.command;
    ExpectAt(start, c.command);
    // The game file still begins as the game did; nothing was recorded.
    std::vector<std::string> words = GameFileWords();
    if (!words.empty() && words[0] == "pass") words.erase(words.begin());
    EXPECT_LE(words.size(), c.moves.size()) << c.command;
    EXPECT_NE(SearchBriefly(), 0u) << c.command;
  }
  initial_position_text[0] = 0;
}

TEST(SideToMove, WhiteBlackAndGo) {
  StartTestGame();
  force_mode = 1;
  EXPECT_EQ(RunCommand("black").result, 1);
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(force_mode, 0);
  EXPECT_EQ(GameFileWords(), std::vector<std::string>{"pass"});
  RunCommand("whit");
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  RunCommand("white");
  EXPECT_EQ(wtm, 1);
  // "go" gives the side to move the program's name.
  EXPECT_EQ(RunCommand("go").result, -1);
  EXPECT_STREQ(pgn_tags.white, "Tuvrak 17.14");
  EXPECT_STREQ(pgn_tags.black, "unknown");
  EXPECT_EQ(RunCommand("move").result, -1);
  EXPECT_STREQ(pgn_tags.white, "Tuvrak 17.14");
  EXPECT_EQ(RunCommand("SP").result, -1);
  pondering = 1;
  for (const char* line : {"go", "move", "SP", "white", "black", "undo", "remove", "reset 1",
                           "force e4", "ponder on", "search e4", "result 1-0"})
    EXPECT_EQ(RunCommand(line).result, 2) << line;
  // "new" starts nothing while a search runs; the main loop starts it.
  new_game_pending = 0;
  PlayMoves({"e4"});
  const Snapshot before = Take();
  EXPECT_EQ(RunCommand("new").result, 3);
  EXPECT_EQ(new_game_pending, 1);
  ExpectAt(before, "new while pondering");
  pondering = 0;
  new_game_pending = 0;
}

TEST(DrawOffers, AcceptedOnlyWhenTheProgramIsNotBetter) {
  struct Case {
    int number, accept, score, previous, inc, opponent_clock, xboard;
    bool accepted;
  };
  const Case cases[] = {
      {39, 1, 0, -300, 100, 100000, 0, true},
      {39, 1, 0, -299, 100, 100000, 0, false},
      {40, 1, 0, 20, 100, 100000, 0, false},
      {40, 1, 0, 0, 100, 100000, 0, true},
      {40, 0, 0, 0, 100, 100000, 0, false},  // without accept_draws: -300 from move 40 too
      {40, 1, 50, 40, 0, 100000, 0, true},
      // Without an increment the program declines while the opponent has
      // less than 10 seconds.
      {40, 1, 0, -500, 0, 999, 0, false},
      {40, 1, 0, -500, 0, 1000, 0, true},
      {40, 1, 0, 20, 100, 100000, 1, false},
      {40, 1, 0, 0, 100, 100000, 1, true},
  };
  for (const Case& c : cases) {
    StartTestGame();
    move_number = c.number;
    accept_draws = c.accept;
    draw_score[1] = c.score;
    previous_value = c.previous;
    increment = c.inc;
    opponent_time_remaining = c.opponent_clock;
    xboard_mode = c.xboard;
    const CommandRun run = RunCommand("draw");
    const char* want = c.accepted ? (c.xboard ? "tellics draw\n1/2-1/2 {Draw agreed}\n"
                                              : "Draw accepted.\n1/2-1/2 {Draw agreed}\n")
                                  : (c.xboard ? "tellics decline\nDecline\n" : "Draw declined.\n");
    EXPECT_EQ(run.out, want) << c.number << " " << c.previous;
    EXPECT_STREQ(pgn_tags.result, c.accepted ? "1/2-1/2" : "*") << c.number << " " << c.previous;
  }
  xboard_mode = 0;
  accept_draws = 1;
  draw_score[1] = 0;
  previous_value = 0;
  increment = 0;
  opponent_time_remaining = 180000;
  EXPECT_EQ(RunCommand("draw decline").out, "decline draw offers\n");
  EXPECT_EQ(accept_draws, 0);
  EXPECT_EQ(RunCommand("draw accept").out, "accept draw offers\n");
  EXPECT_EQ(accept_draws, 1);
  EXPECT_EQ(RunCommand("draw later").out, "usage: draw accept|decline\n");
}

TEST(Results, ResignAndResult) {
  StartTestGame();
  // The threshold is kept in a signed byte: a number it cannot hold, or a
  // negative one, is refused (300 was kept as 44).
  resign_threshold = 9;
  for (const char* line : {"resign 300", "resign -3", "resign abc", "resign 5x"}) {
    EXPECT_EQ(RunCommand(line).out, "usage:  resign <pawns>\n") << line;
    EXPECT_EQ(resign_threshold, 9) << line;
  }
  EXPECT_EQ(RunCommand("resign 127").out, "threshold set to 127 pawns.\n");
  EXPECT_EQ(resign_threshold, 127);
  EXPECT_EQ(RunCommand("resign 0").out, "disabled resignations.\n");
  resign_threshold = 9;
  program_wtm = 1;
  EXPECT_EQ(RunCommand("resign").out, "result 1-0\n");
  EXPECT_STREQ(pgn_tags.result, "1-0");
  program_wtm = 0;
  EXPECT_EQ(RunCommand("resign").out, "result 0-1\n");
  EXPECT_STREQ(pgn_tags.result, "0-1");
  program_wtm = 1;
  struct Case {
    const char* line;
    const char* tag;
  };
  const Case cases[] = {{"result 1-0", "1-0"},
                        {"result 0-1 {Black mates}", "0-1"},
                        {"result 1/2-1/2 {Draw by repetition}", "1/2-1/2"},
                        {"result *", "1/2-1/2"},
                        {"result", "1/2-1/2"}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).result, 1) << c.line;
    EXPECT_STREQ(pgn_tags.result, c.tag) << c.line;
  }
}

TEST(Protocol, PonderHintSearchAndBook) {
  StartTestGame();
  EXPECT_EQ(RunCommand("ponder off").out, "pondering disabled.\n");
  EXPECT_EQ(ponder_on, 0);
  EXPECT_EQ(RunCommand("hard").out, "pondering enabled.\n");
  EXPECT_EQ(ponder_on, 1);
  EXPECT_EQ(RunCommand("easy").out, "pondering disabled.\n");
  EXPECT_EQ(RunCommand("ponder on").out, "pondering enabled.\n");
  EXPECT_EQ(RunCommand("ponder").out, "usage:  ponder off|on|<move>\n");
  RunCommand("ponder d4");
  EXPECT_STREQ(FormatMoveSAN(ponder_move, root_tree, 0, 1), "d4");
  ponder_move = 0;
  std::strcpy(hint_text, "Nf3");
  EXPECT_EQ(RunCommand("hint").out, "Hint: Nf3\n");
  hint_text[0] = 0;
  EXPECT_EQ(RunCommand("hint").out, "");
  RunCommand("search e4");
  EXPECT_STREQ(FormatMoveSAN(static_cast<Move>(search_move), root_tree, 0, 1), "e4");
  // A move of the other side is taken too.
  RunCommand("search e5");
  EXPECT_STREQ(FormatMoveSAN(static_cast<Move>(search_move), root_tree, 0, 0), "e5");
  EXPECT_EQ(RunCommand("search Ke5").out, "illegal move.\n");
  EXPECT_EQ(search_move, 0);
  std::strcpy(book_ponder_text, "Nc6");
  CommandRun bk = RunCommand("bk");
  EXPECT_EQ(bk.out, "\tNc6\n\n");
  EXPECT_EQ(bk.result, 0);
  xboard_mode = 1;
  EXPECT_EQ(RunCommand("bk").result, 1);
  xboard_mode = 0;
}

}  // namespace
