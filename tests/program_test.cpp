// The built program driven through pipes, as a script or an interface drives
// it: start-up messages, environment and command line, rc and input files,
// log numbering, bad input, help pages and the end of input.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

const char* const kKiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

// A fresh directory per test, removed afterwards.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tuvrak_program_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  ProgramRun Run(const std::string& input, const std::vector<std::string>& arguments = {},
                 const std::vector<std::string>& environment = {}) {
    return RunProgram(dir_, input, arguments, environment);
  }

  fs::path dir_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

const char* const kStartMessages =
    "EPD Kit revision date: 1996.04.21\n"
    "unable to open book file [./book.bin].\n"
    "book is disabled\n"
    "unable to open book file [./books.bin].\n"
    "\nTuvrak v17.14\n\n";

TEST_F(ProgramTest, StartsAndEndsWithTheEndOfInput) {
  const ProgramRun run = Run("");
  EXPECT_EQ(run.out, std::string(kStartMessages) + "White(1): execution complete.\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "log.001"));
  EXPECT_TRUE(fs::exists(dir_ / "game.001"));
  EXPECT_EQ(ReadFile(dir_ / "position.bin"), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
  // "quit" ends it the same way.
  EXPECT_EQ(Run("quit\nperft 1\n").out,
            std::string(kStartMessages) + "White(1): execution complete.\n");
}

TEST_F(ProgramTest, LastLineWithoutLineFeedStillRuns) {
  const ProgramRun run = Run("perft 1");
  EXPECT_EQ(run.out, std::string(kStartMessages) +
                         "White(1): total moves=20  time=0.00\nWhite(1): execution complete.\n");
  EXPECT_EQ(run.exit_code, 0);
}

// An interface that goes away while the program ponders: the ponder search,
// which has no time limit, must see the end of the input and stop.
TEST_F(ProgramTest, EndOfInputStopsAPonderSearch) {
  const ProgramRun run = Run("xboard\nlevel 0 5 0\nhard\nnew\ne4\n");
  EXPECT_NE(run.out.find("move "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("execution complete."), std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ProgramTest, KiwipetePerftSaveposAndWild) {
  const ProgramRun run =
      Run(std::string("setboard ") + kKiwipete + "\nperft 4\nsavepos\nwild 7\nperft 1\nsavepos\n");
  EXPECT_NE(run.out.find("White(1): total moves=4085603  time="), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("White(1): setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/"
                         "R3K2R w KQkq\nFEN save complete.\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("White(1): total moves=10  time="), std::string::npos);
  EXPECT_NE(run.out.find("setboard 4k3/5ppp/8/8/8/8/PPP5/3K4 w \nFEN save complete.\n"),
            std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ProgramTest, MovesChangeTheSideAndFillTheGameFile) {
  // In force mode the moves are recorded without the program answering.
  const ProgramRun run = Run("xboard\nforce\ne4\nzzz\ne5\nNf3\n");
  EXPECT_NE(run.out.find("Illegal move: zzz\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("move "), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_ / "game.001"), "       e4\n       e5\n      Nf3\n");
  // Every input line is echoed into the log after its prompt.
  const std::string log = ReadFile(dir_ / "log.001");
  EXPECT_NE(log.find("White(1): e4\nBlack(1): zzz\nIllegal move: zzz\nBlack(1): e5\nWhite(2): Nf3\n"),
            std::string::npos)
      << log;
}

TEST_F(ProgramTest, RcFileRunsUntilExit) {
  fs::create_directory(dir_ / "rc");
  WriteFile(dir_ / "rc" / "tuvrak.rc", "wild 7\nperft 1\nnosuchword\nexit\nperft 2\n");
  const ProgramRun run = Run("perft 1\n", {}, {"TUVRAK_RC_PATH=" + (dir_ / "rc").string()});
  const size_t banner = run.out.find("Tuvrak v17.14");
  ASSERT_NE(banner, std::string::npos);
  const std::string before = run.out.substr(0, banner);
  EXPECT_NE(before.find("total moves=10  time="), std::string::npos) << run.out;
  EXPECT_NE(before.find("ERROR \"nosuchword\" is unknown rc-file option\n"), std::string::npos);
  EXPECT_EQ(Count(before, "total moves="), 1);
  // The rc file's position stays for the game.
  EXPECT_NE(run.out.find("White(1): total moves=10  time=", banner), std::string::npos);
  // Without a line feed at its end the last line still runs, on its own.
  WriteFile(dir_ / "rc" / "tuvrak.rc", "wild 7\nperft 1");
  const ProgramRun second = Run("perft 2\n", {}, {"TUVRAK_RC_PATH=" + (dir_ / "rc").string()});
  EXPECT_LT(second.out.find("total moves=10  time="), second.out.find("Tuvrak v17.14"));
  EXPECT_NE(second.out.find("White(1): total moves=100  time="), std::string::npos) << second.out;
}

TEST_F(ProgramTest, InputFileRunsBeforeTheTextAlreadyTyped) {
  // The file's last line has no line feed: it runs as a line of the file,
  // and the line typed after "input" runs after the file.
  WriteFile(dir_ / "cmds.txt", std::string("setboard ") + kKiwipete + "\nperft 2");
  const ProgramRun run = Run("input cmds.txt\nperft 1\n");
  const size_t file_count = run.out.find("total moves=2039  time=");
  const size_t typed_count = run.out.find("total moves=48  time=");
  ASSERT_NE(file_count, std::string::npos) << run.out;
  ASSERT_NE(typed_count, std::string::npos) << run.out;
  EXPECT_LT(file_count, typed_count);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("execution complete.\n"), std::string::npos);
}

TEST_F(ProgramTest, SaveposFileReadsBackWithInput) {
  fs::create_directory(dir_ / "pos");
  const ProgramRun run = Run(std::string("setboard ") + kKiwipete +
                             "\nsavepos pos/k.txt\nwild 7\ninput pos/k.txt\nperft 1\n"
                             "input missing.txt\ninput pos\ninput\n");
  EXPECT_EQ(ReadFile(dir_ / "pos" / "k.txt"),
            "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq\nexit\n");
  EXPECT_NE(run.out.find("total moves=48  time="), std::string::npos) << run.out;
  EXPECT_EQ(Count(run.out, "file does not exist.\n"), 1);
  EXPECT_EQ(Count(run.out, "pos is a directory, not read.\n"), 1);
  EXPECT_NE(run.out.find("usage:  input <filename>\n"), std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

// A script being read as input, the rc file and standard input read from a
// file included, is never written over by the commands it holds.
TEST_F(ProgramTest, NothingWritesOverTheInputBeingRead) {
  struct Case {
    std::string file;    // the script the writer names
    std::string writer;  // a line of it
  };
  const Case cases[] = {
      {"cmds.txt", "savegame cmds.txt"},
      {"cmds.txt", "savepos cmds.txt"},
      {"cmds.txt", "log 5 cmds.txt"},
      {"g.pgn.can", "annotate g.pgn w 1 0 1"},
  };
  WriteFile(dir_ / "g.pgn", "[Event \"E\"]\n\n1. e4 e5 *\n");
  for (const Case& c : cases) {
    const std::string script = "sd 1\n" + c.writer + "\nperft 1\n";
    const std::string refused = c.file + " is this program's own input file, nothing written.\n";
    // Read by "input", and nested: the outer script is on the input stack.
    WriteFile(dir_ / c.file, script);
    ProgramRun run = Run("input " + c.file + "\nquit\n");
    EXPECT_EQ(ReadFile(dir_ / c.file), script) << c.writer;
    EXPECT_NE(run.out.find(refused), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("total moves=20"), std::string::npos) << run.out;
    WriteFile(dir_ / "inner.txt", c.writer + "\n");
    WriteFile(dir_ / c.file, "input inner.txt\n");
    run = Run("input " + c.file + "\nquit\n");
    EXPECT_EQ(ReadFile(dir_ / c.file), "input inner.txt\n") << c.writer;
    EXPECT_NE(run.out.find(refused), std::string::npos) << run.out;
    // The rc file.
    if (c.file == "cmds.txt") {
      std::string rc_writer = c.writer;
      rc_writer.replace(rc_writer.find("cmds.txt"), 8, "tuvrak.rc");
      WriteFile(dir_ / "tuvrak.rc", rc_writer + "\n");
      run = Run("quit\n");
      EXPECT_EQ(ReadFile(dir_ / "tuvrak.rc"), rc_writer + "\n");
      EXPECT_NE(run.out.find("tuvrak.rc is this program's own input file, nothing written.\n"),
                std::string::npos)
          << run.out;
      fs::remove(dir_ / "tuvrak.rc");
    }
    // Standard input from the file itself.
    WriteFile(dir_ / c.file, script);
    const std::string command =
        "cd '" + dir_.string() + "' && '" + TUVRAK_PROGRAM + "' < " + c.file + " > out.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / c.file), script) << c.writer;
    EXPECT_NE(ReadFile(dir_ / "out.txt").find(refused), std::string::npos)
        << ReadFile(dir_ / "out.txt");
    for (const char* name : {"log.001", "game.001", "log.002", "game.002", "log.003", "game.003",
                             "log.004", "game.004", "out.txt", "g.pgn.can"})
      fs::remove(dir_ / name);
  }
}

TEST_F(ProgramTest, LogPathAndNumbering) {
  fs::create_directory(dir_ / "logs");
  const std::string env = "TUVRAK_LOG_PATH=" + (dir_ / "logs").string();
  Run("perft 1\n", {}, {env});
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "log.001"));
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "game.001"));
  EXPECT_FALSE(fs::exists(dir_ / "log.001"));
  const std::string first_log = ReadFile(dir_ / "logs" / "log.001");
  EXPECT_NE(first_log.find("\nTuvrak v17.14\n\nWhite(1): perft 1\n"), std::string::npos) << first_log;
  Run("perft 2\n", {}, {env});
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "log.002"));
  EXPECT_EQ(ReadFile(dir_ / "logs" / "log.001"), first_log);
  // A number with either file left is taken by neither: the earlier game
  // stays. A gap is taken first.
  fs::rename(dir_ / "logs" / "log.001", dir_ / "logs" / "old");
  const std::string first_game = ReadFile(dir_ / "logs" / "game.001");
  Run("", {}, {env});
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "log.001"));
  EXPECT_EQ(ReadFile(dir_ / "logs" / "game.001"), first_game);
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "log.003"));
  fs::remove(dir_ / "logs" / "game.001");
  Run("", {}, {env});
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "log.001"));
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "log.004"));
}

