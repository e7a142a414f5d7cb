// The display and information commands: the settings report with its size
// and time-control forms, move notation, the log file and its last lines,
// the game's moves in two columns, the evaluation broken into its terms, and
// the console switches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

class InfoTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDirectory("tuvrak_info_");
    ASSERT_FALSE(dir_.empty());
    StartTestGame();
    display_options = 0xCFF;
    // Pawn scores depend on the side the program plays: an entry another
    // test stored for the other side would show in "score" but not in a
    // fresh evaluation.
    ClearHashTables();
    root_tree->pawn_entry.key = 0;
    saved_log_ = log_file;
    saved_id_ = log_id;
    log_file = nullptr;
    std::strcpy(saved_logpath_, logpath);
    std::snprintf(logpath, kPathSize, "%s", dir_.c_str());
  }
  void TearDown() override {
    if (log_file) fclose(log_file);
    log_file = saved_log_;
    log_id = saved_id_;
    std::strcpy(logpath, saved_logpath_);
    AllocateHashTables(16, 15);
    tc_moves = 60;
    tc_time = 180000;
    tc_secondary_moves = 30;
    tc_secondary_time = 90000;
    sudden_death = increment = 0;
    long_output = 0;
    alarm_char = 7;
    ansi_on = 1;
    batch_mode = 0;
    thinking = 0;
    fs::remove_all(dir_);
  }
  // A log of the current number with the given text, open as the log file.
  void WriteLog(int id, const std::string& text) {
    log_id = id;
    char file[32];
    snprintf(file, sizeof(file), "log.%03d", id);
    std::ofstream(dir_ / file, std::ios::binary) << text;
    log_file = fopen((dir_ / file).c_str(), "ab");
  }
  fs::path dir_;
  FILE* saved_log_ = nullptr;
  int saved_id_ = 0;
  char saved_logpath_[kPathSize];
};

const char* const kWeights =
    "frequency (freq)..............0.50\n"
    "static evaluation (eval)......0.10\n"
    "learning (learn)..............1.00\n"
    "CAP (CAP score)...............0.30\n";

TEST_F(InfoTest, SettingsReport) {
  struct Case {
    int log_hash, log_pawn;
    int tc_moves, tc_time, secondary_moves, secondary_time, sudden_death, increment;
    const char* out;  // the lines after the version
  };
  const Case cases[] = {
      {16, 15, 60, 180000, 30, 90000, 0, 0,
       "hash table memory =         3M bytes.\n"
       "pawn hash table memory =  640K bytes.\n"
       "EGTB cache memory =         1M bytes.\n"
       "60 moves/30 minutes 0 seconds primary time control\n"
       "30 moves/15 minutes 0 seconds secondary time control\n"},
      {14, 16, 40, 7350, 20, 3000, 0, 250,
       "hash table memory =       768K bytes.\n"
       "pawn hash table memory =  1.2M bytes.\n"
       "EGTB cache memory =         1M bytes.\n"
       "40 moves/1 minutes 13 seconds primary time control\n"
       "20 moves/0 minutes 30 seconds secondary time control\n"
       "increment 2 seconds.\n"},
      {17, 10, 1000, 30000, 1000, 30000, 1, 300,
       "hash table memory =         6M bytes.\n"
       "pawn hash table memory =   20K bytes.\n"
       "EGTB cache memory =         1M bytes.\n"
       " game/5 minutes primary time control\n"
       "increment 3 seconds.\n"},
      {18, 15, 60, 180000, 1000, 180000, 2, 0,
       "hash table memory =        12M bytes.\n"
       "pawn hash table memory =  640K bytes.\n"
       "EGTB cache memory =         1M bytes.\n"
       "60 moves/30 minutes primary time control\n"
       "game/30 minutes secondary time control\n"},
  };
  for (const Case& c : cases) {
    AllocateHashTables(c.log_hash, c.log_pawn);
    tc_moves = c.tc_moves;
    tc_time = c.tc_time;
    tc_secondary_moves = c.secondary_moves;
    tc_secondary_time = c.secondary_time;
    sudden_death = c.sudden_death;
    increment = c.increment;
    EXPECT_EQ(RunCommand("info").out, std::string("Tuvrak version 17.14\n") + c.out + kWeights)
        << c.out;
  }
  // The weights are general messages; the rest is always shown.
  display_options = 0xF7F;
  EXPECT_EQ(RunCommand("info").out.find("frequency"), std::string::npos);
}

