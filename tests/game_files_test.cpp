// The new-game routine with the numbering of log.NNN and game.NNN, the clock
// bookkeeping after a move, the clock-text reader, passes in the game file,
// and the test for positions in which no mate is possible.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A log directory of its own; the game and log files are put back to none.
class NewGameTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tuvrak_newgame_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    std::strcpy(saved_logpath_, logpath);
    std::snprintf(logpath, sizeof(logpath), "%s", dir_.c_str());
    StartTestGame();
  }
  void TearDown() override {
    if (log_file) fclose(log_file);
    if (history_file) fclose(history_file);
    log_file = nullptr;
    history_file = nullptr;
    // Later tests in this process must not write numbered files anywhere.
    log_id = 0;
    xboard_mode = ics_mode = 0;
    std::strcpy(logpath, saved_logpath_);
    fs::remove_all(dir_);
  }
  // Opens log.NNN and game.NNN as the program would have them open.
  void OpenGameFiles(int id, bool with_log) {
    log_id = id;
    char name[64];
    if (with_log) {
      std::snprintf(name, sizeof(name), "/log.%03d", id);
      log_file = fopen((dir_.string() + name).c_str(), "w+");
    }
    std::snprintf(name, sizeof(name), "/game.%03d", id);
    if (history_file) fclose(history_file);
    history_file = fopen((dir_.string() + name).c_str(), "w+");
  }
  fs::path dir_;
  char saved_logpath_[kPathSize];
};

TEST_F(NewGameTest, NextNumberPassesOverEarlierFiles) {
  // Either file of an earlier run keeps its number from the new game.
  struct Case {
    std::vector<std::string> earlier;
    int next;
  };
  const Case cases[] = {
      {{}, 6},
      {{"log.006", "game.006"}, 7},
      {{"game.006"}, 7},
      {{"log.006", "game.007", "log.008"}, 9},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.earlier) std::ofstream(dir_ / name) << "earlier\n";
    OpenGameFiles(5, true);
    PlayMoves({"e4", "e5"});
    testing::internal::CaptureStdout();
    StartNewGame(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log_id, c.next);
    EXPECT_EQ(ReadFile(dir_ / "game.005"), "       e4\n       e5\n");
    for (const std::string& name : c.earlier) EXPECT_EQ(ReadFile(dir_ / name), "earlier\n") << name;
    EXPECT_EQ(wtm, 1);
    EXPECT_EQ(move_number, 1);
    fclose(log_file);
    log_file = nullptr;
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  }
}

TEST_F(NewGameTest, PastTheLastNumberNothingIsOverwritten) {
  OpenGameFiles(299, true);
  PlayMoves({"d4"});
  testing::internal::CaptureStdout();
  StartNewGame(0);
  PlayMoves({"e4"});
  StartNewGame(0);
  PlayMoves({"c4"});
  StartNewGame(0);
  // Said once; the later games are kept in unnamed files.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "log.299 was the last free number: running without a log.\n");
  EXPECT_EQ(log_id, 0);
  EXPECT_EQ(log_file, nullptr);
  ASSERT_NE(history_file, nullptr);
  EXPECT_EQ(ReadFile(dir_ / "game.299"), "       d4\n");
  EXPECT_FALSE(fs::exists(dir_ / "log.300"));
  EXPECT_FALSE(fs::exists(dir_ / "game.300"));
}

TEST_F(NewGameTest, AGameWithoutMovesKeepsItsNumber) {
  // An interface sends "new" at start-up and again before the first move.
  OpenGameFiles(5, true);
  FILE* const log = log_file;
  std::ofstream(dir_ / "start.005") << "4k3/8/8/8/8/8/8/4K3 w \n";
  StartNewGame(0);
  StartNewGame(0);
  EXPECT_EQ(log_id, 5);
  EXPECT_EQ(log_file, log);
  EXPECT_FALSE(fs::exists(dir_ / "log.006"));
  // The new game is from the standard position.
  EXPECT_FALSE(fs::exists(dir_ / "start.005"));
  PlayMoves({"e4"});
  StartNewGame(0);
  EXPECT_EQ(log_id, 6);
  EXPECT_EQ(ReadFile(dir_ / "game.005"), "       e4\n");
}

TEST_F(NewGameTest, WithLoggingOffTheFinishedGameIsKept) {
  OpenGameFiles(7, false);
  PlayMoves({"c4", "c5"});
  StartNewGame(0);
  EXPECT_EQ(log_id, 8);
  EXPECT_EQ(log_file, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "log.008"));
  EXPECT_EQ(ReadFile(dir_ / "game.007"), "       c4\n       c5\n");
  EXPECT_EQ(ReadFile(dir_ / "game.008"), "");
}

