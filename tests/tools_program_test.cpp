// The console tools in the built program, through pipes: analyze mode at the
// console and under an interface, the board editor's dialogue and xboard's
// edit sequence, annotated PGN read back by pgn-extract, the HTML page
// checked by tidy, and the board images decoded by a GIF reader of the test.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The lines of text that begin with the word.
std::vector<std::string> LinesBeginning(const std::string& text, const std::string& word) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

const char* const kStart = "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq";
const char* const kAfterE4 = "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq";
const char* const kAfterNf3 = "setboard rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq";

class ToolsProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDirectory("tuvrak_tools_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  ProgramRun Run(const std::string& input) { return RunProgram(dir_, input); }
  // Runs a shell command in the test directory; its exit status.
  int Shell(const std::string& command) {
    return std::system(("cd '" + dir_.string() + "' && " + command).c_str());
  }
  fs::path dir_;
};

TEST_F(ToolsProgramTest, AnalyzeModeAtTheConsole) {
  const ProgramRun run = Run("sd 3\nanalyze\nexit\nsavepos\nquit\n");
  const std::string& out = run.out;
  const size_t banner = out.find("Analyze Mode: type \"exit\" to terminate.\n");
  const size_t search = out.find("         nss  depth   time  score   variation (1)\n", banner);
  const size_t prompt = out.find("analyze.White(1): ", search);
  const size_t done = out.find("analyze complete.\n", prompt);
  ASSERT_NE(banner, std::string::npos) << out;
  EXPECT_NE(search, std::string::npos) << out;
  EXPECT_NE(prompt, std::string::npos) << out;
  EXPECT_NE(done, std::string::npos) << out;
  // The main loop's prompt comes back.
  EXPECT_NE(out.find("White(1): " + std::string(kStart), done), std::string::npos) << out;
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ToolsProgramTest, AnalyzeModeMovesTakeBacksAndCommands) {
  struct Case {
    const char* lines;
    std::vector<std::string> prompts;  // in order, after the first
    const char* position;              // "savepos" after leaving
  };
  const Case cases[] = {
      {"e4\ne5\nNf3\n", {"analyze.Black(1): ", "analyze.White(2): ", "analyze.Black(2): "},
       kAfterNf3},
      // An illegal move changes nothing; a command runs and the position
      // is analysed again.
      {"e4\nKe4\nsd 2\ne5\nNf3\n", {"analyze.Black(1): ", "illegal move.\n", "analyze.Black(1): ",
                                    "analyze.White(2): ", "analyze.Black(2): "},
       kAfterNf3},
      {"e4\ne5\nNf3\nback 2\n", {"analyze.Black(2): ", "analyze.Black(1): "}, kAfterE4},
      // "b" and "ba" are beginnings of "back", not of "batch".
      {"e4\ne5\nb\nba\n", {"analyze.White(2): ", "analyze.Black(1): ", "analyze.White(1): "}, kStart},
      // At the start, and with a count of 0, nothing is taken back.
      {"back\nback 5\nback 0\ne4\nback 0\n",
       {"analyze.White(1): ", "analyze.White(1): ", "analyze.Black(1): "}, kAfterE4},
      // "analyze" in analyze mode analyses again; it opens no second loop.
      {"e4\nanalyze\n", {"analyze.Black(1): ", "analyze.Black(1): "}, kAfterE4},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const ProgramRun run = Run(std::string("sd 2\nanalyze\n") + c.lines + "exit\nsavepos\nquit\n");
    size_t at = run.out.find("analyze.White(1): ");
    ASSERT_NE(at, std::string::npos) << run.out;
    for (const std::string& p : c.prompts) {
      at = run.out.find(p, at + 1);
      ASSERT_NE(at, std::string::npos) << c.lines << "missing " << p << " in\n" << run.out;
    }
    EXPECT_NE(run.out.find("analyze complete.\n", at), std::string::npos) << run.out;
    EXPECT_EQ(Count(run.out, "Analyze Mode: "), 1) << c.lines << run.out;
    EXPECT_EQ(Count(run.out, "analyze complete.\n"), 1) << c.lines << run.out;
    EXPECT_NE(run.out.find(std::string(c.position) + "\nFEN save complete.\n", at), std::string::npos)
        << c.lines << "\n" << run.out;
  }
}