TEST_F(InfoTest, OutputNotation) {
  struct Case {
    const char* line;
    const char* out;
    int long_output;
  };
  const Case cases[] = {
      {"output", "usage:  output long|short\n", 0},
      {"output long", "output moves in long algebraic format\n", 1},
      {"output sideways", "usage:  output long|short\noutput moves in long algebraic format\n", 1},
      {"output short", "output moves in short algebraic format\n", 0},
      {"output lo", "usage:  output long|short\noutput moves in short algebraic format\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
    EXPECT_EQ(long_output, c.long_output) << c.line;
  }
}

TEST_F(InfoTest, HistoryInTwoColumns) {
  EXPECT_EQ(RunCommand("history").out, "    white       black\n");
  PlayMoves({"e4", "e5", "Nf3", "Nc6"});
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n"
            "  1  e4          e5        \n"
            "  2  Nf3         Nc6       \n");
  PlayMoves({"Bb5"});
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n"
            "  1  e4          e5        \n"
            "  2  Nf3         Nc6       \n"
            "  3  Bb5         ...\n");
  RecordPass();
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n"
            "  1  e4          e5        \n"
            "  2  Nf3         Nc6       \n"
            "  3  Bb5         pass      \n");
}

TEST_F(InfoTest, ScoreTerms) {
  struct Case {
    const char* fen;
    bool pawns;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true},
      {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 4 4", true},
      {"4k3/8/8/3n4/8/8/8/R3K3 w - - 0 1", false},
      {"8/5k2/8/8/1P6/8/5K2/8 b - - 0 1", true},
  };
  for (const Case& c : cases) {
    const int side = LoadFen(c.fen);
    wtm = side;
    const CommandRun run = RunCommand("score");
    EXPECT_EQ(run.result, 1);
    // Each term is a line of its own, and the total is the evaluation from
    // White's side.
    root_tree->ply_state[1] = root_tree->ply_state[0];
    const int white_view = Evaluate(root_tree, 1, 1, -99999, 99999);
    const size_t note = run.out.find("note: scores are for the white side\n");
    ASSERT_NE(note, std::string::npos) << run.out;
    const std::string lines = run.out.substr(note);
    const char* const names[] = {"material evaluation.................",
                                 "development.........................",
                                 "pawn evaluation.....................",
                                 "passed pawn evaluation..............",
                                 "passed pawn race evaluation.........",
                                 "king safety evaluation..............",
                                 "interactive piece evaluation........",
                                 "total evaluation...................."};
    double sum = 0;
    for (const char* name : names) {
      const size_t at = lines.find(name);
      ASSERT_NE(at, std::string::npos) << name;
      const double value = std::atof(lines.c_str() + at + std::strlen(name));
      if (std::strcmp(name, names[7]) != 0) sum += value;
      if (!c.pawns && std::strstr(name, "pawn")) {
        EXPECT_EQ(value, 0.0) << c.fen << name;
      }
    }
    EXPECT_NE(lines.find(std::string(names[7]) + FormatScore(white_view) + "\n"),
              std::string::npos)
        << c.fen << "\n" << lines;
    EXPECT_NEAR(sum, white_view / 100.0, 0.005) << c.fen;
  }
  // Held back while the program thinks.
  thinking = 1;
  EXPECT_EQ(RunCommand("score").result, 2);
}