TEST_F(NewGameTest, ResetsTheGameAndRestoresTheSnapshot) {
  OpenGameFiles(1, true);
  book_width = 5;
  resign_threshold = 9;
  accept_draws = 1;
  StartNewGame(1);
  book_width = 2;
  resign_threshold = -3;
  accept_draws = 0;
  tc_moves = 40;
  tc_time = 30000;
  moves_to_time_control = 3;
  time_remaining = opponent_time_remaining = 12;
  force_mode = 1;
  game_over = 1;
  draw_score[0] = 5;
  draw_score[1] = -5;
  std::strcpy(initial_position_text, "4k3/8/8/8/8/8/8/4K3 w ");
  ponder_move = 123;
  PlayMoves({"e4"});
  StartNewGame(0);
  EXPECT_EQ(book_width, 5);
  EXPECT_EQ(resign_threshold, 9);
  EXPECT_EQ(accept_draws, 1);
  EXPECT_EQ(moves_to_time_control, 40);
  EXPECT_EQ(time_remaining, 30000);
  EXPECT_EQ(opponent_time_remaining, 30000);
  EXPECT_EQ(force_mode, 0);
  EXPECT_EQ(game_over, 0);
  EXPECT_EQ(draw_score[0], 0);
  EXPECT_EQ(draw_score[1], 0);
  EXPECT_EQ(ponder_move, 0u);
  EXPECT_STREQ(initial_position_text, "");
  EXPECT_EQ(root_tree->pos.board[E2], pawn);
  tc_moves = 60;
  tc_time = 180000;
}

// Tags belong to one game: names, result and the swap that "go" made are
// gone when the next game starts.
TEST_F(NewGameTest, StartsWithFreshTags) {
  OpenGameFiles(1, false);
  RunCommand("pgn White Alice");
  RunCommand("pgn Event Club night");
  RunCommand("result 1-0");
  StartNewGame(0);
  EXPECT_STREQ(pgn_tags.white, "unknown");
  EXPECT_STREQ(pgn_tags.black, "Tuvrak 17.14");
  EXPECT_STREQ(pgn_tags.event, "?");
  EXPECT_STREQ(pgn_tags.result, "*");
  // "go" with White to move makes the program White for that game only.
  EXPECT_EQ(RunCommand("go").result, -1);
  EXPECT_STREQ(pgn_tags.white, "Tuvrak 17.14");
  StartNewGame(0);
  EXPECT_STREQ(pgn_tags.white, "unknown");
  EXPECT_STREQ(pgn_tags.black, "Tuvrak 17.14");
}