TEST_F(ToolsProgramTest, BackThreeFromWhiteAtMoveTen) {
  // Nine moves each of the closed Spanish: White to move at move 10.
  const char* const moves =
      "e4\ne5\nNf3\nNc6\nBb5\na6\nBa4\nNf6\nO-O\nBe7\nRe1\nb5\nBb3\nd6\nc3\nO-O\nh3\nNb8\n";
  const ProgramRun run = Run(std::string("sd 1\nanalyze\n") + moves + "back 3\nexit\nsavepos\nquit\n");
  const size_t ten = run.out.find("analyze.White(10): ");
  ASSERT_NE(ten, std::string::npos) << run.out;
  const size_t eight = run.out.find("analyze.Black(8): ", ten);
  ASSERT_NE(eight, std::string::npos) << run.out;
  // After 8. c3, Black to move.
  EXPECT_NE(run.out.find("setboard r1bqk2r/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 b kq\n",
                         eight),
            std::string::npos)
      << run.out;
}

// A script's pipe or file is not polled during a search, and an analysis
// without "sd" has no end of its own: the end of the input must stop it.
TEST_F(ToolsProgramTest, EndOfInputInAnalyzeModeEndsTheProgram) {
  const struct {
    const char* input;
    bool from_file;  // standard input a regular file instead of a pipe
  } cases[] = {
      {"sd 2\nanalyze\ne4\n", false},
      {"analyze\n", false},
      {"sd 2\nanalyze\ne4\nsd 0\n", false},
      {"analyze\n", true},
      {"sd 2\nanalyze\ne4\nsd 0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from_file ? "file: " : "pipe: ") + c.input);
    ProgramRun run;
    if (c.from_file) {
      WriteFileText(dir_ / "commands", c.input);
      run.exit_code = Shell("timeout 60 '" TUVRAK_PROGRAM "' <commands >out 2>&1");
      run.out = ReadFileText(dir_ / "out");
    } else {
      run = Run(c.input);
    }
    const size_t done = run.out.find("analyze complete.\n");
    ASSERT_NE(done, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("execution complete.\n", done), std::string::npos) << run.out;
    EXPECT_EQ(run.exit_code, 0);
  }
}

// A line waiting in a script's pipe is read only after the search: a depth
// limit is searched out in full, also when the input has already ended.
TEST_F(ToolsProgramTest, LinesWaitingInAPipeLetTheAnalysisFinish) {
  const ProgramRun run = Run("noise 0\nsd 8\nanalyze\nexit\n");
  EXPECT_NE(run.out.find("analyze.White(1): exit\nanalyze complete.\n"), std::string::npos)
      << run.out;
  // The score of the eighth iteration.
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"([\n\r] +8 +[0-9.:]+ +-?[0-9]+\.[0-9]{2} +1\. )")))
      << run.out;
}

