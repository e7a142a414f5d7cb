// Game annotation in this process: the evaluation symbols against the
// standard meanings of the PGN glyphs, the board table of the HTML page, and
// the settings and files that every way out of the annotator puts back.
#include <dirent.h>
#include <sys/stat.h>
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
    search_time_limit = 150;  // the user's "st 1.5"
    saved_tags_ = pgn_tags;
    std::strcpy(pgn_tags.white, "Player");
    std::strcpy(pgn_tags.site, "Club");
  }
  void TearDown() override {
    search_depth_limit = 0;
    search_time_limit = 0;
    pgn_tags = saved_tags_;
    fs::remove_all(dir_);
  }
  // The settings as the annotator found them, and no file left open.
  void ExpectSettingsBack(int descriptors) {
    EXPECT_EQ(annotate_mode, 0);
    EXPECT_EQ(swindle_mode, 1);
    EXPECT_EQ(ponder_on, 1);
    EXPECT_EQ(search_time_limit, 150);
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

TEST_F(AnnotateTest, AnOutputThatCannotBeWrittenIsTold) {
  // A full disk: the annotations are lost, and the user hears of it.
  WriteFileText(dir_ / "g.pgn", kGame);
  for (const char* extension : {".can", ".html"}) {
    const fs::path out = dir_ / (std::string("g.pgn") + extension);
    fs::create_symlink("/dev/full", out);
    const int descriptors = OpenDescriptors();
    const char* command = extension[1] == 'c' ? "annotate " : "annotateh ";
    const CommandRun run = RunCommand(command + (dir_ / "g.pgn").string() + " w 1 0 1");
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.out.find("unable to write " + out.string() + ".\n"), std::string::npos)
        << run.out;
    ExpectSettingsBack(descriptors);
  }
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

// Everything of the game in progress that the annotator's replays touch.
struct GameSnapshot {
  Position pos;
  PlyState ply_state;
  std::vector<uint64_t> white_keys, black_keys;  // the repetition lists in use
  int wtm, move_number;
  std::string game_file, initial_position;
  Move ponder;
  explicit GameSnapshot() {
    SearchTree* t = root_tree;
    pos = t->pos;
    ply_state = t->ply_state[0];
    white_keys.assign(t->rep_list_w, t->rep_fill_w);
    black_keys.assign(t->rep_list_b, t->rep_fill_b);
    wtm = ::wtm;
    move_number = ::move_number;
    game_file = GameFileText();
    initial_position = initial_position_text;
    ponder = ponder_move;
  }
};

void ExpectSameGame(const GameSnapshot& before, const GameSnapshot& after) {
  EXPECT_TRUE(SamePosition(before.pos, after.pos));
  EXPECT_EQ(std::memcmp(&before.ply_state, &after.ply_state, sizeof(PlyState)), 0);
  EXPECT_EQ(before.white_keys, after.white_keys);
  EXPECT_EQ(before.black_keys, after.black_keys);
  EXPECT_EQ(before.wtm, after.wtm);
  EXPECT_EQ(before.move_number, after.move_number);
  EXPECT_EQ(before.game_file, after.game_file);
  EXPECT_EQ(before.initial_position, after.initial_position);
  EXPECT_EQ(before.ponder, after.ponder);
}

TEST_F(AnnotateTest, TheGameInProgressIsLeftAsItWas) {
  // Games from the start, from a set-up position and with Black first.
  WriteFileText(dir_ / "g.pgn",
                std::string(kGame) +
                    "\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\n1... Kd7 2. Kd2 Ke6 *\n");
  PlayMoves({"e4", "e5", "d4"});
  ponder_move = ParseMoveText(0, root_tree, "exd4", wtm, 1, 0);
  const GameSnapshot before;
  ASSERT_EQ(before.game_file.size(), 30u);
  for (const char* command : {"annotate", "annotateh"}) {
    const CommandRun run =
        RunCommand(std::string(command) + " " + (dir_ / "g.pgn").string() + " wb 1-999 0.3 1");
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.out.find("Black(2): Ke6"), std::string::npos) << run.out;
    ExpectSameGame(before, GameSnapshot());
  }
  // The game goes on: the next move is made on the game's board.
  PlayMoves({"exd4"});
  EXPECT_NE(SearchBriefly(), 0u);
  ponder_move = 0;
}

