// The game record commands: "savegame" (tags, the FEN of a set-up game,
// move text in lines of about 60 characters, the result), "read"/"reada"
// of a PGN game with tags, comments, variations, NAGs and annotations, and
// "load" of a position by its title.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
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

std::string Today() {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char text[32];
  snprintf(text, sizeof(text), "%4d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday);
  return text;
}

std::string Tags(const std::string& result = "*") {
  return "[Event \"?\"]\n[Site \"?\"]\n[Date \"" + Today() +
         "\"]\n[Round \"?\"]\n[White \"unknown\"]\n[WhiteElo \"\"]\n[Black \"Tuvrak 17.14\"]\n"
         "[BlackElo \"\"]\n[Result \"" +
         result + "\"]\n";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RecordTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tuvrak_record_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    StartTestGame();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* file) const { return (dir_ / file).string(); }
  void Write(const char* file, const std::string& text) const {
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(RecordTest, SavegameFromTheStartPosition) {
  PlayMoves({"e4", "e5", "Nf3", "Nc6", "Bb5"});
  EXPECT_EQ(RunCommand("savegame").out,
            Tags() + "\n1. e4 e5 2. Nf3 Nc6 3. Bb5 *\nPGN save complete.\n");
  std::snprintf(pgn_tags.result, sizeof(pgn_tags.result), "1-0");
  // A file name keeps its directories.
  fs::create_directory(dir_ / "games");
  const CommandRun run = RunCommand("savegame " + Path("games/one.pgn"));
  EXPECT_EQ(run.out, "PGN save complete.\n");
  EXPECT_EQ(ReadFile(dir_ / "games" / "one.pgn"),
            Tags("1-0") + "\n1. e4 e5 2. Nf3 Nc6 3. Bb5 1-0\n");
  EXPECT_EQ(RunCommand("SR " + Path("missing/x.pgn")).out,
            "unable to open " + Path("missing/x.pgn") + " for write.\n");
}

// A '"' or '\\' inside a tag value is escaped, so that other readers take
// the value whole.
TEST_F(RecordTest, TagValuesAreEscaped) {
  RunCommand("pgn White Al \"Ace\" Smith");
  RunCommand("pgn Site C:\\chess");
  const std::string out = RunCommand("savegame").out;
  EXPECT_NE(out.find("[White \"Al \\\"Ace\\\" Smith \"]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Site \"C:\\\\chess \"]\n"), std::string::npos) << out;
  EXPECT_NE(RunCommand("tags").out.find("[White \"Al \\\"Ace\\\" Smith \"]\n"), std::string::npos);
}

TEST_F(RecordTest, SavegameOfAGameBegunByBlack) {
  // A "black" command at move 1: the standard position with Black to move.
  RunCommand("black");
  PlayMoves({"e5", "Nf3", "Nc6"});
  EXPECT_EQ(RunCommand("savegame").out,
            Tags() +
                "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\"]\n"
                "[SetUp \"1\"]\n\n1... e5 2. Nf3 Nc6 *\nPGN save complete.\n");
  // A set-up position with Black to move, no castling and no en passant:
  // all six FEN fields.
  StartTestGame();
  RunCommand("setboard 4k3/8/8/8/8/8/4P3/4K3 b");
  PlayMoves({"Kd7", "e4"});
  EXPECT_EQ(RunCommand("savegame").out,
            Tags() +
                "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n[SetUp \"1\"]\n\n"
                "1... Kd7 2. e4 *\nPGN save complete.\n");
  StartTestGame();
  RunCommand("setboard r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3");
  EXPECT_EQ(RunCommand("savegame").out,
            Tags() + "[FEN \"r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 0 1\"]\n[SetUp \"1\"]\n\n1... *\n"
                     "PGN save complete.\n");
}

TEST_F(RecordTest, SavegameLinesEndAtSixtyCharacters) {
  std::vector<std::string> moves;
  for (int i = 0; i < 30; i++) {
    moves.push_back(i % 2 ? "Ng1" : "Nf3");
    moves.push_back(i % 2 ? "Ng8" : "Nf6");
  }
  PlayMoves(moves);
  const std::string out = RunCommand("savegame").out;
  std::istringstream in(out.substr(Tags().size() + 1));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.back(), "PGN save complete.");
  lines.pop_back();
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    if (i + 1 < lines.size()) {
      // Ends as soon as it reaches 60 characters, after a move.
      EXPECT_GE(l.size(), 60u) << l;
      EXPECT_LT(l.size(), 60u + 12u) << l;
      EXPECT_EQ(l.back(), ' ') << l;
    }
    joined += l;
  }
  // The result follows the last move on its line.
  EXPECT_EQ(lines.back().substr(lines.back().size() - 6), " Ng8 *");
  EXPECT_EQ(joined.rfind("1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3", 0), 0u) << joined;
}