// Under an interface the analysis search has no end of its own: each line
// stops it, and the loop handles the line.
TEST_F(ToolsProgramTest, AnalyzeModeUnderAnInterface) {
  struct Case {
    const char* lines;
    const char* position;
  };
  const Case cases[] = {
      {"e2e4\n", kAfterE4},
      {"e2e4\ne7e5\ng1f3\n", kAfterNf3},
      {"e2e4\ne7e5\nundo\n", kAfterE4},
      // The words "b" and "ba" would select "batch" in the interpreter.
      {"e2e4\nb\n", kStart},
      {"e2e4\ne7e5\nba\n", kAfterE4},
      {"e2e4\ne7e5\nback 2\n", kStart},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(std::string("xboard\nanalyze\n") + c.lines + "exit\nsavepos\nquit\n");
    EXPECT_EQ(Count(run.out, "analyze."), 0) << run.out;
    EXPECT_NE(run.out.find("analyze complete.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string(c.position) + "\nFEN save complete.\n"), std::string::npos)
        << c.lines << "\n" << run.out;
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST_F(ToolsProgramTest, EditorDialogueAtTheConsole) {
  const ProgramRun run = Run("edit\n#\nKe1\nc\nKe8\nPh9\nend\nsavepos\nquit\n");
  EXPECT_NE(run.out.find("edit(white): edit(white): edit(white): edit(black): edit(black): "
                         "unrecognized square Ph9\nedit(black): "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("setboard 4k3/8/8/8/8/8/8/4K3 w \n"), std::string::npos) << run.out;
}

TEST_F(ToolsProgramTest, XboardEditSequenceSetsUpAPositionToPlayFrom) {
  // Protocol 1 (no setboard): the interface sends the men of each side; the
  // program then plays from the position.
  const ProgramRun run = Run("xboard\nnew\nedit\n#\nKe1\nPe2\nc\nKe8\n.\nsavepos\nsd 3\ngo\nquit\n");
  EXPECT_EQ(Count(run.out, "edit("), 0) << run.out;
  EXPECT_NE(run.out.find("setboard 4k3/8/8/8/8/8/4P3/4K3 w \n"), std::string::npos) << run.out;
  const std::vector<std::string> moves = LinesBeginning(run.out, "move ");
  ASSERT_EQ(moves.size(), 1u) << run.out;
  const std::set<std::string> legal = {"move e1d1", "move e1f1", "move e1d2", "move e1f2",
                                       "move e2e3", "move e2e4"};
  EXPECT_EQ(legal.count(moves[0]), 1u) << moves[0];
  // The log of the game shows each word the editor was given.
  std::string log;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().filename().string().rfind("log.", 0) == 0) log += ReadFileText(entry.path());
  for (const char* word : {"#", "Ke1", "Pe2", "c", "Ke8", "."})
    EXPECT_NE(log.find(std::string("edit.command:") + word + "\n"), std::string::npos) << word;
}

// ---------------------------------------------------------------------------
// Annotation.

const char* const kGames =
    "[Event \"Club & <Cup>\"]\n[Site \"Here\"]\n[Date \"2024.01.01\"]\n[Round \"1\"]\n"
    "[White \"Anna\"]\n[Black \"Boris\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Nf3 (2. d4 exd4) Nc6 3. Bb5 a6 {or Nf6} 4. Ba4 Nf6 1-0\n\n"
    // The move text breaks off at an illegal move.
    "[Event \"Broken\"]\n[Site \"There\"]\n[Date \"2024.01.02\"]\n[Round \"2\"]\n"
    "[White \"Boris\"]\n[Black \"Anna\"]\n[Result \"0-1\"]\n\n"
    "1. d4 d5 2. c4 Ke5 3. Nc3 Nf6 0-1\n\n"
    "[Event \"Ending\"]\n[Site \"There\"]\n[Date \"2024.01.03\"]\n[Round \"3\"]\n"
    "[White \"Anna\"]\n[Black \"Boris\"]\n[Result \"*\"]\n"
    "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n[SetUp \"1\"]\n\n"
    "1... Kd7 2. Kd2 Ke6 3. Ke3 *\n";

bool HaveProgram(const char* path) { return access(path, X_OK) == 0; }

TEST_F(ToolsProgramTest, AnnotatedPgnReadsBackInPgnExtract) {
  WriteFileText(dir_ / "g.pgn", kGames);
  const ProgramRun run = Run("sd 3\nannotate g.pgn w 1-999 0.5 1\nquit\n");
  const std::string can = ReadFileText(dir_ / "g.pgn.can");
  ASSERT_FALSE(can.empty()) << run.out;
  EXPECT_EQ(Count(can, "[Annotator \"Tuvrak v17.14\"]\n"), 3);
  EXPECT_EQ(Count(can, "{annotating only white moves.}\n{using a scoring margin of +0.50 pawns.}\n"
                       "{search time limit is 1.00}\n\n"),
            3);
  EXPECT_NE(can.find("[Event \"Club & <Cup>\"]\n"), std::string::npos);
  EXPECT_NE(can.find("[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n[SetUp \"1\"]\n"),
            std::string::npos);
  // The broken game ends where its moves stop; the next game goes on.
  const size_t broken = can.find("[Event \"Broken\"]");
  const size_t ending = can.find("[Event \"Ending\"]");
  ASSERT_NE(broken, std::string::npos);
  ASSERT_NE(ending, std::string::npos);
  const std::string broken_game = can.substr(broken, ending - broken);
  EXPECT_NE(broken_game.find("  2.      c4"), std::string::npos) << broken_game;
  EXPECT_EQ(broken_game.find("Nc3"), std::string::npos) << broken_game;
  EXPECT_NE(broken_game.find("\n       0-1 \n"), std::string::npos) << broken_game;
  EXPECT_NE(can.find("  1.     ...     Kd7\n"), std::string::npos) << can;
  // Only the standard glyphs of an evaluation.
  const std::regex glyph("\\$[0-9]+");
  for (std::sregex_iterator i(can.begin(), can.end(), glyph), end; i != end; ++i) {
    const int nag = std::atoi(i->str().c_str() + 1);
    EXPECT_TRUE(nag == 10 || (nag >= 14 && nag <= 19)) << i->str();
  }

  if (!HaveProgram("/usr/games/pgn-extract")) GTEST_SKIP() << "pgn-extract is not installed";
  // Silent: only problems go to the log.
  EXPECT_EQ(Shell("/usr/games/pgn-extract -s -o /dev/null -l problems.txt g.pgn.can"), 0);
  EXPECT_EQ(ReadFileText(dir_ / "problems.txt"), "") << can;
  EXPECT_EQ(Shell("/usr/games/pgn-extract -o /dev/null -l count.txt g.pgn.can"), 0);
  EXPECT_NE(ReadFileText(dir_ / "count.txt").find("3 games matched out of 3."), std::string::npos);
}

// A player is named in the header as a player, also when the name holds a
// 'b'; each game has its own tags and no leftovers of the game before.
TEST_F(ToolsProgramTest, AnnotationForAPlayerWithEachGamesOwnTags) {
  WriteFileText(dir_ / "g.pgn",
                "[Event \"First\"]\n[Site \"Here\"]\n[Date \"2024.01.01\"]\n[Round \"1\"]\n"
                "[White \"Bob\"]\n[WhiteElo \"2100\"]\n[Black \"Walter\"]\n[BlackElo \"2000\"]\n"
                "[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
                "[Event \"Second\"]\n[White \"Walter\"]\n[Black \"Bob\"]\n[Result \"0-1\"]\n\n"
                "1. d4 d5 0-1\n");
  const ProgramRun run = Run("sd 2\nannotate g.pgn Bob 1 -1 1\nquit\n");
  const std::string can = ReadFileText(dir_ / "g.pgn.can");
  EXPECT_EQ(Count(can, "{annotating for player Bob}\n"), 2) << can;
  EXPECT_EQ(Count(can, "{annotating only"), 0) << can;
  // Bob's moves: e4 in the first game, d5 in the second.
  EXPECT_EQ(Count(run.out, "Searching all legal moves."), 2) << run.out;
  const size_t second = can.find("[Event \"Second\"]\n");
  ASSERT_NE(second, std::string::npos) << can;
  EXPECT_NE(can.find("[Event \"Second\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n"
                     "[White \"Walter\"]\n[WhiteElo \"\"]\n[Black \"Bob\"]\n[BlackElo \"\"]\n"
                     "[Result \"0-1\"]\n"),
            std::string::npos)
      << can;
}

TEST_F(ToolsProgramTest, SearchesPerAnnotatedMove) {
  WriteFileText(dir_ / "g.pgn", "[Event \"E\"]\n[Result \"*\"]\n\n1. e4 (1. d4) e5 2. Nf3 *\n");
  struct Case {
    const char* words;  // colour, moves, margin, time, nmoves
    int annotated;      // moves annotated
    int searches;       // best-move searches for each
  };
  const Case cases[] = {
      // A negative margin comments on every annotated move; each best move
      // is searched without the ones found before it.
      {"w 1 -1 1 3", 2, 3},
      {"w 1 -1 1", 2, 1},
      {"b 1 -1 1 2", 1, 2},
      {"wb 1-2 -1 1 -2", 3, 2},
      {"wb 1-1 -1 1 -2", 2, 2},
      {"w 2 -1 1 3", 1, 3},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(std::string("sd 3\nannotate g.pgn ") + c.words + "\nquit\n");
    EXPECT_EQ(Count(run.out, "Searching all legal moves."), c.annotated * c.searches) << c.words;
    const std::string can = ReadFileText(dir_ / "g.pgn.can");
    // The played move's line and the other best lines: one comment block
    // after each annotated move.
    const int lines = Count(can, "                ({") - Count(can, "                ({suggested");
    EXPECT_GE(lines, c.annotated * (c.searches > 1 ? c.searches : 2)) << c.words << can;
    EXPECT_LE(lines, c.annotated * (c.searches + 1)) << c.words << can;
    // The variation (1. d4) is searched alone, for whichever side.
    EXPECT_EQ(Count(run.out, "Searching only the move suggested."), 1) << c.words;
    EXPECT_NE(can.find("                ({suggested 3:"), std::string::npos) << can;
    EXPECT_NE(can.find("} d4 "), std::string::npos) << can;
  }
}

TEST_F(ToolsProgramTest, AnnotatedHtmlPageWithBoardImages) {
  WriteFileText(dir_ / "g.pgn", kGames);
  const ProgramRun run = Run("sd 2\nannotateh g.pgn wb 1-2 -1 1\nquit\n");
  const std::string page = ReadFileText(dir_ / "g.pgn.html");
  ASSERT_FALSE(page.empty()) << run.out;
  EXPECT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n", 0), 0u);
  EXPECT_NE(page.find("<HEAD><TITLE>g.pgn.html</TITLE>\n"), std::string::npos);
  EXPECT_NE(page.find("[Event \"Club &amp; &lt;Cup&gt;\"]<br>\n"), std::string::npos);
  EXPECT_NE(page.find("[Annotator \"Tuvrak v17.14\"]<br>\n"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 16), "</BODY>\n</HTML>\n");
  // Every board: a8 and h1 light, a1 dark.
  const std::regex image("SRC=\"(bitmaps/[a-z]+\\.gif)\"");
  std::vector<std::string> images;
  for (std::sregex_iterator i(page.begin(), page.end(), image), end; i != end; ++i)
    images.push_back((*i)[1]);
  ASSERT_GT(images.size(), 0u);
  ASSERT_EQ(images.size() % 64, 0u);
  for (size_t board = 0; board < images.size(); board += 64) {
    EXPECT_EQ(images[board][8], 'w');       // a8
    EXPECT_EQ(images[board + 56][8], 'b');  // a1
    EXPECT_EQ(images[board + 63][8], 'w');  // h1
  }
  EXPECT_NE(page.find("<H2>White to move.</H2>"), std::string::npos);
  EXPECT_NE(page.find("<H2>Black to move.</H2>"), std::string::npos);

  // The images the page names are the ones the program draws.
  ASSERT_EQ(Shell(std::string("'") + TUVRAK_BITMAPS + "' . > /dev/null"), 0);
  for (const std::string& name : images) EXPECT_TRUE(fs::exists(dir_ / name)) << name;

  if (!HaveProgram("/usr/bin/tidy")) GTEST_SKIP() << "tidy is not installed";
  // tidy's exit status: 0 clean, 1 warnings only, 2 errors.
  const int status = Shell("tidy -q -e g.pgn.html > tidy.txt 2>&1");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_LT(WEXITSTATUS(status), 2) << ReadFileText(dir_ / "tidy.txt");
}

// ---------------------------------------------------------------------------
// The board images: a GIF reader of its own decodes them.

struct Image {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> pixels;  // palette indices
};

// Reads a GIF with a global palette and one image (no interlacing).
bool DecodeGif(const std::string& bytes, Image* image, std::string* why) {
  const auto byte = [&](size_t at) -> uint8_t {
    return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
  };
  const auto word = [&](size_t at) -> int { return byte(at) | byte(at + 1) << 8; };
  if (bytes.compare(0, 6, "GIF89a") != 0 && bytes.compare(0, 6, "GIF87a") != 0) {
    *why = "no GIF signature";
    return false;
  }
  image->width = word(6);
  image->height = word(8);
  const int flags = byte(10);
  size_t at = 13;
  if (flags & 0x80) {
    const int colours = 2 << (flags & 7);
    for (int i = 0; i < colours; i++, at += 3) image->palette.push_back({byte(at), byte(at + 1), byte(at + 2)});
  }
  while (byte(at) == 0x21) {  // extensions
    at += 2;
    while (byte(at)) at += byte(at) + 1;
    at++;
  }
  if (byte(at) != 0x2C) {
    *why = "no image descriptor";
    return false;
  }
  if (word(at + 5) != image->width || word(at + 7) != image->height || (byte(at + 9) & 0xC0)) {
    *why = "image descriptor differs from the screen";
    return false;
  }
  at += 10;
  const int min_size = byte(at++);
  std::string data;
  while (byte(at)) {
    data += bytes.substr(at + 1, byte(at));
    at += byte(at) + 1;
  }
  if (byte(at + 1) != 0x3B) {
    *why = "no trailer";
    return false;
  }
  // LZW: codes least significant bit first; the width grows when the next
  // free code reaches it.
  const int clear = 1 << min_size, end = clear + 1;
  std::vector<std::string> table;
  int size = min_size + 1;
  size_t bit = 0;
  std::string previous;
  bool have_previous = false;
  for (;;) {
    if (bit + size > data.size() * 8) {
      *why = "data end without an end code";
      return false;
    }
    int code = 0;
    for (int i = 0; i < size; i++, bit++)
      code |= ((static_cast<uint8_t>(data[bit / 8]) >> (bit % 8)) & 1) << i;
    if (code == clear) {
      table.clear();
      for (int i = 0; i < clear; i++) table.push_back(std::string(1, static_cast<char>(i)));
      table.push_back("");
      table.push_back("");
      size = min_size + 1;
      have_previous = false;
      continue;
    }
    if (code == end) break;
    if (table.empty()) {
      *why = "no clear code first";
      return false;
    }
    std::string entry;
    if (code < static_cast<int>(table.size()) && code != clear && code != end) {
      entry = table[code];
    } else if (code == static_cast<int>(table.size()) && have_previous) {
      entry = previous + previous[0];
    } else {
      *why = "bad code " + std::to_string(code);
      return false;
    }
    if (have_previous && table.size() < 4096) table.push_back(previous + entry[0]);
    if (static_cast<int>(table.size()) >= (1 << size) && size < 12) size++;
    for (char c : entry) image->pixels.push_back(static_cast<uint8_t>(c));
    previous = entry;
    have_previous = true;
  }
  if (image->pixels.size() != static_cast<size_t>(image->width * image->height)) {
    *why = "pixel count " + std::to_string(image->pixels.size());
    return false;
  }
  return true;
}

TEST_F(ToolsProgramTest, BoardImagesNeedADirectory) {
  // An empty name is no directory: the images would go under the root.
  const bool root_had_bitmaps = fs::exists("/bitmaps");
  for (const char* words : {"", "''", ". ."}) {
    EXPECT_EQ(WEXITSTATUS(Shell(std::string("'") + TUVRAK_BITMAPS + "' " + words + " 2> err.txt")),
              2)
        << words;
    EXPECT_EQ(ReadFileText(dir_ / "err.txt"),
              "usage: tuvrak-bitmaps <directory of the annotated page>\n");
  }
  if (!root_had_bitmaps && fs::exists("/bitmaps")) {
    fs::remove_all("/bitmaps");
    ADD_FAILURE() << "images written under /";
  }
  EXPECT_FALSE(fs::exists(dir_ / "bitmaps"));
}

TEST_F(ToolsProgramTest, BoardImagesDecode) {
  ASSERT_EQ(Shell(std::string("'") + TUVRAK_BITMAPS + "' . > out.txt"), 0);
  EXPECT_EQ(ReadFileText(dir_ / "out.txt"), "26 images written to ./bitmaps\n");
  const std::array<uint8_t, 3> light = {0xf0, 0xd9, 0xb5}, dark = {0xb5, 0x88, 0x63};
  const std::array<uint8_t, 3> white = {0xff, 0xff, 0xff}, black = {0, 0, 0};
  std::map<std::string, std::string> shapes;  // piece images by name
  for (const char square : {'w', 'b'}) {
    for (const char* man : {"sq", "wp", "wn", "wb", "wr", "wq", "wk", "bp", "bn", "bb", "br", "bq", "bk"}) {
      const std::string name = std::string(1, square) + man;
      Image image;
      std::string why;
      ASSERT_TRUE(DecodeGif(ReadFileText(dir_ / "bitmaps" / (name + ".gif")), &image, &why))
          << name << ": " << why;
      EXPECT_EQ(image.width, 40);
      EXPECT_EQ(image.height, 40);
      std::set<std::array<uint8_t, 3>> colours;
      for (uint8_t p : image.pixels) colours.insert(image.palette.at(p));
      // The corner shows the square.
      EXPECT_EQ(image.palette.at(image.pixels[0]), square == 'w' ? light : dark) << name;
      if (std::string(man) == "sq") {
        EXPECT_EQ(colours.size(), 1u) << name;
        continue;
      }
      EXPECT_EQ(colours.count(black), 1u) << name;  // the outline
      EXPECT_EQ(colours.count(white), man[0] == 'w' ? 1u : 0u) << name;
      shapes[name] = std::string(image.pixels.begin(), image.pixels.end());
    }
  }
  // Twelve different pictures on each square colour.
  for (const char square : {'w', 'b'}) {
    std::set<std::string> distinct;
    for (const auto& [name, pixels] : shapes)
      if (name[0] == square) distinct.insert(pixels);
    EXPECT_EQ(distinct.size(), 12u);
  }
}

}  // namespace
