// The evaluation test command over a small file of positions.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "frontend/frontend.h"
#include "tests/eval_test_util.h"
#include "tests/test_util.h"

namespace {

// Each run has a file of its own: ctest runs these tests side by side.
std::string RunOn(const std::string& text) {
  static int runs = 0;
  const std::string path = testing::TempDir() + "tuvrak_evtest_" + std::to_string(getpid()) + "_" +
                           std::to_string(runs++) + ".txt";
  std::ofstream(path) << text;
  testing::internal::CaptureStdout();
  RunEvalTest(path.c_str());
  std::remove(path.c_str());
  return testing::internal::GetCapturedStdout();
}

TEST(EvalTestCommand, PrintsBoardAndScoreForEachSetboard) {
  EnsurePawnHashTable();
  // Set up here: the score does not depend on who reads the FEN words.
  LoadFen("4k3/8/8/8/8/8/8/3QK3 w - -");
  const std::string out =
      RunOn("title queen against king\r\nsetboard 4k3/8/8/8/8/8/8/3QK3 w - -\n"
            "sd 5\nend\nsetboard 8/8/8/8/8/8/8/KN5k w - -\n");
  const std::string rule(70, '=');
  const std::string heading = "! queen against king " + std::string(67 - 21, ' ') + "!\n";
  EXPECT_EQ(out.substr(0, 71 + heading.size() + 71), rule + "\n" + heading + rule + "\n");
  EXPECT_NE(out.find("+---+---+"), std::string::npos);
  EXPECT_NE(out.find("score=930\n"), std::string::npos);
  EXPECT_EQ(out.find("score=", out.find("score=930") + 1), std::string::npos) << "stops at end";
  EXPECT_EQ(test_mode, 0);
  // Castling rights are cleared at ply 0 and 1 before the evaluation.
  EXPECT_EQ(root_tree->ply_state[1].w_castle, 0);
  EXPECT_EQ(root_tree->ply_state[0].b_castle, 0);
}

// A line longer than 511 characters is cut and the rest dropped with a
// message, as "test" does: a position cannot be set up from inside a title.
TEST(EvalTestCommand, RestOfAnOverlongLineIsDropped) {
  const std::string hidden = "title " + std::string(505, 'x') + "setboard 4k3/8/8/8/8/8/8/3QK3 w - -\n";
  const std::string out = RunOn(hidden + "setboard 8/8/8/8/8/8/8/KN5k w - -\n");
  EXPECT_NE(out.find("ERROR!  line longer than 511 characters, the rest dropped.\n"),
            std::string::npos);
  EXPECT_EQ(out.find("score=930"), std::string::npos) << out;
  EXPECT_NE(out.find("score="), std::string::npos);
  // The key stays that of the position the file set up: a search runs on it.
  ValidatePosition(root_tree, 0, 0, "test");
}

TEST(EvalTestCommand, MissingFile) {
  testing::internal::CaptureStdout();
  RunEvalTest("/nonexistent/evtest.txt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file /nonexistent/evtest.txt does not exist.\n");
}

TEST(EvalTestCommand, StoredPawnScoreOfTheOtherSideIsNotReused) {
  EnsurePawnHashTable();
  // The start position's pawns cost the program's side 12. Scored once for
  // White, then with Black to move: the stored entry must not answer.
  const int white = EvaluateFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -");
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  root_wtm = 1;
  Evaluate(root_tree, 1, 1, -999999, 999999);  // stores the entry for White
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b - -");
  const std::string out = RunOn("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b - -\n");
  EXPECT_NE(out.find("score=" + std::to_string(white) + "\n"), std::string::npos) << out;
}

}  // namespace