const char* const kAnnotatedGame =
    "[Event \"Casual Game\"]\n"
    "[EventDate \"1851.??.??\"]\n"
    "[Site \"London\"]\n"
    "[Date \"1851.06.21\"]\n"
    "[White \"Anderssen, Adolf\"]\n"
    "[WhiteFideId \"1\"]\n"
    "[Black \"Kieseritzky, Lionel\"]\n"
    "[Result \"1-0\"]\n"
    "\n"
    "1.e4 e5 2.f4 exf4 3.Bc4 Qh4+ 4.Kf1 b5 {a gambit of its own} 5.Bxb5 Nf6 6.Nf3\n"
    "Qh6 7.d3 Nh5 8.Nh4 Qg5 (8...g6 {is also\n"
    "played} 9.Nf5) 9.Nf5 c6 10.g4 Nf6 11.Rg1! cxb5 12.h4 Qg6 13.h5 Qg5 14.Qf3 Ng8\n"
    "15.Bxf4 Qf6 16.Nc3 Bc5 17.Nd5 Qxb2 18.Bd6!! Bxg1 $1 19.e5 Qxa1+ 20.Ke2 Na6\n"
    "21.Nxg7+ Kd8 22.Qf6+!! Nxf6 23.Be7# 1-0\n";

TEST_F(RecordTest, ReadReplaysAnAnnotatedGame) {
  Write("immortal.pgn", kAnnotatedGame);
  const CommandRun run = RunCommand("read " + Path("immortal.pgn"));
  EXPECT_EQ(run.result, 1);
  // The moves are echoed, with a line feed after Black's 8th and 16th.
  EXPECT_NE(run.out.find("e4 e5 f4 exf4 Bc4 Qh4+ Kf1 b5 Bxb5 Nf6 Nf3 Qh6 d3 Nh5 Nh4 Qg5 \n"
                         "Nf5 c6 g4 Nf6 Rg1 cxb5 h4 Qg6 h5 Qg5 Qf3 Ng8 Bxf4 Qf6 Nc3 Bc5 \n"
                         "Nd5 Qxb2 Bd6 Bxg1 e5 Qxa1+ Ke2 Na6 Nxg7+ Kd8 "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Qf6+ Nxf6 Be7# \n"), std::string::npos) << run.out;
  EXPECT_EQ(GameFileWords().size(), 45u);
  EXPECT_EQ(GameFileWords().back(), "Be7#");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 23);
  EXPECT_EQ(root_tree->pos.board[E7], bishop);
  EXPECT_STREQ(pgn_tags.event, "Casual Game");
  EXPECT_STREQ(pgn_tags.white, "Anderssen, Adolf");
  EXPECT_STREQ(pgn_tags.black, "Kieseritzky, Lionel");
  EXPECT_STREQ(pgn_tags.result, "1-0");
  EXPECT_EQ(root_wtm, 1);
  // Written back out, the game reads the same.
  RunCommand("savegame " + Path("again.pgn"));
  StartTestGame();
  RunCommand("read " + Path("again.pgn"));
  EXPECT_EQ(GameFileWords().size(), 45u);
  EXPECT_EQ(root_tree->pos.board[E7], bishop);
}

TEST_F(RecordTest, ReadaAppendsAndMissingFiles) {
  Write("rest.pgn", "3. Bb5 a6 4. Ba4 {the main line} *\n");
  PlayMoves({"e4", "e5", "Nf3", "Nc6"});
  RunCommand("reada " + Path("rest.pgn"));
  EXPECT_EQ(GameFileWords(),
            (std::vector<std::string>{"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4"}));
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 4);
  // "read" starts again from the start of the game.
  RunCommand("read " + Path("rest.pgn"));
  EXPECT_TRUE(GameFileWords().size() >= 7u);
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  EXPECT_EQ(RunCommand("read " + Path("none.pgn")).out,
            "file " + Path("none.pgn") + " does not exist.\n");
}