TEST_F(AnnotateTest, EachGameHasItsOwnTags) {
  // The first game ends in "*", which is no token: the next game's first
  // tag line ends it. A FEN tag standing first sets up that game.
  WriteFileText(dir_ / "g.pgn",
                "[Event \"First\"]\n[White \"Anna\"]\n[Result \"*\"]\n\n1. e4 e5 *\n\n"
                "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[Event \"Second\"]\n"
                "[Result \"1-0\"]\n\n1. Kd2 Kd7 1-0\n\n"
                "[Event \"Third\"]\n[Result \"0-1\"]\n\n1. d4 d5 0-1\n");
  const CommandRun run = RunCommand("annotate " + (dir_ / "g.pgn").string() + " w 1 0 1");
  EXPECT_EQ(run.result, 1);
  const std::string can = ReadFileText(dir_ / "g.pgn.can");
  std::vector<std::string> events, whites, results;
  const std::regex tag("\\[(Event|White|Result) \"([^\"]*)\"\\]");
  for (std::sregex_iterator i(can.begin(), can.end(), tag), end; i != end; ++i)
    ((*i)[1] == "Event" ? events : (*i)[1] == "White" ? whites : results).push_back((*i)[2]);
  EXPECT_EQ(events, (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(whites, (std::vector<std::string>{"Anna", "?", "?"}));
  EXPECT_EQ(results, (std::vector<std::string>{"*", "1-0", "0-1"}));
  EXPECT_NE(can.find("[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]"), std::string::npos);
  EXPECT_NE(run.out.find("White(1): Kd2"), std::string::npos) << run.out;
  EXPECT_NE(can.find("\n       * \n"), std::string::npos);
}

TEST_F(AnnotateTest, TheWordsAreNumbersOfTheirKinds) {
  WriteFileText(dir_ / "g.pgn", kGame);
  const std::string g = (dir_ / "g.pgn").string();
  struct Case {
    std::string words;  // after the file name
    const char* time;   // as the header shows it; nullptr: refused
  };
  const Case cases[] = {
      {"w 1 0 0.5", "0.50"},  {"w 1 0 2", "2.00"},     {"w 1-2 -0.5 1.25 2", "1.25"},
      {"w 2- 0 1", "1.00"},   {"w -2 0 1", nullptr},
      {"w 1 0 -1", nullptr},  {"w 1 0 -0.5", nullptr}, {"w 1 0 0", nullptr},
      {"w 1 0 abc", nullptr}, {"w abc 0 1", nullptr},  {"w 1-x 0 1", nullptr},
      {"w 1 x 1", nullptr},   {"w 1 0 1 x", nullptr},  {"w 1 0 1 99999", nullptr},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "g.pgn.can");
    const CommandRun run = RunCommand("annotate " + g + " " + c.words);
    EXPECT_EQ(run.result, 1);
    if (!c.time) {
      EXPECT_EQ(run.out, "usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n")
          << c.words;
      EXPECT_FALSE(fs::exists(dir_ / "g.pgn.can")) << c.words;
      continue;
    }
    EXPECT_NE(
        ReadFileText(dir_ / "g.pgn.can").find(std::string("{search time limit is ") + c.time + "}"),
        std::string::npos)
        << c.words;
  }
  ExpectSettingsBack(OpenDescriptors());
}

TEST_F(AnnotateTest, EveryMoveOfASuggestionIsSearched) {
  struct Case {
    const char* moves;
    int searched;
  };
  const Case cases[] = {
      {"1. e4 {d4, Nf3} e5 *", 2},
      {"1. e4 {d4 Nf3} e5 *", 2},
      {"1. e4 {d4,Nf3,} e5 *", 2},
      {"1. e4 {better were d4 or c4!?} e5 *", 2},
      // A variation's first move is the suggestion; the rest is its line.
      {"1. e4 (1. d4 d5 2. c4) e5 *", 1},
  };
  for (const Case& c : cases) {
    WriteFileText(dir_ / "g.pgn", std::string("[Event \"E\"]\n\n") + c.moves + "\n");
    const CommandRun run = RunCommand("annotate " + (dir_ / "g.pgn").string() + " b 1 0 1");
    int searched = 0;
    for (size_t at = 0;
         (at = run.out.find("Searching only the move suggested.", at)) != std::string::npos; at++)
      searched++;
    EXPECT_EQ(searched, c.searched) << c.moves;
    EXPECT_NE(ReadFileText(dir_ / "g.pgn.can").find("({suggested 2:"), std::string::npos)
        << c.moves;
  }
}

TEST_F(AnnotateTest, FilesThatNeverEndAreRefused) {
  const fs::path fifo = dir_ / "fifo.pgn";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir.pgn");
  struct Case {
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {fifo.string(), " is not a regular file, not read.\n"},
      {"/dev/zero", " is not a regular file, not read.\n"},
      {(dir_ / "dir.pgn").string(), " is a directory, not read.\n"},
  };
  for (const Case& c : cases) {
    const int descriptors = OpenDescriptors();
    const CommandRun run = RunCommand("annotateh " + c.name + " w 1 0 1");
    EXPECT_EQ(run.out, c.name + c.message);
    ExpectSettingsBack(descriptors);
  }
  EXPECT_FALSE(fs::exists(dir_ / "fifo.pgn.html"));
  // The program's own game file would be read while the replays write it.
  const fs::path own = dir_ / "game.pgn";
  fclose(history_file);
  history_file = fopen(own.c_str(), "w+");
  const CommandRun run = RunCommand("annotate " + own.string() + " w 1 0 1");
  EXPECT_EQ(run.out, own.string() + " is this program's own log or game file, not read.\n");
  StartTestGame();
}

TEST_F(AnnotateTest, WaitsWhileASearchRuns) {
  pondering = 1;
  EXPECT_EQ(RunCommand("annotate g.pgn w 1 0 1").result, 2);
  EXPECT_EQ(RunCommand("analyze").result, 2);
  pondering = 0;
}

}  // namespace