// An interface sends "new" at start-up and before each game: a game that
// never began gives its number to the next.
TEST_F(ProgramTest, AnInterfaceRunTakesANumberPerGame) {
  Run("xboard\nnew\nnew\nforce\ne2e4\nquit\n");
  EXPECT_TRUE(fs::exists(dir_ / "game.001"));
  EXPECT_FALSE(fs::exists(dir_ / "log.002"));
  EXPECT_FALSE(fs::exists(dir_ / "game.002"));
  Run("xboard\nnew\nforce\ne2e4\nnew\nforce\nd2d4\nnew\nnew\nquit\n");
  EXPECT_EQ(ReadFile(dir_ / "game.002"), "       e4\n");
  EXPECT_EQ(ReadFile(dir_ / "game.003"), "       d4\n");
  EXPECT_EQ(ReadFile(dir_ / "game.004"), "");
  EXPECT_FALSE(fs::exists(dir_ / "log.005"));
}

TEST_F(ProgramTest, ContinueAppendsToTheLastLog) {
  Run("perft 1\n");
  Run("perft 2\n");
  const std::string second_log = ReadFile(dir_ / "log.002");
  const ProgramRun run = Run("perft 3\n", {"c"});
  EXPECT_FALSE(fs::exists(dir_ / "log.003"));
  const std::string log = ReadFile(dir_ / "log.002");
  EXPECT_EQ(log.rfind(second_log, 0), 0u);
  EXPECT_NE(log.find("White(1): perft 3\n", second_log.size()), std::string::npos);
}