// PGN as other programs write it: remarks, comments to the end of the line,
// escape lines, braces that do not nest, results; each game read as the PGN
// standard defines it.
TEST_F(RecordTest, ReadFollowsThePgnStandard) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* text;
    Words moves;
  };
  const Case cases[] = {
      {"e.p. remark", "1. e4 d5 2. e5 f5 3. exf6 e.p. Nxf6 4. d4 *\n",
       {"e4", "d5", "e5", "f5", "exf6", "Nxf6", "d4"}},
      {"glued e.p.", "1. e4 d5 2. e5 f5 3. exf6e.p. Nxf6 *\n",
       {"e4", "d5", "e5", "f5", "exf6", "Nxf6"}},
      {"semicolon comment", "1. e4 ; 1... c5 2. Nf3 is the Sicilian\n1... e5;d6\n2. Nf3 *\n",
       {"e4", "e5", "Nf3"}},
      {"semicolon in a variation", "1. e4 (1. d4 ; d5)\n e5)\n 1... c5 *\n", {"e4", "c5"}},
      {"escape line", "%e4 d4 c4\n1. d4 d5\n%  Nf3\n2. c4 *\n", {"d4", "d5", "c4"}},
      {"braces do not nest", "1. e4 {a { b} e5 {c} 2. Nf3 *\n", {"e4", "e5", "Nf3"}},
      {"result ends the game", "1. e4 e5 1-0 2. Nf3\n", {"e4", "e5"}},
  };
  for (const Case& c : cases) {
    StartTestGame();
    Write("game.pgn", c.text);
    RunCommand("read " + Path("game.pgn"));
    EXPECT_EQ(GameFileWords(), c.moves) << c.name;
    EXPECT_NE(SearchBriefly(), 0u) << c.name;
  }
}

// A file of several games: the first is replayed, the others are counted and
// change nothing (their tags and set-up positions included).
TEST_F(RecordTest, ReadOfSeveralGamesReplaysTheFirst) {
  Write("three.pgn",
        "[White \"First\"]\n[Black \"One\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
        "[White \"Second\"]\n[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]\n\n1. Kd2 *\n\n"
        "[White \"Third\"]\n\n1. d4 *\n");
  const CommandRun run = RunCommand("read " + Path("three.pgn"));
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  EXPECT_NE(run.out.find("the file holds 2 more games, not read.\n"), std::string::npos) << run.out;
  EXPECT_STREQ(pgn_tags.white, "First");
  EXPECT_STREQ(initial_position_text, "");
  EXPECT_EQ(root_tree->pos.board[F3], knight);
  // Without a result between them, the next game's tags still end the first.
  Write("two.pgn", "[White \"A\"]\n\n1. e4 e5\n\n[White \"B\"]\n\n1. d4 d5 *\n");
  StartTestGame();
  EXPECT_NE(RunCommand("read " + Path("two.pgn")).out.find("the file holds 1 more game, not read.\n"),
            std::string::npos);
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"e4", "e5"}));
  EXPECT_STREQ(pgn_tags.white, "A");
}

// A move that does not replay ends the game there, named with its number,
// instead of being skipped while the rest is played on a wrong position.
TEST_F(RecordTest, ReadReportsAMoveThatDoesNotReplay) {
  Write("bad.pgn", "1. e4 e5 2. Nf3 Ke7 3. Qh5 Nc6 *\n");
  const CommandRun run = RunCommand("read " + Path("bad.pgn"));
  EXPECT_NE(run.out.find("ERROR!  move 3. Qh5 is illegal, the game is read up to it\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"e4", "e5", "Nf3", "Ke7"}));
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 3);
}

// "read" starts from the standard position unless the file sets one up,
// whatever position an earlier "setboard" left.
TEST_F(RecordTest, ReadStartsFromTheFilesOwnPosition) {
  RunCommand("setboard 4k3/8/8/8/8/8/8/4K3 w - -");
  Write("plain.pgn", "1. e4 e5 *\n");
  RunCommand("read " + Path("plain.pgn"));
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"e4", "e5"}));
  EXPECT_STREQ(initial_position_text, "");
  EXPECT_EQ(root_tree->pos.board[E5], -pawn);
  EXPECT_EQ(root_tree->pos.board[A1], rook);
  Write("setup.pgn", "[FEN \"4k3/8/8/8/8/8/8/4K3 b - - 0 1\"]\n\n1... Kd7 2. Kd2 *\n");
  RunCommand("read " + Path("setup.pgn"));
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"pass", "Kd7", "Kd2"}));
  EXPECT_EQ(root_tree->pos.board[D2], king);
}

// Tag values come back whole, escapes undone.
TEST_F(RecordTest, EscapedTagValuesReadBack) {
  RunCommand("pgn White Al \"Ace\" C:\\x");
  RunCommand("savegame " + Path("tags.pgn"));
  StartTestGame();
  RunCommand("read " + Path("tags.pgn"));
  EXPECT_STREQ(pgn_tags.white, "Al \"Ace\" C:\\x ");
}

