// Search output formats: scores, times, the principal-variation lines with
// their table continuation, the kibitz and xboard "post" lines, and the test
// suite runner's reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// Checks the text of search output, mostly by capturing stdout and comparing it character for
// character. Plain tests cover the score, time and piece-square formats. The VariationLine fixture
// loads an opening position and prints hand-built lines through PrintVariationLine and SendKibitz,
// in some tests after filling the hash table for the line to be continued from. The TestSuite
// fixture writes small suite files and runs them through RunTestSuite. Settings live in globals,
// so each fixture sets those it depends on before a test and resets several of them afterwards.
TEST(SearchFormats, Scores) {
  // Plain scores are hundredths of a pawn. Mate scores count down from 32768, and the number shown
  // fits (32768 - |score|) / 2 without remainder: 32764 gives 2, 32760 gives 4 and -32761 gives 3.
  // Where that yields 0 or 1 the number is left out, as for -32767 and 32766. The long form is
  // padded to seven columns, eight for infinity.
  struct Case {
    int score;
    const char* text;
    const char* short_text;
  } cases[] = {
      {0, "   0.00", "+0.00"},        {-150, "  -1.50", "-1.50"},
      {32467, " 324.67", "+324.67"},  {32766, "   Mate", "Mate"},
      {-32767, "  -Mate", "-Mate"},   {32764, "  Mat02", "Mat02"},
      {32760, "  Mat04", "Mat04"},    {-32761, " -Mat03", "-Mat03"},
      {32769, " +infnty", "+infnty"}, {-32769, " -infnty", "-infnty"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatScore(c.score), c.text) << c.score;
    EXPECT_STREQ(FormatScoreShort(c.score), c.short_text) << c.score;
  }
}

// Below 6000 centiseconds the text is seconds with hundredths, from there on minutes and seconds.
// 366100 is 3661 seconds, thus 61:01, or 1:01 in hours and minutes; that last form drops the
// seconds, so 59.99 seconds show as 0:00.
TEST(SearchFormats, Times) {
  struct Case {
    int centiseconds;
    const char* text;
    const char* short_text;
    const char* hours;
  } cases[] = {
      {0, "  0.00", "0.00", "  0:00"},
      {5999, " 59.99", "59.99", "  0:00"},
      {6000, "  1:00", "1:00", "  0:01"},
      {360000, " 60:00", "60:00", "  1:00"},
      {366100, " 61:01", "61:01", "  1:01"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatTime(c.centiseconds), c.text) << c.centiseconds;
    EXPECT_STREQ(FormatTimeShort(c.centiseconds), c.short_text) << c.centiseconds;
    EXPECT_STREQ(FormatHoursMinutes(c.centiseconds), c.hours) << c.centiseconds;
  }
}

class VariationLine : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateHashTables(16, 15);
    LoadFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    // The lines are played from ply 1, so the state that LoadFen left at ply 0 has to be there as
    // well.
    root_tree->ply_state[1] = root_tree->ply_state[0];
    // Bit 0x40 puts move numbers into the line; it is off here, and the test that wants them turns
    // it on.
    display_options = 0xCFF & ~0x40;
    output_started = 0;
    // The 200000 nodes set below lie above this level, so lines are printed unless a test lowers
    // the node count.
    noise_level = 100000;
    iteration_depth = 7;
    move_number = 3;
    post_mode = 0;
    kibitz_level = whisper_level = 0;
    root_tree->nodes_searched = 200000;
    start_time = 0;
    end_time = 250;
  }
  // Googletest calls this even after a fatal failure in the test body, so a broken test does not
  // pass its display or post settings on to the next.
  void TearDown() override {
    display_options = 0xCFF;
    post_mode = 0;
    kibitz_level = 0;
    root_tree->nodes_searched = 0;
  }

  // Moves are stored from index 1, index 0 staying zero, and pathl is the index of the last one:
  // two moves leave ply at 3 and pathl at 2. A path_hash of 1 asks for a continuation from the
  // hash table, 2 for the tablebase mark, 0 for neither.
  PrincipalVariation Line(std::initializer_list<Move> moves, int path_hash = 0) {
    PrincipalVariation line{};
    int ply = 1;
    for (Move m : moves) line.path_moves[ply++] = m;
    line.pathl = static_cast<uint8_t>(ply - 1);
    line.path_hash = static_cast<uint8_t>(path_hash);
    return line;
  }
};