TEST_F(InfoTest, LastLinesOfTheLog) {
  // A line of exactly 127 characters is one piece, not a piece and an empty
  // line.
  WriteLog(7, "one\ntwo\r\nthree\n" + std::string(300, 'x') + "\n" + std::string(127, 'y') +
                  "\n");
  fputs("four\n", log_file);  // still in the stream's buffer
  const std::string x127(127, 'x'), x46(46, 'x'), y127(127, 'y');
  struct Case {
    std::string line;
    std::string out;
  };
  const Case cases[] = {
      {"log", "usage:  log on|off|n [filename]\n"},
      {"log 2", y127 + "\nfour\n"},
      {"log 5", x127 + "\n" + x127 + "\n" + x46 + "\n" + y127 + "\nfour\n"},
      {"log 20",
       "one\ntwo \nthree\n" + x127 + "\n" + x127 + "\n" + x46 + "\n" + y127 + "\nfour\n"},
      {"log 0", ""},
      {"log 2 " + (dir_ / "tail.txt").string(), ""},
      {"log 2 " + (dir_ / "no" / "tail.txt").string(),
       "ERROR  unable to open " + (dir_ / "no" / "tail.txt").string() + " for writing\n"},
      // A full disk loses the lines: that is told.
      {"log 2 /dev/full", "unable to write /dev/full.\n"},
      // Its own name would empty the file being read.
      {"log 2 " + (dir_ / "log.007").string(),
       "ERROR  " + (dir_ / "log.007").string() + " is the log file being read, nothing written\n"},
      {"log 2 " + (dir_ / "." / "log.007").string(),
       "ERROR  " + (dir_ / "." / "log.007").string() +
           " is the log file being read, nothing written\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
  EXPECT_EQ(ReadFileText(dir_ / "tail.txt"), y127 + "\nfour\n");
  EXPECT_EQ(ReadFileText(dir_ / "log.007").size(), 449u);
}

// A log on a full disk: each way of writing to it says so once, not with
// every line, and the program goes on.
TEST_F(InfoTest, FailedLogWritesAreToldOnce) {
  const std::string told = "ERROR!  unable to write the log file, lines are lost.\n";
  const std::vector<std::string> writers = {"rating 2400 2500", "otime 500", "timeleft 500 600",
                                            "setboard 4k3/8/8/8/8/8/8/4K3 w", ""};
  const int saved_time_limit = time_limit;
  time_limit = 500;
  for (const std::string& line : writers) {
    log_file = fopen("/dev/full", "w");
    ASSERT_NE(log_file, nullptr);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++) {
      std::strncpy(input_line, line.c_str(), sizeof(input_line) - 1);
      ExecuteCommand(root_tree);
      PrintAndLog(4095, "a line\n");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find(told); at != std::string::npos; at = out.find(told, at + 1)) count++;
    EXPECT_EQ(count, 1u) << line << "\n" << out;
    // The command's own write to the log is the one that tells.
    EXPECT_EQ(out.find(told), line.empty() ? out.find("a line\n") + 7 : 0u) << line;
    fclose(log_file);
    // Once a write works again, the next failure is told again.
    log_file = tmpfile();
    PrintAndLog(4095, "fine\n");
    fclose(log_file);
    log_file = nullptr;
  }
  time_limit = saved_time_limit;
  StartTestGame();
}

TEST_F(InfoTest, LogOffAndOn) {
  WriteLog(4, "old\n");
  RunCommand("log off");
  EXPECT_EQ(log_file, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "log.004"));
  // Without the file there is nothing to show.
  EXPECT_EQ(RunCommand("log 3").out, "");

  // "on" takes the first free number and keeps the game's moves.
  std::ofstream(dir_ / "log.001") << "";
  std::ofstream(dir_ / "log.002") << "";
  PlayMoves({"d4", "d5"});
  RunCommand("log on");
  ASSERT_NE(log_file, nullptr);
  EXPECT_EQ(log_id, 3);
  PrintAndLog(4095, "logged\n");
  EXPECT_EQ(ReadFileText(dir_ / "log.003"), "logged\n");
  EXPECT_EQ(ReadFileText(dir_ / "game.003"), "       d4\n       d5\n");
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n  1  d4          d5        \n");

  // New files that cannot be created keep the current ones and the moves:
  // the directory is missing.
  FILE* const log = log_file;
  FILE* const game = history_file;
  fs::create_directory(dir_ / "game.004");
  const std::string nowhere = (dir_ / "none").string();
  struct Case {
    std::string path, out;
  };
  const Case cases[] = {
      {nowhere, "ERROR  unable to open " + nowhere + "/log.001 for writing, logging unchanged\n"},
  };
  for (const Case& c : cases) {
    std::snprintf(logpath, kPathSize, "%s", c.path.c_str());
    EXPECT_EQ(RunCommand("log on").out, c.out) << c.path;
    EXPECT_EQ(log_file, log) << c.path;
    EXPECT_EQ(history_file, game) << c.path;
    EXPECT_EQ(log_id, 3) << c.path;
  }
  EXPECT_FALSE(fs::exists(dir_ / "log.004"));
  PrintAndLog(4095, "still here\n");
  EXPECT_EQ(ReadFileText(dir_ / "log.003"), "logged\nstill here\n");
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n  1  d4          d5        \n");

  // Off and on again takes the same number: the game file is its own copy.
  std::snprintf(logpath, kPathSize, "%s", dir_.c_str());
  RunCommand("log off");
  EXPECT_FALSE(fs::exists(dir_ / "log.003"));
  RunCommand("log on");
  EXPECT_EQ(log_id, 3);
  EXPECT_EQ(ReadFileText(dir_ / "game.003"), "       d4\n       d5\n");
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n  1  d4          d5        \n");

  // The last lines never go over the game file in use, by any name: the
  // moves that undo and learning read back stay.
  for (const fs::path& name : {dir_ / "game.003", dir_ / "." / "game.003"})
    EXPECT_EQ(RunCommand("log 2 " + name.string()).out,
              "ERROR  " + name.string() + " is the game file in use, nothing written\n");
  EXPECT_EQ(ReadFileText(dir_ / "game.003"), "       d4\n       d5\n");
  EXPECT_EQ(RunCommand("history").out,
            "    white       black\n  1  d4          d5        \n");

  // A number whose game file is another's (an earlier run's, here a
  // directory) is passed over.
  RunCommand("log on");
  EXPECT_EQ(log_id, 5);
  EXPECT_TRUE(fs::is_directory(dir_ / "game.004"));
  EXPECT_EQ(ReadFileText(dir_ / "game.005"), "       d4\n       d5\n");
}