// A save that cannot be written whole says so, and a name too long for a
// word is refused before anything is written: cut, it would name another
// file.
TEST_F(RecordTest, FailedSavesAreReported) {
  PlayMoves({"e4", "e5"});
  const std::string long_name = Path("") + std::string(200, 'g');
  const std::string cut_name = long_name.substr(0, kWordSize - 1);
  Write(cut_name.substr(dir_.string().size() + 1).c_str(), "keep me\n");
  for (const char* command : {"savegame", "savepos"}) {
    const CommandRun full = RunCommand(std::string(command) + " /dev/full");
    EXPECT_EQ(full.out, "unable to write /dev/full.\n") << command;
    const CommandRun cut = RunCommand(std::string(command) + " " + long_name);
    EXPECT_EQ(cut.out, "file name longer than 127 characters, nothing written.\n") << command;
    EXPECT_EQ(ReadFile(cut_name), "keep me\n") << command;
    EXPECT_FALSE(fs::exists(long_name)) << command;
  }
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"e4", "e5"}));
}

// Files that cannot be read to their end, and the program's own log and game
// files, are refused with a message; the game stays as it was.
TEST_F(RecordTest, FilesThatCannotBeReadAreRefused) {
  fs::create_directory(dir_ / "folder");
  const std::string folder = Path("folder");
  Write("game.txt", "");
  FILE* saved_log = log_file;
  log_file = fopen(Path("game.txt").c_str(), "a");
  struct Case {
    std::string command;
    std::string out;
  };
  const Case cases[] = {
      {"read " + folder, folder + " is a directory, not read.\n"},
      {"load " + folder + " title", folder + " is a directory, not read.\n"},
      {"input " + folder, folder + " is a directory, not read.\n"},
      {"read /dev/zero", "/dev/zero is not a regular file, not read.\n"},
      {"load /dev/zero title", "/dev/zero is not a regular file, not read.\n"},
      {"input /dev/zero", "/dev/zero is not a regular file, not read.\n"},
      {"evtest /dev/zero", "/dev/zero is not a regular file, not read.\n"},
      {"test /dev/zero", "/dev/zero is not a regular file, not read.\n"},
      {"input " + Path("game.txt"), Path("game.txt") + " is this program's own log or game file, not read.\n"},
      {"read " + Path("game.txt"), Path("game.txt") + " is this program's own log or game file, not read.\n"},
  };
  for (const Case& c : cases) {
    StartTestGame();
    PlayMoves({"d4", "d5"});
    EXPECT_EQ(RunCommand(c.command).out, c.out) << c.command;
    EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"d4", "d5"})) << c.command;
    EXPECT_EQ(input_stream, stdin) << c.command;
  }
  fclose(log_file);
  log_file = saved_log;
}

TEST_F(RecordTest, ReadFromTheConsoleUntilExit) {
  FILE* typed = tmpfile();
  fputs("e4 e5\nNf3\nexit\nperft 1\n", typed);
  rewind(typed);
  ASSERT_TRUE(PushInputStream(typed));
  const CommandRun run = RunCommand("read");
  EXPECT_EQ(run.out.rfind("type \"exit\" to terminate.\nread.White(1): read.Black(1): read.White(2): "
                          "read.Black(2): ",
                          0),
            0u)
      << run.out;
  EXPECT_EQ(GameFileWords(), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  // The line after "exit" is left for the command reader.
  char line[kInputLineSize];
  EXPECT_EQ(ReadInputLine(line, 1), 1);
  EXPECT_STREQ(line, "perft 1");
  while (input_stream != stdin) ReadInputLine(line, 1);
}

TEST_F(RecordTest, LoadFindsThePositionByItsTitle) {
  Write("problems.txt",
        "title first problem\nsetboard 4k3/8/8/8/8/8/8/R3K3 w Q\n"
        "title second one\n# comment\nsetboard 4k3/8/8/8/8/8/8/3QK3 b\n");
  RunCommand("load " + Path("problems.txt") + " second");
  EXPECT_EQ(root_tree->pos.board[D1], queen);
  EXPECT_EQ(wtm, 0);
  StartTestGame();
  RunCommand("load " + Path("problems.txt") + " nothing");
  EXPECT_EQ(root_tree->pos.board[D1], queen);
  EXPECT_EQ(root_tree->pos.board[D2], pawn);
  EXPECT_EQ(RunCommand("load " + Path("problems.txt")).out, "usage:  input <filename> title\n");
  EXPECT_EQ(RunCommand("load " + Path("no.txt") + " x").out, "file does not exist.\n");
}

}  // namespace