// One opening line from the fixture's position. Each move starts from the square its piece has
// reached by then: the bishop goes F1, B5, A4, B3, and the rook leaves F1 only after castling. A
// test has to use them in an order that respects this.
const Move kBb5 = MakeMoveWord(F1, B5, bishop);
const Move kA6 = MakeMoveWord(A7, A6, pawn);
const Move kBa4 = MakeMoveWord(B5, A4, bishop);
const Move kNf6 = MakeMoveWord(G8, F6, knight);
const Move kCastle = MakeMoveWord(E1, G1, king);
const Move kBe7 = MakeMoveWord(F8, E7, bishop);
const Move kRe1 = MakeMoveWord(F1, E1, rook);
const Move kD6 = MakeMoveWord(D7, D6, pawn);
const Move kC3 = MakeMoveWord(C2, C3, pawn);
const Move kBlackCastle = MakeMoveWord(E8, G8, king);
const Move kB5 = MakeMoveWord(B7, B5, pawn);
const Move kBb3 = MakeMoveWord(A4, B3, bishop);

TEST_F(VariationLine, CompletedIterationIsCutIntoPiecesUnderTheFirst) {
  PrincipalVariation line =
      Line({kBb5, kA6, kBa4, kNf6, kCastle, kBe7, kRe1, kB5, kBb3, kD6, kC3, kBlackCastle});
  // Kept to show that printing leaves the board as it found it.
  const Position before = root_tree->pos;
  testing::internal::CaptureStdout();
  PrintVariationLine(root_tree, 5, 1, 250, 35, &line);
  const std::string out = testing::internal::GetCapturedStdout();
  // Level 5 gives the "->" mark. The first piece starts after 15 blanks and 21 columns of depth,
  // time and score, hence the 36 blanks that put "c3" exactly under "Bb5". The text kept for
  // kibitzing is not cut.
  EXPECT_EQ(out, std::string(15, ' ') + " 7->   2.50   0.35   Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6\n" +
                     std::string(36, ' ') + "c3 O-O\n");
  EXPECT_STREQ(kibitz_text, " Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O");
  EXPECT_TRUE(SamePosition(before, root_tree->pos));
}

TEST_F(VariationLine, NewBestMoveWithMoveNumbersAndTheTablebaseMark) {
  // With this bit set, "3." from move_number comes before White's move; Black's reply shares the
  // number and gets none.
  display_options |= 0x40;
  PrincipalVariation line = Line({kBb5, kA6}, 2);
  testing::internal::CaptureStdout();
  // Level 6 prints the depth without the arrow that level 5 adds. The 6000 centiseconds appear as
  // 1:00.
  PrintVariationLine(root_tree, 6, 1, 6000, -32761, &line);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(15, ' ') + " 7     1:00 -Mat03   3. Bb5 a6 <EGTB>\n");
}

TEST_F(VariationLine, QuietBeforeTheNoiseLevelButTheKibitzTextIsKept) {
  // Far below the fixture's noise_level of 100000, so nothing is printed and output_started stays
  // 0. The second call keeps the same count; only its score differs.
  root_tree->nodes_searched = 4000;
  PrincipalVariation line = Line({kBb5, kA6});
  testing::internal::CaptureStdout();
  PrintVariationLine(root_tree, 5, 1, 10, 20, &line);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(output_started, 0);
  EXPECT_STREQ(kibitz_text, " Bb5 a6");
  // A mate score starts the output at once.
  testing::internal::CaptureStdout();
  PrintVariationLine(root_tree, 5, 1, 10, 32764, &line);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(output_started, 1);
}

