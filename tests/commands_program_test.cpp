// The settings, opponent and information commands in the built program,
// each line's exact reply as a user sees it through a pipe; the search
// after tables that could not be had; and the auto232 link's record of a
// short game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

class CommandsProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDirectory("tuvrak_commands_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The settings report with the pawn hash table's line.
std::string InfoReply(const std::string& pawn_line) {
  return "Tuvrak version 17.14\n"
         "hash table memory =         3M bytes.\n" +
         pawn_line +
         "EGTB cache memory =         1M bytes.\n"
         "60 moves/30 minutes 0 seconds primary time control\n"
         "30 moves/15 minutes 0 seconds secondary time control\n"
         "frequency (freq)..............0.50\n"
         "static evaluation (eval)......0.10\n"
         "learning (learn)..............1.00\n"
         "CAP (CAP score)...............0.30\n";
}

// The reply of a line is what follows its prompt up to the next prompt.
TEST_F(CommandsProgram, RepliesOfEachLine) {
  struct Case {
    const char* line;
    std::string reply;
  };
  const Case cases[] = {
      {"info", InfoReply("pawn hash table memory =  640K bytes.\n")},
      {"hash 48K", "hash table memory = 48K bytes.\n"},
      {"hash 1M", "hash table memory = 768K bytes.\n"},
      {"hash 3M", "hash table memory = 3M bytes.\n"},
      {"hash 47K", "ERROR.  Minimum hash table size is 48K bytes.\n"},
      {"hashp 16K", "pawn hash table memory = 10K bytes.\n"},
      {"info", InfoReply("pawn hash table memory =   10K bytes.\n")},
      {"extensions",
       "one-reply extension..................0.75\n"
       " in-check extension..................0.75\n"
       "recapture extension..................0.75\n"
       "   pushpp extension..................0.75\n"
       "mate thrt extension..................0.75\n"
       " singular extension..................0.75\n"},
      {"extensions incheck 0.5",
       "one-reply extension..................0.75\n"
       " in-check extension..................0.50\n"
       "recapture extension..................0.75\n"
       "   pushpp extension..................0.75\n"
       "mate thrt extension..................0.75\n"
       " singular extension..................0.75\n"},
      {"selective 1 2", "null depth set to 1/2 (min/max)\n"},
      {"selective -1 2", "usage: selective min max\nnull depth set to 1/2 (min/max)\n"},
      {"drawscore 50", "draw score set to    0.50 pawns.\n"},
      {"drawscore", "draw score set to    0.50 pawns.\n"},
      {"evaluation", "see 'help evaluation' for details on using this command\n"},
      // The first preparation of the tables for a search clears the stored
      // scores.
      {"evaluation bscale 50",
       "              clearing hash tables\n"
       "modified blocked_pawn values:\n  0   0   3  12  20  32  40  47  48 \n"},
      {"noise", "usage:  noise <n>\n"},
      {"noise 500", "noise level set to 500.\n"},
      {"swindle", "usage:  swindle on|off\n"},
      {"trace 2", "Sorry, but I can't display traces unless compiled with -DTRACE\ntrace=2\n"},
      {"logpath",
       "ERROR -- this must be used on command line only\n"
       "usage:  bookpath|logpath|tbpath <path>\n"},
      {"logpath /nowhere", "ERROR -- this must be used on command line only\n"},
      {"tbpath (a;b", "ERROR multiple paths must be enclosed in ( and )\n"},
      {"display *",
       "display time for moves\n"
       "display variation when it changes.\n"
       "display variation at end of iteration.\n"
       "display basic search stats.\n"
       "display extended search stats.\n"
       "display ply-1 moves as they are searched.\n"
       "display move numbers in variations.\n"
       "display general messages.\n"},
      {"display nomoves", "don't display ply-1 moves as they are searched.\n"},
      {"display no", "don't display time for moves played in game.\n"},
      {"display time", "display time for moves played in game.\n"},
      {"evaluation k 1001", "ERROR  kscale must be from -1000 to 1000\n"},
      {"bookpath",
       "ERROR -- this must be used on command line only\n"
       "usage:  bookpath|logpath|tbpath <path>\n"},
      {"output long", "output moves in long algebraic format\n"},
      {"output short", "output moves in short algebraic format\n"},
      {"log", "usage:  log on|off|n [filename]\n"},
      {"list GM +a +a", "a added to GM list.\nWarning: a is already in GM list.\n"},
      {"list GM b", "error, name must be preceeded by +/- flag.\n"},
      {"list C +deep", "deep added to computer list.\n"},
      {"list C", "computer list:\ndeep\n"},
      {"name Deep", "Tuvrak 17.14 vs Deep\nplaying a computer!\n"},
      {"list C +abcdefghijklmnopqrst",
       "ERROR!  abcdefghijklmnopqrst is longer than 19 characters, not added to computer list.\n"},
      {"list C clear", ""},
      {"list C", "computer list:\n"},
      {"rating 2400 2500", ""},
      {"computer", "playing a computer!\n"},
      {"kibitz", "usage:  kibitz <level>\n"},
      {"whisper 2", ""},
      {"channel", "usage:  channel <n> [title]\n"},
      {"delay 10", "auto232 delay value set to 10 ms.\n"},
      {"alarm off", ""},
      {"ansi", "usage:  ansi on|off\n"},
      {"batch x", "usage:  batch on|off\n"},
      {"history", "    white       black\n"},
  };
  std::string input;
  for (const Case& c : cases) input += std::string(c.line) + "\n";
  const ProgramRun run = RunProgram(dir_, input);
  const std::string prompt = "White(1): ";
  size_t at = run.out.find("Tuvrak v17.14\n\n");
  ASSERT_NE(at, std::string::npos) << run.out;
  at = run.out.find(prompt, at);
  for (const Case& c : cases) {
    ASSERT_NE(at, std::string::npos) << c.line;
    const size_t begin = at + prompt.size();
    const size_t end = run.out.find(prompt, begin);
    EXPECT_EQ(run.out.substr(begin, end == std::string::npos ? end : end - begin), c.reply)
        << c.line;
    at = end;
  }
  // None of these is still waiting to be written.
  EXPECT_EQ(run.out.find("is not available yet"), std::string::npos);
  // The ratings went into the log only.
  EXPECT_NE(ReadFileText(dir_ / "log.001").find("Tuvrak's rating: 2400.\nopponent's rating: 2500.\n"),
            std::string::npos);
}

// The last lines of the log, flushed before they are read: here the prompts
// with their input lines and the one logged reply.
TEST_F(CommandsProgram, LastLinesOfTheLog) {
  const ProgramRun run = RunProgram(dir_, "output long\nlog\nlog 3\nlog 3 tail.txt\n");
  EXPECT_NE(run.out.find("White(1): output moves in long algebraic format\nWhite(1): log\n"
                         "White(1): log 3\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFileText(dir_ / "tail.txt"), "White(1): log\nWhite(1): log 3\nWhite(1): log 3 tail.txt\n");
}

// An interface's game goes on after the log's tail was asked into the game
// file: that is refused, and the moves are there to take back and play on.
TEST_F(CommandsProgram, LogTailNeverOverwritesTheGameFile) {
  const ProgramRun run = RunProgram(
      dir_, "xboard\nforce\ne2e4\ne7e5\ng1f3\nlog 2 game.001\nundo\nhistory\nsd 2\nwhite\ngo\nquit\n");
  EXPECT_NE(run.out.find("ERROR  game.001 is the game file in use, nothing written\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("    white       black\n  1  e4          e5        \n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nmove "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("illegal"), std::string::npos) << run.out;
  EXPECT_EQ(run.exit_code, 0);
}

// Saving a game onto the game file or the log in use would lose the moves
// that undo, history and learning read back: a table of the commands that
// write a named file.
TEST_F(CommandsProgram, SavesNeverOverwriteTheOwnGameOrLogFile) {
  for (const char* save : {"savegame game.001", "savepos ./game.001", "savegame log.001",
                           "epdspgn game.001", "epdapgn ./game.001"}) {
    const ProgramRun run = RunProgram(
        dir_, std::string("xboard\nforce\ne2e4\ne7e5\n") + save + "\nundo\nhistory\nsd 2\nwhite\ngo\nquit\n");
    const std::string name = std::string(save).substr(std::string(save).find(' ') + 1);
    EXPECT_NE(run.out.find(name + " is this program's own log or game file, nothing written.\n"),
              std::string::npos)
        << save << "\n" << run.out;
    EXPECT_NE(run.out.find("    white       black\n  1  e4          ...\n"), std::string::npos)
        << save << "\n" << run.out;
    EXPECT_NE(run.out.find("\nmove "), std::string::npos) << save << "\n" << run.out;
    EXPECT_EQ(run.out.find("illegal"), std::string::npos) << save << "\n" << run.out;
    EXPECT_EQ(run.exit_code, 0);
    fs::remove(dir_ / "log.001");
    fs::remove(dir_ / "game.001");
  }
}

// Tables that cannot be had leave the program searching without them.
TEST_F(CommandsProgram, SearchRunsWithoutTables) {
  const ProgramRun run =
      RunProgram(dir_, "hash 100000M\nhashp 9999999999M\nsetboard 7k/8/8/8/8/8/R7/1R4K1 w\n"
                       "sd 4\ngo\nquit\n");
  EXPECT_NE(run.out.find("malloc() failed, not enough memory.\nhash table memory = 0K bytes.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("malloc() failed, not enough memory.\npawn hash table memory = 0K bytes.\n"),
      std::string::npos);
  EXPECT_NE(run.out.find("White(1): Ra7"), std::string::npos) << run.out;
  EXPECT_EQ(run.exit_code, 0);
}

// 4096M is 2^32 bytes: the size and the report need 64 bits. A machine
// without 3 GB to spare reports the failure and searches on.
TEST_F(CommandsProgram, HashOfFourGigabytesSlow) {
  const ProgramRun run = RunProgram(dir_, "hash 4096M\nsd 3\ngo\nhash 3M\nquit\n");
  const bool had = run.out.find("hash table memory = 3072M bytes.\n") != std::string::npos;
  const bool refused =
      run.out.find("malloc() failed, not enough memory.\nhash table memory = 0K bytes.\n") !=
      std::string::npos;
  EXPECT_TRUE(had || refused) << run.out;
  EXPECT_NE(run.out.find("White(1): "), run.out.rfind("White(1): ")) << run.out;
  EXPECT_NE(run.out.find("hash table memory = 3M bytes.\n"), std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

// The link writes each move of the game on a line of its own, Black's after
// a tab, and flushes it: the file is complete while the program still runs.
TEST_F(CommandsProgram, Auto232RecordsTheGame) {
  const ProgramRun run = RunProgram(dir_, "auto232\nsd 2\ne4\nd4\nauto232\nquit\n");
  EXPECT_NE(run.out.find("auto232 enabled\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("auto232 disabled\n"), std::string::npos);
  const std::string text = ReadFileText(dir_ / "PRN");
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], " e2-e4");
  EXPECT_EQ(lines[1].substr(0, 2), "\t ");
  EXPECT_EQ(lines[2], " d2-d4");
  EXPECT_EQ(lines[3].substr(0, 2), "\t ");
  for (const std::string& line : {lines[1], lines[3]}) {
    ASSERT_EQ(line.size(), 7u) << line;
    EXPECT_EQ(line[4], '-');
  }
  // The device comes from the environment when it is set; one that cannot
  // be opened leaves the link off.
  const std::string device = (dir_ / "printer").string();
  RunProgram(dir_, "auto232\nsd 1\ne4\nquit\n", {}, {"TUVRAK_AUTO232_DEVICE=" + device});
  EXPECT_EQ(ReadFileText(device).substr(0, 7), " e2-e4\n");
  const ProgramRun missing = RunProgram(dir_, "auto232\nquit\n", {},
                                        {"TUVRAK_AUTO232_DEVICE=" + device + "/none"});
  EXPECT_NE(missing.out.find("ERROR  unable to open auto232 device " + device +
                             "/none, auto232 stays disabled\n"),
            std::string::npos)
      << missing.out;
}

}  // namespace
