// The search from the console program through a pipe: a test-suite file, the
// board diagram, and the thinking lines of xboard's "post" mode.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

class SearchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tuvrak_search_program_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program in the scratch directory with the given input.
  std::string Run(const std::string& input) {
    std::ofstream(dir_ / "input.txt") << input;
    const std::string d = dir_.string();
    const std::string command = "cd '" + d + "' && env -u TUVRAK_BOOK_PATH TUVRAK_BOOK_PATH='" + d +
                                "' TUVRAK_LOG_PATH='" + d + "' TUVRAK_RC_PATH='" + d + "' '" +
                                TUVRAK_PROGRAM + "' < input.txt > output.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir_ / "output.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(SearchProgram, TacticsSuiteIsSolved) {
  const std::string out = Run("test " + TestDataPath("tactics.tst") + "\nquit\n");
  EXPECT_NE(out.find("total positions searched..........           6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("number right......................           6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Mat02   1. Qg6 fxg6 2. Nxg6#\n"), std::string::npos);
}

// A node count below zero is refused and keeps the limit: taken, it stopped
// the search before its first move and the start position was "stalemate".
TEST_F(SearchProgram, NegativeNodeLimitIsRefused) {
  const std::string out = Run("sn -1\nsn 5000\nsn -5\ngo\nsn 0\nsd 3\ngo\nquit\n");
  EXPECT_NE(out.find("White(1): usage:  sn <nodes>\nWhite(1): search nodes set to 5000.\n"
                     "White(1): usage:  sn <nodes>\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("stalemate"), std::string::npos) << out;
  EXPECT_NE(out.find("\nBlack(1): "), std::string::npos) << out;
  EXPECT_NE(out.find("\nWhite(2): "), std::string::npos) << out;
}

// "search" with the other side's move restricts the search after the
// opponent's move; "go" before it searches every move instead of finding no
// move and calling the start position stalemate.
TEST_F(SearchProgram, SearchMoveOfTheOtherSide) {
  const std::string played = Run("search Nf6\nsd 3\ne4\nquit\n");
  EXPECT_NE(played.find("Black(1): Nf6 \n"), std::string::npos) << played;
  const std::string early = Run("search e5\nsd 3\ngo\nquit\n");
  EXPECT_EQ(early.find("stalemate"), std::string::npos) << early;
  EXPECT_NE(early.find("\nBlack(1): "), std::string::npos) << early;
}

TEST_F(SearchProgram, DisplayShowsTheBoard) {
  const std::string out = Run("display\nquit\n");
  const std::string rule = "       +---+---+---+---+---+---+---+---+\n";
  const std::string diagram = "\n" + rule + "    8  | *R| *N| *B| *Q| *K| *B| *N| *R|\n" + rule +
                              "    7  | *P| *P| *P| *P| *P| *P| *P| *P|\n" + rule;
  EXPECT_NE(out.find(diagram), std::string::npos) << out;
  EXPECT_NE(out.find("    1  | R | N | B | Q | K | B | N | R |\n" + rule +
                     "         a   b   c   d   e   f   g   h\n\n"),
            std::string::npos);
}

TEST_F(SearchProgram, XboardPostModeThinkingLines) {
  std::ofstream(dir_ / "mate.tst") << "sd 4\nsetboard 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1\nsolution Ra7\n";
  const std::string out = Run("xboard\npost\ntest mate.tst\nquit\n");
  // ply score time nodes pv, as interfaces read them.
  const std::regex line("\t ?[0-9]+ +32764 +[0-9]+ +[0-9]+  1\\. Ra7 Kg8 2\\. Rb8#\n");
  EXPECT_TRUE(std::regex_search(out, line)) << out;
  // The variation lines themselves are off in xboard mode.
  EXPECT_EQ(out.find("Mat02"), std::string::npos);
}

}  // namespace