TEST_F(VariationLine, TableContinuationStopsAtACycleAndIsMarked) {
  // Bb5 a6 from the table; then the table offers Ba4, then for Black a move
  // already in the line, which ends the continuation.
  PrincipalVariation line = Line({kBb5}, 1);
  // An entry belongs to the position on the board when it is stored, so each move is made before
  // the reply to it is stored. The second argument of HashStorePV is the side to move, 0 for
  // Black.
  MakeMove(root_tree, 1, kBb5, 1);
  HashStorePV(root_tree, 0, kA6);
  MakeMove(root_tree, 2, kA6, 0);
  HashStorePV(root_tree, 1, kBa4);
  MakeMove(root_tree, 3, kBa4, 1);
  HashStorePV(root_tree, 0, kNf6);
  // The moves are taken back in reverse order, because the line is printed from the root position.
  UnmakeMove(root_tree, 3, kBa4, 1);
  UnmakeMove(root_tree, 2, kA6, 0);
  UnmakeMove(root_tree, 1, kBb5, 1);
  testing::internal::CaptureStdout();
  PrintVariationLine(root_tree, 5, 1, 10, 20, &line);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(kibitz_text, " Bb5 a6 Ba4 Nf6 <HT>");
  // The line is extended in place: it came with one move and leaves with four. This test stores
  // nothing for the position after Nf6, so the continuation has no further move to add.
  EXPECT_EQ(line.pathl, 4);

}

TEST_F(VariationLine, TableContinuationStopsAtACycle) {
  // Both kings go round a square and back: the table's next move is the
  // line's first move again.
  LoadFen("7k/8/8/8/8/8/8/K7 w - - 0 1");
  // LoadFen replaced the position from SetUp, so ply 1 needs the new state too.
  root_tree->ply_state[1] = root_tree->ply_state[0];
  const Move walk[4] = {MakeMoveWord(A1, B1, king), MakeMoveWord(H8, G8, king),
                        MakeMoveWord(B1, A1, king), MakeMoveWord(G8, H8, king)};
  int side = 1;
  // Each move is stored before it is made, including the first one at the root. After four moves
  // the kings are back there and the table would offer Kb1 again without end.
  for (int i = 0; i < 4; i++) {
    HashStorePV(root_tree, side, walk[i]);
    MakeMove(root_tree, i + 1, walk[i], side);
    side = !side;
  }
  // Side is flipped before each move is taken back, so that it names the player who made it: Black
  // for the last move, White for the first.
  for (int i = 3; i >= 0; i--) {
    side = !side;
    UnmakeMove(root_tree, i + 1, walk[i], side);
  }
  PrincipalVariation line = Line({walk[0]}, 1);
  testing::internal::CaptureStdout();
  PrintVariationLine(root_tree, 5, 1, 10, 20, &line);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(kibitz_text, " Kb1 Kg8 Ka1 Kh8 <HT>");
  EXPECT_EQ(line.pathl, 4);
}

TEST_F(VariationLine, TableContinuationEndsAtTheLastPlyOfTheTree) {
  // A walk of the two kings through new positions, one table move for each,
  // longer than the tree: the continuation stops at ply 63.
  LoadFen("k7/8/8/8/8/8/8/7K w - - 0 1");
  root_tree->ply_state[1] = root_tree->ply_state[0];
  std::vector<Move> walk;
  std::vector<uint64_t> seen = {root_tree->pos.hash_key};
  int side = 1;
  // Makes kMaxPly moves, one more than the line may hold, so the table still has a move to offer
  // when the limit is reached.
  for (int ply = 1; ply <= kMaxPly; ply++) {
    Move chosen = 0;
    for (Move m : LegalMoves(root_tree, ply, side)) {
      // Moves already used are passed over, as are positions already seen, so that the length
      // limit and not the cycle check is what ends the continuation.
      if (std::find(walk.begin(), walk.end(), m) != walk.end()) continue;
      MakeMove(root_tree, ply, m, side);
      // Taken after the move is made. When Black has just moved, the key is inverted, so the same
      // placement with the other side to move counts as a different position.
      const uint64_t key = root_tree->pos.hash_key ^ (side ? 0 : ~0ull);
      UnmakeMove(root_tree, ply, m, side);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      chosen = m;
      seen.push_back(key);
      break;
    }
    // Fatal, because the code below would otherwise store and play an empty move.
    ASSERT_NE(chosen, 0u) << ply;
    HashStorePV(root_tree, side, chosen);
    MakeMove(root_tree, ply, chosen, side);
    walk.push_back(chosen);
    side = !side;
  }
  for (int ply = kMaxPly; ply >= 1; ply--) {
    side = !side;
    UnmakeMove(root_tree, ply, walk[ply - 1], side);
  }
  PrincipalVariation line = Line({walk[0]}, 1);
  testing::internal::CaptureStdout();
  PrintVariationLine(root_tree, 5, 1, 10, 20, &line);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(line.pathl, kMaxPly - 1);
}