TEST_F(NewGameTest, GreetsTheInterfaceOrTheServer) {
  OpenGameFiles(1, true);
  xboard_mode = 1;
  testing::internal::CaptureStdout();
  StartNewGame(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tellics set 1 Tuvrak v17.14 (1 cpus)\nkibitz Hello from Tuvrak v17.14!\n");
  xboard_mode = 0;
  ics_mode = 1;
  testing::internal::CaptureStdout();
  StartNewGame(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*whisper Hello from Tuvrak v17.14 !\n");
}

TEST(UpdateClocks, ChargesAndCreditsTheClocks) {
  struct Case {
    int whose;
    int moves_left, own, opponent, used, inc, sudden, secondary_moves, secondary_time;
    int want_moves_left, want_own, want_opponent, want_sudden;
    bool control_reached;
  };
  const Case cases[] = {
      {0, 10, 30000, 30000, 1200, 0, 0, 30, 90000, 9, 28800, 30000, 0, false},
      // Never below zero; the increment comes after.
      {0, 10, 500, 30000, 800, 200, 0, 30, 90000, 9, 200, 30000, 0, false},
      // The last move of a control: both clocks gain the next control, and a
      // sudden death that was to follow begins.
      {0, 1, 1000, 2000, 300, 100, 2, 20, 60000, 20, 60800, 62000, 1, true},
      {0, 1, 1000, 2000, 300, 0, 0, 40, 30000, 40, 30700, 32000, 0, true},
      {1, 10, 30000, 5000, 700, 100, 0, 30, 90000, 10, 30000, 4400, 0, false},
      {1, 10, 30000, 300, 1000, 0, 0, 30, 90000, 10, 30000, 0, 0, false},
      // A clock an interface set to the largest number stays there.
      {1, 10, 30000, 2147483647, 0, 100, 0, 30, 90000, 10, 30000, 2147483647, 0, false},
      {0, 10, 2147483647, 30000, -5, 100, 0, 30, 90000, 9, 2147483647, 30000, 0, false},
  };
  for (const Case& c : cases) {
    moves_to_time_control = c.moves_left;
    time_remaining = c.own;
    opponent_time_remaining = c.opponent;
    increment = c.inc;
    sudden_death = c.sudden;
    tc_secondary_moves = c.secondary_moves;
    tc_secondary_time = c.secondary_time;
    testing::internal::CaptureStdout();
    UpdateClocks(c.whose, c.used);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(moves_to_time_control, c.want_moves_left) << c.used;
    EXPECT_EQ(time_remaining, c.want_own) << c.used;
    EXPECT_EQ(opponent_time_remaining, c.want_opponent) << c.used;
    EXPECT_EQ(sudden_death, c.want_sudden) << c.used;
    EXPECT_EQ(out, c.control_reached ? "time control reached\n" : "") << c.used;
  }
  increment = 0;
  sudden_death = 0;
  tc_secondary_moves = 30;
  tc_secondary_time = 90000;
}

TEST(ParseClockText, NumbersJoinedByColonsInBaseSixty) {
  struct Case {
    const char* text;
    int value;
    int complaints;
  };
  const Case cases[] = {
      {"5:30", 330, 0}, {"90", 90, 0},    {"1:00:00", 3600, 0}, {"1:30", 90, 0},
      {"", 0, 0},       {"12a", 12, 1},  {"1x:3y0", 90, 2},
      // Kept where a caller's scaling to centiseconds cannot overflow.
      {"99999999999", 357913, 0},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseClockText(c.text), c.value) << c.text;
    const std::string out = testing::internal::GetCapturedStdout();
    std::string want;
    for (int i = 0; i < c.complaints; i++) want += "illegal character in time, please re-enter\n";
    EXPECT_EQ(out, want) << c.text;
  }
}

TEST(RecordPass, TwoPassesLeaveTheGameAsBefore) {
  StartTestGame();
  RecordPass();
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  EXPECT_EQ(GameFileText(), "     pass\n");
  RecordPass();
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  // Black passes at move 5: White moves next at move 6; a second pass takes
  // it back.
  StartTestGame();
  PlayMoves({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O"});
  RecordPass();
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 6);
  EXPECT_EQ(GameFileText().substr(90), "     pass\n");
  RecordPass();
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 5);
}

TEST(GameFile, BlackTwelfthMoveFillsBytes230To239) {
  StartTestGame();
  PlayMoves({"e4",  "e5",  "Nf3", "Nc6", "Bb5", "a6",  "Ba4", "Nf6", "O-O", "Be7", "Re1", "b5",
             "Bb3", "d6",  "c3",  "O-O", "h3",  "Nb8", "d4",  "Nbd7", "c4", "c6",  "cxb5", "axb5"});
  const std::string text = GameFileText();
  ASSERT_EQ(text.size(), 240u);
  EXPECT_EQ(text.substr(230, 10), "     axb5\n");
  EXPECT_EQ(text.substr(220, 10), "     cxb5\n");
}

// A game file that cannot be written (a full disk) is reported once; the
// game goes on.
TEST(GameFile, FailedWritesAreReportedOnce) {
  StartTestGame();
  fclose(history_file);
  history_file = fopen("/dev/full", "w");
  ASSERT_NE(history_file, nullptr);
  testing::internal::CaptureStdout();
  WriteGameSlot(0, "e4");
  WriteGameSlot(1, "e5");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR!  unable to write the game file, moves are not recorded.\n");
  StartTestGame();
  PlayMoves({"e4"});
  EXPECT_EQ(GameFileWords(), std::vector<std::string>{"e4"});
}

TEST(IsDeadPosition, OnlyWhereNoMateIsPossible) {
  struct Case {
    const char* fen;
    int dead;
  };
  const Case cases[] = {
      {"8/8/8/4k3/8/8/8/4K3 w - -", 1},
      {"8/8/8/4k3/8/8/8/3NK3 w - -", 1},
      {"8/8/8/4k3/8/8/8/2B1K3 b - -", 1},
      {"8/8/8/2b1k3/8/8/8/2B1K3 w - -", 1},     // c1 and c5: both dark squares
      {"8/8/4b3/4k3/8/8/8/1BB1K3 w - -", 0},    // b1 light, c1 dark
      {"8/8/8/1b2k3/8/8/8/2B1K3 w - -", 0},     // opposite colours: mate can be helped
      {"8/8/3n4/4k3/8/8/8/3NK3 w - -", 0},
      {"8/8/8/4k3/8/8/8/2NNK3 w - -", 0},
      {"8/8/8/2b1k3/8/8/8/3NK3 w - -", 0},
      {"8/8/8/4k3/8/8/4P3/4K3 w - -", 0},
      {"8/8/8/4k3/8/8/8/R3K3 w - -", 0},
      {"8/8/8/4k3/8/8/8/3QK3 w - -", 0},
  };
  for (const Case& c : cases) {
    LoadFen(c.fen);
    EXPECT_EQ(IsDeadPosition(root_tree), c.dead) << c.fen;
  }
}

}  // namespace