TEST_F(InfoTest, DisplayOptions) {
  struct Case {
    const char* line;
    const char* out;
    int options;
  };
  const Case cases[] = {
      // notime is the first option that "no" and "n" begin.
      {"display no", "don't display time for moves played in game.\n", 0xCFE},
      {"display n", "don't display time for moves played in game.\n", 0xCFE},
      {"display time", "display time for moves played in game.\n", 0xCFF},
      {"display move", "display move numbers in variations.\n", 0xCFF},
      {"display nomoves", "don't display ply-1 moves as they are searched.\n", 0xCDF},
      {"display moves", "display ply-1 moves as they are searched.\n", 0xCFF},
      {"display nodes", "display ply-1 node counts after each iteration.\n", 0xDFF},
      {"display ply1", "display ply-1 moves/evaluations.\n", 0xFFF},
      {"display nostats", "don't.display statistics at end of each search.\n", 0xFF7},
      {"display c", "display PV each time it changes.\n", 0xFF7},
      {"display *",
       "display time for moves\n"
       "display variation when it changes.\n"
       "display variation at end of iteration.\n"
       "display extended search stats.\n"
       "display ply-1 moves as they are searched.\n"
       "display move numbers in variations.\n"
       "display general messages.\n"
       "display ply-1 node counts every iteration.\n"
       "display ply-1 moves and evaluations.\n",
       0xFF7},
      // The "no" form's message is a general message.
      {"display nogeneral", "", 0xF77},
      {"display general", "display informational messages.\n", 0xFF7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
    EXPECT_EQ(display_options, c.options) << c.line;
  }
  display_options = 0xC00;
  EXPECT_EQ(RunCommand("display *").out, "");
  display_options = 0xCFF;
  // k begins both knight and king: the knight tables, then the three king
  // pairs with their headings.
  const std::string k = RunCommand("display k").out;
  const size_t knight = k.find("                 white                      ");
  const size_t both = k.find("kings with pawns on both wings\n");
  const size_t kingside = k.find("kings with pawns on kingside\n");
  const size_t queenside = k.find("kings with pawns on queenside\n");
  EXPECT_LT(knight, both);
  EXPECT_LT(both, kingside);
  EXPECT_LT(kingside, queenside);
  EXPECT_NE(queenside, std::string::npos);
  EXPECT_EQ(RunCommand("display xyz").out.find("white"), std::string::npos);
  // Options change at once during a search; the tables wait for its end.
  thinking = 1;
  EXPECT_EQ(RunCommand("display k").result, 2);
  EXPECT_EQ(RunCommand("display notime").result, 1);
  EXPECT_EQ(display_options, 0xCFE);
  display_options = 0xCFF;
}

TEST_F(InfoTest, ConsoleSwitches) {
  struct Case {
    const char* line;
    const char* out;
    int alarm, ansi, batch;
  };
  const Case cases[] = {
      {"alarm off", "", 0, 1, 0},      {"alarm", "usage:  alarm on|off\n", 0, 1, 0},
      {"alarm on", "", 7, 1, 0},       {"alarm of", "usage:  alarm on|off\n", 7, 1, 0},
      {"ansi off", "", 7, 0, 0},       {"ansi", "usage:  ansi on|off\n", 7, 0, 0},
      {"ansi yes", "", 7, 0, 0},       {"ans on", "", 7, 1, 0},
      {"batch on", "", 7, 1, 1},       {"batch", "usage:  batch on|off\n", 7, 1, 1},
      {"b off", "", 7, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
    EXPECT_EQ(alarm_char, c.alarm) << c.line;
    EXPECT_EQ(ansi_on, c.ansi) << c.line;
    EXPECT_EQ(batch_mode, c.batch) << c.line;
  }
}

}  // namespace