// The xboard thinking line gives depth, score, time and nodes as plain numbers, so 35 and 250
// appear undivided. For the book message the words "book moves" are dropped and only the move
// remains. The level 1 message prints nothing in this mode.
TEST_F(VariationLine, PostModeThinkingLine) {
  post_mode = 1;
  testing::internal::CaptureStdout();
  SendKibitz(250, 5, 7, 35, 123456, 0, 0, " Bb5 a6");
  SendKibitz(250, 4, 0, 0, 0, 0, 0, "book moves Bb5");
  SendKibitz(250, 1, 0, 3, 0, 0, 0, " x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\t 7     35     250 123456  Bb5 a6\n"
            "\t 0      0     250      0  Bb5\n");
}

TEST_F(VariationLine, KibitzLevelsAndTheNodeThreshold) {
  kibitz_level = 5;
  testing::internal::CaptureStdout();
  // The two level 5 calls differ only in their node count: 4000 stays silent, 6000 is sent. The
  // mate announcement at level 1 is sent even with a count of 0.
  SendKibitz(250, 5, 7, 35, 4000, 0, 0, " Bb5 a6");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  SendKibitz(250, 5, 7, 35, 6000, 0, 0, " Bb5 a6");
  SendKibitz(250, 1, 0, 3, 0, 0, 0, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kibitz d7-> 2.50 +0.35  Bb5 a6\n"
            "kibitz mate in 3 moves.\n\n");
  kibitz_level = 0;
  whisper_level = 6;
  // With a channel set, the whisper goes out as "tell 5". The -1 passed below adds the ">" before
  // the score and the re-searching mark.
  tell_channel = 5;
  testing::internal::CaptureStdout();
  SendKibitz(250, 6, 7, 35, 6000, -1, 0, " Bb5!!");
  // TearDown leaves these two alone, so the test clears them itself.
  tell_channel = 0;
  whisper_level = 0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tell 5 d7+ 2.50 >(+0.35)  Bb5!! <re-searching>\n");
}

TEST(SearchFormats, PieceSquareValuesSideBySide) {
  // Each value equals its square index, with the sign showing the table, so a wrong square or a
  // swapped side shows at once. All values from -63 to 63 fit in int8_t.
  int8_t white[64], black[64];
  for (int i = 0; i < 64; i++) {
    white[i] = static_cast<int8_t>(i);
    black[i] = static_cast<int8_t>(-i);
  }
  testing::internal::CaptureStdout();
  PrintPieceSquareValues(white, black);
  const std::string out = testing::internal::GetCapturedStdout();
  // Eight cells of five columns plus the gap of four make 44, which is also the width of the
  // header's first half, 17 + 5 + 22; "black" therefore stands over its own block.
  const std::string header =
      std::string(17, ' ') + "white" + std::string(22, ' ') + std::string(17, ' ') + "black\n";
  std::string first_row;
  char cell[16];
  // The highest squares, 56 to 63, are printed first.
  for (int i = 56; i < 64; i++) {
    snprintf(cell, sizeof(cell), "%4d ", i);
    first_row += cell;
  }
  first_row += "    ";
  for (int i = 56; i < 64; i++) {
    snprintf(cell, sizeof(cell), "%4d ", -i);
    first_row += cell;
  }
  // Compares the header and the first row with its line end; the later rows are not checked.
  EXPECT_EQ(out.substr(0, header.size() + first_row.size() + 1), header + first_row + "\n");
}