// Logs of earlier games removed (their game files kept): the last run took
// the number after them, and that game is the one continued.
TEST_F(ProgramTest, ContinueFindsTheLastGamePastRemovedLogs) {
  Run("xboard\nforce\ne2e4\n");
  Run("xboard\nforce\nd2d4\n");
  fs::remove(dir_ / "log.001");
  fs::remove(dir_ / "log.002");
  Run("xboard\nforce\nc2c4\n");
  ASSERT_EQ(ReadFile(dir_ / "game.003").substr(0, 10), "       c4\n");
  const ProgramRun run = Run("savegame\n", {"c"});
  EXPECT_EQ(run.out.find("sorry"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n\n1. c4 *\n"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir_ / "log.004"));
}

TEST_F(ProgramTest, NothingToContinueKeepsEarlierFiles) {
  const ProgramRun none = Run("", {"c"});
  EXPECT_NE(none.out.find("\nsorry.  nothing to continue.\n\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "log.001"));
  // log.001 is there but its game file is not: continuing fails, and the
  // earlier log is not written over.
  WriteFile(dir_ / "log.001", "earlier run\n");
  fs::remove(dir_ / "game.001");
  const ProgramRun run = Run("", {"c"});
  EXPECT_NE(run.out.find("\nsorry.  nothing to continue.\n\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "log.001"), "earlier run\n");
  EXPECT_TRUE(fs::exists(dir_ / "log.002"));
}

TEST_F(ProgramTest, CommandLineWords) {
  fs::create_directory(dir_ / "books");
  fs::create_directory(dir_ / "logs");
  const ProgramRun run =
      Run("", {"40", "zz", "perft 1", std::string(600, 'p'), "bookpath=" + (dir_ / "books").string(),
               "logpath=" + (dir_ / "logs").string(), "7"});
  // "zz" is taken as the minutes of "40" and still runs as a command.
  EXPECT_NE(run.out.find("ERROR \"zz\" is unknown command-line option\n"), std::string::npos);
  EXPECT_NE(run.out.find("total moves=20  time="), std::string::npos);
  EXPECT_NE(run.out.find("ERROR \"" + std::string(600, 'p') + "\" is unknown command-line option\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("unable to open book file [" + (dir_ / "books").string() + "/book.bin].\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "log.001"));
  EXPECT_TRUE(fs::exists(dir_ / "books" / "book.lrn"));
  EXPECT_EQ(run.exit_code, 0);
  // "x" after a number is xboard: the interface greeting, then no prompts.
  const ProgramRun xboard = Run("perft 1\n", {"40", "x"});
  EXPECT_NE(xboard.out.find("kibitz Hello from Tuvrak v17.14!\ntotal moves=20  time="),
            std::string::npos)
      << xboard.out;
}

TEST_F(ProgramTest, LongEnvironmentValueIsCut) {
  const std::string long_path(200, 'a');
  const ProgramRun run = Run("", {}, {"TUVRAK_BOOK_PATH=" + long_path});
  EXPECT_NE(run.out.find("unable to open book file [" + long_path.substr(0, 127) + "/book.bin].\n"),
            std::string::npos)
      << run.out;
}

TEST_F(ProgramTest, BookVersion) {
  struct Case {
    std::string bytes;
    bool refused;
  };
  const Case cases[] = {
      {std::string("\x0e\x00\x11\x00", 4), false},               // 17.14
      {std::string("xxxx\x63\x00\x12\x00", 8), false},           // 18.99
      {std::string("\x0e\x00\x10\x00", 4), true},                // 16.14
      {std::string("ab"), true},                                 // too short for a version
      {std::string(), true},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "book.bin", c.bytes);
    const ProgramRun run = Run("");
    EXPECT_EQ(run.out.find("\nERROR!  book.bin not made by version 17.0 or later\n") !=
                  std::string::npos,
              c.refused)
        << run.out;
    EXPECT_EQ(run.out.find("book is disabled"), std::string::npos);
  }
}

// Book and learning files that are no regular files are refused at
// start-up and left as they are; nothing waits on a FIFO, and no command
// reads a device or the program's own log. Learning files on a full disk
// are reported once.
TEST_F(ProgramTest, BookAndLearningFilesThatAreNoFiles) {
  ASSERT_EQ(mkfifo((dir_ / "book.bin").c_str(), 0600), 0);
  fs::create_directory(dir_ / "books.bin");
  fs::create_symlink("/dev/zero", dir_ / "bookc.bin");
  ASSERT_EQ(mkfifo((dir_ / "position.bin").c_str(), 0600), 0);
  const ProgramRun run =
      Run("book create /dev/zero 60\nbooks create position.bin 60\nimport /dev/zero\n"
          "import log.001\nstore 1\nperft 1\nquit\n");
  for (const char* text :
       {"./book.bin is not a regular file, not read.\nbook is disabled\n"
        "./books.bin is a directory, not read.\n"
        "./bookc.bin is not a regular file, not read.\n",
        "./position.bin is not a regular file, not read.\n"
        "unable to open position learning file [./position.bin].\nlearning disabled.\n",
        "/dev/zero is not a regular file, not read.\n",
        "position.bin is not a regular file, not read.\n",
        "log.001 is this program's own log or game file, not read.\n", "total moves=20"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  EXPECT_EQ(run.out.find("learning position"), std::string::npos) << run.out;
  EXPECT_EQ(fs::status(dir_ / "book.bin").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(dir_ / "position.bin").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(dir_ / "books.bin"));

  for (const char* name : {"book.bin", "books.bin", "bookc.bin", "position.bin", "position.lrn", "book.lrn"})
    fs::remove(dir_ / name);
  fs::create_symlink("/dev/full", dir_ / "position.lrn");
  fs::create_symlink("/dev/full", dir_ / "book.lrn");
  const ProgramRun full = Run("store 1\nstore 2\nquit\n");
  EXPECT_EQ(Count(full.out, "ERROR!  unable to write position.lrn, learning is not recorded in it.\n"), 1)
      << full.out;
  EXPECT_EQ(Count(full.out, "learning position, wtm=1"), 2) << full.out;
  // The entries went into position.bin all the same.
  EXPECT_EQ(ReadFile(dir_ / "position.bin").size(), 8u + 2 * 16);
}

// A FIFO in place of a learning text file is not written to: opening it
// would wait for a reader for ever, at start-up and in "import ... clear".
TEST_F(ProgramTest, LearningTextFilesThatAreFifos) {
  for (const char* name : {"book.lrn", "position.lrn"})
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0);
  WriteFile(dir_ / "old.pos", "position\n");
  WriteFile(dir_ / "old.lrn", "[White \"a\"]\n[Black \"b\"]\n[Date \"x\"]\n e4 {50 10 0}\n");
  const ProgramRun run = Run("store 1\nimport old.pos clear\nimport old.lrn clear\nperft 1\nquit\n");
  for (const char* text :
       {"./book.lrn is a FIFO, nothing written.\n"
        "unable to open book learning file [./book.lrn].\nlearning disabled.\n",
        "./position.lrn is a FIFO, nothing written.\n"
        "unable to open position learning file [./position.lrn].\n",
        "./book.lrn is a FIFO, nothing written.\nunable to open book learning file [./book.lrn].\n",
        "total moves=20"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  EXPECT_EQ(run.out.find("learning position"), std::string::npos) << run.out;
  for (const char* name : {"book.lrn", "position.lrn"})
    EXPECT_EQ(fs::status(dir_ / name).type(), fs::file_type::fifo) << name;
  // position.bin as a FIFO: refused at start-up, and not made anew either.
  fs::remove(dir_ / "position.lrn");
  fs::remove(dir_ / "position.bin");
  ASSERT_EQ(mkfifo((dir_ / "position.bin").c_str(), 0600), 0);
  const ProgramRun clear = Run("import old.pos clear\nperft 1\nquit\n");
  EXPECT_NE(clear.out.find("./position.bin is a FIFO, nothing written.\n"
                           "unable to open position learning file [./position.bin].\n"),
            std::string::npos)
      << clear.out;
  EXPECT_NE(clear.out.find("total moves=20"), std::string::npos) << clear.out;
  EXPECT_EQ(fs::status(dir_ / "position.bin").type(), fs::file_type::fifo);
}

TEST_F(ProgramTest, BadInputNeverEndsTheProgram) {
  std::string input = "zzz\n\n#comment\n   \n";
  input += std::string(2000, 'q') + "\n";
  input += "perft 1" + std::string(600, ' ') + "perft 5\n";  // cut: runs as perft 1
  for (int i = 0; i < 40; i++) {
    input += 'w';
    input += std::to_string(i);
    input += ' ';
  }
  input += "\n";
  input += std::string("\x01\x02\xff\xfe", 4) + std::string(1, '\0') + "abc\r\n";
  input += "setboard\nsetboard 9/9\nperft 99\n8/8/8/8/8/8/8/8/8 w\nflip\nflop\nperft 2\n";
  const ProgramRun run = Run(input);
  EXPECT_NE(run.out.find("Illegal move: zzz\n"), std::string::npos);
  EXPECT_EQ(Count(run.out, "input line longer than 511 characters, cut.\n"), 2) << run.out;
  EXPECT_NE(run.out.find("total moves=20  time="), std::string::npos);
  EXPECT_EQ(run.out.find("total moves=4865609"), std::string::npos);
  EXPECT_NE(run.out.find("Illegal move: w0\n"), std::string::npos);
  EXPECT_NE(run.out.find("usage:  perft <maxply>\n"), std::string::npos);
  EXPECT_NE(run.out.rfind("total moves=400  time="), std::string::npos);
  EXPECT_NE(run.out.find("execution complete.\n"), std::string::npos);
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ProgramTest, HelpPagesWaitForALineThatIsNotRun) {
  const ProgramRun run = Run("help\nperft 1\nperft 2\nhelp an\nhelp e\nhelp ev\nhelp display\n");
  EXPECT_EQ(Count(run.out, "more..."), 2);
  EXPECT_EQ(run.out.find("total moves="), std::string::npos);
  EXPECT_NE(run.out.find("White(1): !command..................passes command to a shell.\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("hash n....................sets transposition table size\n"
                         "                          (n bytes, nK bytes or nM bytes)\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("info......................displays program settings.\nmore..."
                         "input <filename> [title]..sets STDIN to <filename>.\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("list                      update/display"), std::string::npos);
  EXPECT_NE(run.out.find("resign <m> <n>............set resign threshold to <m> pawns.\n"
                         "                          <n> = # of moves before resigning.\n"
                         "more...savegame <filename>"),
            std::string::npos);
  EXPECT_NE(run.out.find("xboard....................sets xboard compatibility mode.\nWhite(1): "),
            std::string::npos);
  EXPECT_NE(run.out.find("White(1): no help available for that command\n"), std::string::npos);
  EXPECT_NE(run.out.find("White(1): edit is used to change"), std::string::npos);
  EXPECT_NE(run.out.find("White(1): evaluation option <value>"), std::string::npos);
  EXPECT_NE(run.out.find("display hashstats -> display hash statistics.\n"), std::string::npos);
}

// A million generations (and makes): seconds under the sanitizers.
TEST_F(ProgramTest, PerfTimesTheGeneratorSlow) {
  const ProgramRun run = Run("perf\nperft 1\n");
  EXPECT_NE(run.out.find("White(1): generated 20000000 moves, time="), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" seconds\ngenerated "), std::string::npos);
  EXPECT_NE(run.out.find(" moves per second\ngenerated/made/unmade 20000000 moves, time="),
            std::string::npos);
  EXPECT_NE(run.out.find(" seconds\ngenerated/made/unmade "), std::string::npos);
  // The position is as it was.
  EXPECT_NE(run.out.find("White(1): total moves=20  time="), std::string::npos);
}

TEST_F(ProgramTest, ShellEscapeAtTheConsoleOnly) {
  const ProgramRun console = Run("!echo shell-ran-$((6*7))\n");
  EXPECT_NE(console.out.find("shell-ran-42\n"), std::string::npos) << console.out;
  const ProgramRun xboard = Run("xboard\n!echo shell-ran-$((6*7))\nperft 1\n");
  EXPECT_EQ(xboard.out.find("shell-ran-42"), std::string::npos) << xboard.out;
  // No prompts in xboard mode.
  EXPECT_NE(xboard.out.find("kibitz Hello from Tuvrak v17.14!\ntotal moves=20  time="),
            std::string::npos)
      << xboard.out;
}

// Every command that changes the position leaves one the program can search
// and play from: the main loop's consistency check runs after each move, and
// a fault there ends the program with exit code 1.
TEST_F(ProgramTest, PositionCommandsLeaveAPositionThatPlays) {
  WriteFile(dir_ / "castle.epd",
            "title castling rights cleared\nsetboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq\n");
  struct Case {
    const char* name;
    std::string input;
    const char* not_played;  // a move that would be illegal
  };
  const Case cases[] = {
      // A pass clears the en-passant square: d4xe3 is no longer possible.
      {"white passes after a double step",
       "xboard\nforce\nsetboard 4k3/8/8/8/3p4/8/3PPP2/4K3 w - -\ne2e4\nwhite\ngo\n",
       "move d4e3\n"},
      {"black passes with an en-passant square",
       "setboard rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6\nblack\ngo\n",
       "exf6"},
      {"evtest clears the castling rights", "evtest castle.epd\ngo\n", "O-O"},
      {"refused setboard", "e4\nsetboard garbage\ngo\n", nullptr},
      {"refused setboard in xboard mode",
       "xboard\nforce\ne2e4\nsetboard 8/8/8/8/8/8/8/8 w - -\ngo\n", nullptr},
      {"flip", "e4\nflip\ngo\n", nullptr},
      {"flop", "e4\nflop\ngo\n", nullptr},
      {"refused flip", "setboard 4k3/8/8/8/8/8/4R3/4K3 b - -\nflip\ngo\n", nullptr},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run("sd 3\n" + c.input);
    EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.out;
    const bool moved = run.out.find("time used:") != std::string::npos ||
                       run.out.find("\nmove ") != std::string::npos;
    EXPECT_TRUE(moved) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out.find("is bad"), std::string::npos) << c.name << "\n" << run.out;
    if (c.not_played) {
      EXPECT_EQ(run.out.find(c.not_played), std::string::npos) << c.name;
    }
  }
}

// A refused position changes nothing of the game: the moves stay recorded and
// the game does not restart.
TEST_F(ProgramTest, RefusedPositionKeepsTheGame) {
  const ProgramRun run = Run("xboard\nforce\ne4\ne5\nsetboard garbage\nsavegame\n"
                             "setboard 4k3/8/8/8/8/8/4R3/4K3 b - -\nflip\nsavepos\n");
  EXPECT_NE(run.out.find("bad character 'g' on the board\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n1. e4 e5 *\n"), std::string::npos) << run.out;
  EXPECT_EQ(Count(run.out, "ERROR side not on move is in check!\n"), 1) << run.out;
  EXPECT_NE(run.out.find("setboard 4k3/8/8/8/8/8/4R3/4K3 b \n"), std::string::npos) << run.out;
}

// "force" or "new" arriving while the program searches its own move: the
// search ends and nothing is played, so the interface and the program agree
// on the board.
TEST_F(ProgramTest, SearchStoppedByForceOrNewPlaysNothing) {
  const ProgramRun forced = Run("xboard\nst 30\ngo\nforce\ne2e4\nsavegame\n");
  EXPECT_EQ(forced.out.find("\nmove "), std::string::npos) << forced.out;
  EXPECT_NE(forced.out.find("\n1. e4 *\n"), std::string::npos) << forced.out;
  EXPECT_EQ(forced.exit_code, 0);
  const ProgramRun renewed = Run("xboard\nst 30\ngo\nnew\nforce\nd2d4\nsavegame\n");
  EXPECT_EQ(renewed.out.find("\nmove "), std::string::npos) << renewed.out;
  EXPECT_NE(renewed.out.find("\n1. d4 *\n"), std::string::npos) << renewed.out;
  EXPECT_EQ(renewed.exit_code, 0);
}

// A continued game starts from the position its game began with, kept in
// start.NNN beside game.NNN; a game from the standard start has none.
TEST_F(ProgramTest, ContinuedGameStartsFromItsSetUpPosition) {
  struct Case {
    const char* setup;
    const char* moves;
    const char* saved;
  };
  const Case cases[] = {
      {"setboard 4k3/8/8/8/8/8/8/R3K3 w Q -", "e1d2\ne8e7\n",
       "[FEN \"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\"]\n[SetUp \"1\"]\n\n1. Kd2 Ke7 *\n"},
      {"setboard 4k3/8/8/8/8/8/8/R3K3 b Q -", "e8e7\ne1d2\n",
       "[FEN \"4k3/8/8/8/8/8/8/R3K3 b Q - 0 1\"]\n[SetUp \"1\"]\n\n1... Ke7 2. Kd2 *\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    Run(std::string("xboard\nforce\n") + c.setup + "\n" + c.moves + "quit\n");
    EXPECT_TRUE(fs::exists(dir_ / "start.001")) << c.setup;
    const ProgramRun run = Run("savegame\nsd 2\ngo\n", {"c"});
    EXPECT_NE(run.out.find(c.saved), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("illegal"), std::string::npos) << run.out;
    EXPECT_EQ(run.exit_code, 0) << run.out;
  }
  // A new game in the same run leaves no start position for its number,
  // nor does one that takes the number of a set-up game without moves.
  fs::remove_all(dir_);
  fs::create_directory(dir_);
  Run("xboard\nforce\nsetboard 4k3/8/8/8/8/8/8/R3K3 w Q -\na1a2\nnew\nforce\ne2e4\nquit\n");
  EXPECT_TRUE(fs::exists(dir_ / "start.001"));
  EXPECT_FALSE(fs::exists(dir_ / "start.002"));
  EXPECT_NE(Run("savegame\n", {"c"}).out.find("\n\n1. e4 *\n"), std::string::npos);
  fs::remove_all(dir_);
  fs::create_directory(dir_);
  Run("xboard\nforce\nsetboard 4k3/8/8/8/8/8/8/R3K3 w Q -\nnew\nforce\ne2e4\nquit\n");
  EXPECT_FALSE(fs::exists(dir_ / "start.001"));
  EXPECT_FALSE(fs::exists(dir_ / "game.002"));
  EXPECT_NE(Run("savegame\n", {"c"}).out.find("\n\n1. e4 *\n"), std::string::npos);
}

// A game file whose side in check "passes" would leave its king to be
// taken: the replay stops there, and the game plays on from the position
// before it.
TEST_F(ProgramTest, ContinuedGameStopsAtAPassOutOfCheck) {
  WriteFile(dir_ / "start.001", "4k3/8/8/3p4/4K3/8/8/8 w - -\n");
  WriteFile(dir_ / "game.001", "     pass\n     dxe4\n");
  WriteFile(dir_ / "log.001", "");
  const ProgramRun run = Run("savegame\nsd 2\ngo\n", {"c"});
  EXPECT_NE(run.out.find("ERROR!  move 1. pass is illegal, the game is read up to it"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("dxe4"), std::string::npos) << run.out;
  // White, still in check, answers with the king.
  EXPECT_NE(run.out.find("White(1): K"), std::string::npos) << run.out;
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

// Where the log and game files go, and what happens when they cannot be
// made: an empty directory is the current one; a game file that cannot be
// created is reported; with every number taken no earlier file is
// overwritten and the program runs without a log.
// A FIFO, a device or a directory where the program reads one of its files
// would block it or never end: each is refused with its reason.
TEST_F(ProgramTest, FilesThatNeverEndAreRefused) {
  struct Case {
    std::vector<std::string> fifos, files;
    std::vector<std::string> arguments;
    std::string input;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{"book.bin", "books.bin", "bookc.bin", "position.bin"},
       {},
       {},
       "",
       {"./book.bin is not a regular file, not read.\nbook is disabled\n",
        "./books.bin is not a regular file, not read.\n",
        "./bookc.bin is not a regular file, not read.\n",
        "./position.bin is not a regular file, not read.\n"
        "unable to open position learning file [./position.bin].\nlearning disabled.\n"}},
      {{"game.001"}, {"log.001"}, {"c"}, "",
       {"./game.001 is not a regular file, not read.\n", "sorry.  nothing to continue."}},
      {{"log.001"}, {"game.001"}, {"c"}, "",
       {"./log.001 is not a regular file, not read.\n", "sorry.  nothing to continue."}},
      {{"start.001"}, {"log.001", "game.001"}, {"c"}, "",
       {"./start.001 is not a regular file, not read.\n"}},
      // The log, put out of use, then a FIFO in its place.
      {{}, {}, {}, "log off\n!mkfifo log.001\nlog 5\n",
       {"./log.001 is not a regular file, not read.\n"}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.fifos) ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0);
    for (const std::string& name : c.files) WriteFile(dir_ / name, "");
    const ProgramRun run = Run(c.input + "quit\n", c.arguments);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    for (const std::string& message : c.messages)
      EXPECT_NE(run.out.find(message), std::string::npos) << message << "\n" << run.out;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(ProgramTest, LogAndGameFilesThatCannotBeMade) {
  for (const char* path : {"logpath=()", "logpath=)(", "logpath=8)(x"}) {
    const ProgramRun run = Run("e2e4\n", {path});
    EXPECT_TRUE(fs::exists(dir_ / "game.001")) << path << "\n" << run.out;
    fs::remove(dir_ / "log.001");
    fs::remove(dir_ / "game.001");
  }
  const ProgramRun missing = Run("perft 1\n", {}, {"TUVRAK_LOG_PATH=" + (dir_ / "none").string()});
  EXPECT_NE(missing.out.find("unable to create " + (dir_ / "none").string() +
                             "/game.001, the game's moves are not recorded.\n"),
            std::string::npos)
      << missing.out;
  for (int i = 1; i <= 299; i++) {
    char name[16];
    snprintf(name, sizeof(name), "log.%03d", i);
    WriteFile(dir_ / name, "earlier\n");
    snprintf(name, sizeof(name), "game.%03d", i);
    WriteFile(dir_ / name, "earlier\n");
  }
  const ProgramRun full = Run("xboard\nforce\ne2e4\nundo\ne2e4\nsavegame\n");
  EXPECT_NE(full.out.find("log.001 to log.299 all exist: running without a log.\n"), std::string::npos)
      << full.out;
  EXPECT_NE(full.out.find("\n1. e4 *\n"), std::string::npos) << full.out;
  EXPECT_EQ(ReadFile(dir_ / "log.299"), "earlier\n");
  EXPECT_EQ(ReadFile(dir_ / "game.299"), "earlier\n");
  EXPECT_FALSE(fs::exists(dir_ / "log.300"));
}

// Lines from a test file, and the files such a line opens, are data: they
// never reach the shell, nor do a chess server's lines.
TEST_F(ProgramTest, ShellEscapeNeverFromTestFilesOrAServer) {
  WriteFile(dir_ / "inner.txt", "!echo shell-ran-$((6*7))\nperft 1\n");
  WriteFile(dir_ / "suite.tst", "input inner.txt\n!echo shell-ran-$((5*7))\n");
  const ProgramRun tested = Run("test suite.tst\n");
  EXPECT_EQ(tested.out.find("shell-ran-42"), std::string::npos) << tested.out;
  EXPECT_EQ(tested.out.find("shell-ran-35"), std::string::npos) << tested.out;
  EXPECT_NE(tested.out.find("total moves=20"), std::string::npos) << tested.out;
  const ProgramRun server = Run("ics\n!echo shell-ran-$((6*7))\nperft 1\n");
  EXPECT_EQ(server.out.find("shell-ran-42"), std::string::npos) << server.out;
  // A file the console user chose still may.
  WriteFile(dir_ / "mine.txt", "!echo shell-ran-$((6*7))\n");
  EXPECT_NE(Run("input mine.txt\n").out.find("shell-ran-42"), std::string::npos);
}

// "exit" leaves an input file; at the console, or from a test file, it drops
// no line typed ahead.
TEST_F(ProgramTest, ExitKeepsLinesTypedAhead) {
  WriteFile(dir_ / "suite.tst", "exit\n");
  for (const char* input : {"exit\nperft 1\n", "test suite.tst\nperft 1\n"}) {
    const ProgramRun run = Run(input);
    EXPECT_NE(run.out.find("total moves=20"), std::string::npos) << input << "\n" << run.out;
  }
}

// A book built by one run is played from by the next, at the console and
// under an interface, and a stored position is still there in a third run.
TEST_F(ProgramTest, BookBuiltInOneRunIsPlayedInTheNext) {
  WriteFile(dir_ / "tiny.pgn",
            "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
            "[Site \"b\"]\n[Result \"0-1\"]\n\n1. e4 c5 0-1\n\n"
            "[Site \"c\"]\n[Result \"1/2-1/2\"]\n\n1. d4 d5 1/2-1/2\n");
  const ProgramRun build = Run("book create tiny.pgn 60\nquit\n");
  EXPECT_NE(build.out.find("book contains 6 unique positions.\n"), std::string::npos) << build.out;
  const ProgramRun console = Run("go\nquit\n");
  EXPECT_NE(console.out.find("               book moves {e4}\n"), std::string::npos) << console.out;
  EXPECT_NE(console.out.find("               book   0.0s     66%    e4 "), std::string::npos);
  EXPECT_EQ(console.out.find("unable to open book file [./book.bin]"), std::string::npos);
  const ProgramRun xboard = Run("xboard\nnew\ngo\nbk\nquit\n");
  EXPECT_NE(xboard.out.find("move e2e4\n"), std::string::npos) << xboard.out;
  const ProgramRun reply = Run("xboard\nnew\ne2e4\nquit\n");
  EXPECT_NE(reply.out.find("move c7c5\n"), std::string::npos) << reply.out;
  // The program plays both sides: e4 and c5 from the book (e5 never won for
  // Black), then two searches; at "quit" the game teaches the book.
  const ProgramRun game = Run("sd 2\ngo\ngo\ngo\ngo\nquit\n");
  EXPECT_NE(game.out.find("LearnBook() executed\n"), std::string::npos) << game.out;
  const std::string lrn = ReadFile(dir_ / "book.lrn");
  EXPECT_NE(lrn.find("[White \""), std::string::npos) << lrn;
  EXPECT_NE(lrn.find("\n e4 c5 {"), std::string::npos) << lrn;
  EXPECT_EQ(lrn.back(), '\n');
  const size_t learned = ReadFile(dir_ / "position.bin").size();
  Run("store 1.5\nquit\n");
  const std::string bin = ReadFile(dir_ / "position.bin");
  ASSERT_EQ(bin.size(), learned + 16);
  const size_t entries = (bin.size() - 8) / 16;
  EXPECT_EQ(static_cast<unsigned char>(bin[0]), entries);
  EXPECT_EQ(static_cast<unsigned char>(bin[4]), entries - 1);
}

}  // namespace

namespace {

// One game, played at the console and then under an interface from the same
// book: both teach the book the same lesson at "quit".
TEST_F(ProgramTest, LearningIsTheSameAtTheConsoleAndUnderAnInterface) {
  WriteFile(dir_ / "tiny.pgn",
            "[Site \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
            "[Site \"b\"]\n[Result \"0-1\"]\n\n1. e4 c5 0-1\n\n"
            "[Site \"c\"]\n[Result \"1/2-1/2\"]\n\n1. d4 d5 1/2-1/2\n");
  Run("book create tiny.pgn 60\nquit\n");
  const std::string built = ReadFile(dir_ / "book.bin");
  struct Side {
    const char* input;
    std::string lrn, book;
  } sides[] = {
      {"sd 2\ngo\nh6\nRh7\nRh8\nquit\n", "", ""},
      {"xboard\nnew\nsd 2\ngo\nh6\nRh7\nRh8\nquit\n", "", ""},
  };
  for (Side& s : sides) {
    WriteFile(dir_ / "book.bin", built);
    fs::remove(dir_ / "book.lrn");
    const ProgramRun run = Run(s.input);
    s.lrn = ReadFile(dir_ / "book.lrn");
    s.book = ReadFile(dir_ / "book.bin");
    // The line from the last book position on, with the value, depth and
    // rating difference.
    EXPECT_NE(s.lrn.find("\"]\n e4 h6 {"), std::string::npos) << s.input << s.lrn << run.out;
    EXPECT_NE(s.book, built) << s.input;
  }
  EXPECT_EQ(sides[0].lrn, sides[1].lrn);
  EXPECT_EQ(sides[0].book, sides[1].book);
}

}  // namespace
