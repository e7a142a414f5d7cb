// Game annotation in this process: the evaluation symbols against the
// standard meanings of the PGN glyphs, the board table of the HTML page, and
// the settings and files that every way out of the annotator puts back.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/program_runner.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(FormatScoreSymbol, StandardGlyphsFromWhitesSide) {
  // $10 drawish, $14/$15 slight, $16/$17 moderate, $18/$19 decisive
  // advantage for White/Black.
  struct Case {
    int score;  // centipawns for the side that moved
    int white_moved;
    const char* glyph;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, "$10", "="},       {30, 1, "$10", "="},      {-30, 1, "$10", "="},
      {31, 1, "$14", "+="},     {70, 1, "$14", "+="},     {71, 1, "$16", "+/-"},
      {150, 1, "$16", "+/-"},   {151, 1, "$18", "+-"},    {-31, 1, "$15", "=+"},
      {-71, 1, "$17", "-/+"},   {-151, 1, "$19", "-+"},   {32000, 1, "$18", "+-"},
      // A Black move's score is Black's: good for Black is bad for White.
      {151, 0, "$19", "-+"},    {71, 0, "$17", "-/+"},    {31, 0, "$15", "=+"},
      {-151, 0, "$18", "+-"},   {-31, 0, "$14", "+="},    {30, 0, "$10", "="},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatScoreSymbol(0, c.white_moved, c.score), c.glyph) << c.score;
    EXPECT_STREQ(FormatScoreSymbol(1, c.white_moved, c.score), c.text) << c.score;
  }
}

TEST(WriteHtmlBoard, SquaresFromA8ToH1WithTheirColours) {
  StartTestGame();
  FILE* out = tmpfile();
  WriteHtmlBoard(root_tree, 1, out);
  rewind(out);
  std::string page;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0) page.append(buffer, n);
  fclose(out);
  std::vector<std::pair<std::string, std::string>> cells;  // alt text, image
  const std::regex cell("<TD><IMG ALT=\"([^\"]*)\" SRC=\"([^\"]*)\"></TD>");
  for (std::sregex_iterator i(page.begin(), page.end(), cell), end; i != end; ++i)
    cells.push_back({(*i)[1], (*i)[2]});
  ASSERT_EQ(cells.size(), 64u);
  // a8 and h1 are light squares, a1 and h8 dark; each queen stands on her
  // colour (d1 light, d8 dark), e1 is dark, e2 and e4 light.
  const std::pair<int, std::pair<std::string, std::string>> expected[] = {
      {0, {"*R", "bitmaps/wbr.gif"}},  {7, {"*R", "bitmaps/bbr.gif"}},
      {56, {"R", "bitmaps/bwr.gif"}},  {63, {"R", "bitmaps/wwr.gif"}},
      {59, {"Q", "bitmaps/wwq.gif"}},  {3, {"*Q", "bitmaps/bbq.gif"}},
      {60, {"K", "bitmaps/bwk.gif"}},  {52, {"P", "bitmaps/wwp.gif"}},
      {36, {" ", "bitmaps/wsq.gif"}},  {9, {"*P", "bitmaps/wbp.gif"}},
      {57, {"N", "bitmaps/wwn.gif"}},  {61, {"B", "bitmaps/wwb.gif"}},
  };
  for (const auto& [index, cell_text] : expected) EXPECT_EQ(cells[index], cell_text) << index;
  EXPECT_NE(page.find("</TABLE>\n<H2>White to move.</H2>\n<BR>\n"), std::string::npos);
}

int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    n++;
  }
  return n;
}

class AnnotateTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDirectory("tuvrak_annotate_");
    ASSERT_FALSE(dir_.empty());
    StartTestGame();
    swindle_mode = 1;
    ponder_on = 1;
    search_depth_limit = 2;
    saved_tags_ = pgn_tags;
    std::strcpy(pgn_tags.white, "Player");
    std::strcpy(pgn_tags.site, "Club");
  }
  void TearDown() override {
    search_depth_limit = 0;
    pgn_tags = saved_tags_;
    fs::remove_all(dir_);
  }
  // The settings as the annotator found them, and no file left open.
  void ExpectSettingsBack(int descriptors) {
    EXPECT_EQ(annotate_mode, 0);
    EXPECT_EQ(swindle_mode, 1);
    EXPECT_EQ(ponder_on, 1);
    EXPECT_EQ(search_time_limit, 0);
    EXPECT_EQ(search_depth_limit, 2);
    EXPECT_EQ(search_move, 0);
    EXPECT_EQ(thinking, 0);
    // The game in progress keeps its own tags, not the file's.
    EXPECT_STREQ(pgn_tags.white, "Player");
    EXPECT_STREQ(pgn_tags.site, "Club");
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  fs::path dir_;
  PGNTags saved_tags_;
};

const char* const kGame =
    "[Event \"E\"]\n[White \"Anna\"]\n[Black \"Boris\"]\n[Result \"*\"]\n\n1. e4 e5 2. Nf3 *\n";

TEST_F(AnnotateTest, EveryWayOutPutsTheSettingsBack) {
  WriteFileText(dir_ / "g.pgn", kGame);
  const std::string g = (dir_ / "g.pgn").string();
  struct Case {
    std::string line;
    const char* message;  // printed, or "" for a run that completes
  };
  const Case cases[] = {
      {"annotate " + g + " w 1-999 0 1", ""},
      {"annotateh " + g + " Anna 1 0 1", ""},
      {"annotate " + g + " x 1-999 0 1", "invalid color specification, retry\n"},
      {"annotate " + g + " Zoltan 1-999 0 1", "Player name doesn't match any PGN name tag, retry\n"},
      {"annotate " + (dir_ / "none.pgn").string() + " w 1 0 1", "unable to open"},
      {"annotate " + g + " w 1", "usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n"},
  };
  for (const Case& c : cases) {
    const int descriptors = OpenDescriptors();
    const CommandRun run = RunCommand(c.line);
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.line << "\n" << run.out;
    ExpectSettingsBack(descriptors);
    // The position the annotator leaves is one the core can search.
    ValidatePosition(root_tree, 0, 0, "annotate test");
  }
  EXPECT_TRUE(fs::exists(dir_ / "g.pgn.can"));
  EXPECT_TRUE(fs::exists(dir_ / "g.pgn.html"));
}

TEST_F(AnnotateTest, AnOutputFileThatCannotBeOpenedClosesTheInput) {
  WriteFileText(dir_ / "g.pgn", kGame);
  fs::create_directory(dir_ / "g.pgn.can");
  const int descriptors = OpenDescriptors();
  const CommandRun run = RunCommand("annotate " + (dir_ / "g.pgn").string() + " w 1 0 1");
  EXPECT_EQ(run.result, 1);
  EXPECT_NE(run.out.find("unable to open " + (dir_ / "g.pgn.can").string() + " for output\n"),
            std::string::npos);
  ExpectSettingsBack(descriptors);
}

TEST_F(AnnotateTest, TheLongestFileNameGetsItsOutputName) {
  // A word holds 127 characters: the longest name the command can take.
  const size_t room = 127 - (dir_.string().size() + 1);
  const fs::path input = dir_ / (std::string(room - 4, 'g') + ".pgn");
  ASSERT_EQ(input.string().size(), 127u);
  WriteFileText(input, kGame);
  for (const char* command : {"annotate", "annotateh"}) {
    const CommandRun run = RunCommand(std::string(command) + " " + input.string() + " w 1 0 1");
    EXPECT_EQ(run.result, 1);
  }
  EXPECT_TRUE(fs::exists(input.string() + ".can"));
  EXPECT_TRUE(fs::exists(input.string() + ".html"));
}

TEST_F(AnnotateTest, WaitsWhileASearchRuns) {
  pondering = 1;
  EXPECT_EQ(RunCommand("annotate g.pgn w 1 0 1").result, 2);
  EXPECT_EQ(RunCommand("analyze").result, 2);
  pondering = 0;
}

}  // namespace