// The test-suite runner over small files of its own.
class TestSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateHashTables(16, 15);
    // The process id keeps test processes running side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("tuvrak_suite_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    display_options = 4095;
    // Cleared so that a suite file's own "sd" line sets the depth, and cleared again afterwards
    // because the runner leaves its limits in globals.
    search_depth_limit = search_time_limit = 0;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    display_options = 0xCFF;
    search_depth_limit = search_time_limit = 0;
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the runner opens it.
    std::ofstream(path) << text;
    return path;
  }
  std::string Run(const std::string& path) {
    testing::internal::CaptureStdout();
    RunTestSuite(path.c_str());
    return testing::internal::GetCapturedStdout();
  }
  std::filesystem::path dir_;
};

TEST_F(TestSuite, MissingFile) {
  EXPECT_EQ(Run((dir_ / "none.tst").string()), "file " + (dir_ / "none.tst").string() + " does not exist.\n");
}

// The search finds the mate Rd8#, so "Rd8#" counts as solved. A question mark names a move to
// avoid: "Rd8?" is therefore wrong and "Rd7?" right, giving 2 of 3. The solution after "end" is
// not read, which keeps the total at 3.
TEST_F(TestSuite, TitlesSolutionsAndTheSummary) {
  const std::string path = Write("a.tst",
                                 "title\n"
                                 "title mate in one\r\n"
                                 "sd 3\n"
                                 "setboard 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n"
                                 "solution Rd8#\n"
                                 "setboard 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n"
                                 "solution Rd8?\n"
                                 "setboard 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n"
                                 "solution Rd7?\n"
                                 "end\n"
                                 "solution Rd8\n");
  const std::string out = Run(path);
  const std::string rule(70, '=');
  EXPECT_NE(out.find(rule + "\n! " + std::string(65, ' ') + "!\n" + rule + "\n"), std::string::npos);
  // The carriage return at the end of this title must be dropped, or it would stand inside the box
  // and upset the padding.
  EXPECT_NE(out.find("! mate in one " + std::string(53, ' ') + "!\n"), std::string::npos);
  EXPECT_NE(out.find("solution 1. Rd8#  \n"), std::string::npos);
  // The file says "Rd8?", but the move is printed in full notation with its mate sign, the
  // question mark following it.
  EXPECT_NE(out.find("solution 1. Rd8#? \n"), std::string::npos);
  EXPECT_NE(out.find("----------------------> solution correct (1/1).\n"), std::string::npos);
  EXPECT_NE(out.find("----------------------> solution incorrect (1/2).\n"), std::string::npos);
  EXPECT_NE(out.find("----------------------> solution correct (2/3).\n"), std::string::npos);
  EXPECT_NE(out.find("total positions searched..........           3\n"), std::string::npos);
  EXPECT_NE(out.find("number right......................           2\n"), std::string::npos);
  // 200 / 3 is cut to 66, not rounded to 67.
  EXPECT_NE(out.find("percentage right..................          66\n"), std::string::npos);
  EXPECT_NE(out.find("average search depth..............         3.0\n"), std::string::npos);
  EXPECT_NE(out.find("nodes per second.................."), std::string::npos);
  EXPECT_EQ(thinking, 0);
  EXPECT_EQ(test_mode, 0);
  EXPECT_EQ(early_exit, 99);
}

// The file that touch would create is the evidence: it must not exist after the run. The second
// line starts with blanks, so an indented escape is covered too.
TEST_F(TestSuite, ShellEscapesInAFileAreNotRun) {
  const std::string marker = (dir_ / "ran").string();
  const std::string path = Write("b.tst", "!touch " + marker + "\n  !touch " + marker + "\n");
  const std::string out = Run(path);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_NE(out.find("shell command in test file ignored: !touch"), std::string::npos);
}

}  // namespace
