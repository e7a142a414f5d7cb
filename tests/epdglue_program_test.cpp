// The epd commands in the built program: start-up, rc file and command line,
// a command during a search, help pages in a script, the enumeration of the
// published perft positions, PGN read by pgn-extract, the toolkit's SAN
// against pgn-extract's, and whole games with a
// scripted referee over the two link files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "platform/epdkit/epdkit.h"
#include "tests/program_runner.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The program with its standard input a pipe fed on demand (a referee run
// needs input after the link ends) and its output collected in a file.
class Program {
 public:
  // Starts the program in dir with the read end of a new pipe as its standard input. Both output
  // streams go to stdout.txt, which Finish reads back once the program has ended.
  Program(const fs::path& dir, const std::vector<std::string>& arguments = {},
          const std::vector<std::string>& environment = {})
      : dir_(dir) {
    // A program that has already exited leaves a pipe without a reader. With the signal's default
    // action a later Send would kill the whole test run, while ignored it makes write fail and
    // Send report it.
    signal(SIGPIPE, SIG_IGN);
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    ChildCommand command = MakeChildCommand(TUVRAK_PROGRAM, arguments, environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // The child must not keep the write end of its own input, or it would never see end of file
    // after Finish closes the parent's copy.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string out = (dir / "stdout.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Error output joins the descriptor opened just before, so both streams share one file offset
    // and neither overwrites the other. Spawn actions run in the order they were added, so this
    // one has to follow the open.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Plain names in commands, such as in.epd, and the files the program makes itself land in the
    // test's directory. The change comes after the open above, so a relative dir would still name
    // the right stdout.txt.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    EXPECT_EQ(posix_spawn(&pid_, command.argv[0], &actions, nullptr, command.argv.data(),
                          command.envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent lets go of the read end, the child holds the one that counts, and its exit
    // makes a later write fail instead of filling a pipe that has no reader.
    close(in[0]);
    input_ = in[1];
  }
  // Serves tests that leave early on a failed assertion. After a Finish pid_ is -1 and nothing is
  // left to do, otherwise the kill comes first so that Finish reaps the process without a long
  // wait.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }
  void Send(const std::string& text) {
    EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Ends the input, waits for the exit (a program that hangs is killed
  // after two minutes) and returns the output.
  std::string Finish() {
    // Closing the pipe gives the program end of file, and the -1 that follows keeps a second call
    // from closing a descriptor number that may since belong to something else.
    if (input_ >= 0) close(input_);
    input_ = -1;
    int status = 0;
    if (pid_ > 0) {
      // Polls ten times a second, so 1200 rounds make the two minutes. The equality test reports
      // and kills once, and the loop then goes on until waitpid has collected the killed process.
      for (int tenths = 0; waitpid(pid_, &status, WNOHANG) == 0; tenths++) {
        if (tenths == 1200) {
          ADD_FAILURE() << "the program did not end";
          kill(pid_, SIGKILL);
        }
        usleep(100000);
      }
    }
    // A program ended by a signal has no exit status and is given as -1, so a test that expects 0
    // fails after a crash too.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return ReadFileText(dir_ / "stdout.txt");
  }
  // Holds until Finish sets it to -1. Tests that need the names of the link's files therefore copy
  // it beforehand.
  pid_t pid() const { return pid_; }
  int exit_code() const { return exit_code_; }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int exit_code_ = -1;
};

// Gives each test a scratch directory of its own, so files with fixed names such as in.epd,
// game.001 or stdout.txt from one test are not seen by another.
class EPDProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeScratchDirectory("tuvrak_epd_program_"); }
  void TearDown() override { fs::remove_all(dir_); }
  // For scripts whose whole input is known beforehand. Tests that must time their input, or talk
  // over a link meanwhile, use Program instead.
  std::string Run(const std::string& input, const std::vector<std::string>& arguments = {},
                  const std::vector<std::string>& environment = {}) {
    return RunProgram(dir_, input, arguments, environment).out;
  }
  fs::path dir_;
};

TEST_F(EPDProgramTest, StartUpRcFileAndCommandLine) {
  // The file sets a tag and shows the position, so the checks below can tell rc commands from
  // those on standard input. Underscores in the tag's value come out as spaces: From_The_Rc is
  // shown as From The Rc.
  std::ofstream(dir_ / "tuvrak.rc") << "epdstpv Event From_The_Rc\nepdshow\n";
  const std::string out =
      Run("epddtpv Event\nEPDSHOW\nquit\n", {"epdshow"}, {"TUVRAK_RC_PATH=" + dir_.string()});
  // Command names are matched by case: EPDSHOW is no command and falls through to the move reader,
  // which refuses it.
  EXPECT_NE(out.find("Illegal move: EPDSHOW\n"), std::string::npos) << out;
  // Position 0 is required, not just presence: the toolkit's banner is the first thing the program
  // prints.
  EXPECT_EQ(out.find("EPD Kit revision date: 1996.04.21\n"), 0u) << out;
  EXPECT_NE(out.find("ERROR \"epdshow\" is unknown command-line option\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Event \"From The Rc\"]\n"), std::string::npos) << out;
}

TEST_F(EPDProgramTest, ACommandDuringASearchWaitsAndTheSearchGoesOn) {
  Program p(dir_);
  p.Send("xboard\nst 1\ngo\nepdshow\n");
  // The search is set to one second, so after two its move is out and the quit does not cut it
  // short.
  sleep(2);
  p.Send("quit\n");
  const std::string out = p.Finish();
  const size_t refused = out.find("command not legal now.\n");
  ASSERT_NE(refused, std::string::npos) << out;
  // The search for the move starts at the refusal, so a move printed before it would not count.
  // This shows that the refused command did not end the search.
  EXPECT_NE(out.find("move ", refused), std::string::npos) << out;
  // White is to move until the search ends, so a position line with White to move would mean that
  // epdshow had run in the middle of it.
  EXPECT_EQ(out.find("w KQkq -\n"), std::string::npos) << out;
}

TEST_F(EPDProgramTest, TheAnalysisOfAFileIsASearchThatCommandsWaitFor) {
  std::ofstream(dir_ / "in.epd") << "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - bm d5; id \"BK.02\";\n";
  Program p(dir_);
  p.Send("xboard\nst 1\nepdpfga in.epd out.epd\nepdshow\n");
  // Leaves the one-second analysis of the single record time to finish and write out.epd before
  // quit arrives.
  sleep(3);
  p.Send("quit\n");
  const std::string out = p.Finish();
  EXPECT_NE(out.find("PFGA: EPD record: 1   ID: BK.02\n"), std::string::npos) << out;
  EXPECT_NE(out.find("command not legal now.\n"), std::string::npos) << out;
  const std::string result = ReadFileText(dir_ / "out.epd");
  // The output record carries the search's depth and line although a command came in while it was
  // running.
  EXPECT_NE(result.find(" acd "), std::string::npos) << result;
  EXPECT_NE(result.find(" pv "), std::string::npos) << result;
}

TEST_F(EPDProgramTest, HelpInAScriptSwallowsNoLine) {
  const std::string out = Run("epdhelp\nepdshow\nepdnoop\nepdshow\nquit\n");
  EXPECT_NE(out.find("epdtest: EPD glue developer testing\n"), std::string::npos);
  size_t shows = 0;
  // Each hit moves the start on by one, so the same text is not found twice. Two are wanted: a
  // help page that waited for a key in a script would swallow the epdshow after it and leave one.
  for (size_t at = 0; (at = out.find("RNBQKBNR w KQkq -\n", at)) != std::string::npos; at++) shows++;
  EXPECT_EQ(shows, 2u) << out;
  EXPECT_NE(out.find("execution complete."), std::string::npos);
}

// The published perft positions as EPD records, and their counts at depth.
std::string PerftRecords(int depth, uint64_t limit, std::vector<uint64_t>* counts) {
  std::string text;
  for (const PerftCase& c : ReadPerftSuite(TestDataPath("perft.epd"))) {
    // Index 0 holds depth 1, so depth 4 reads counts[3]. The size is tested first because a case
    // may list fewer depths, a zero count is skipped, and a count equal to the limit is still
    // taken.
    if (static_cast<int>(c.counts.size()) < depth || c.counts[depth - 1] == 0 || c.counts[depth - 1] > limit)
      continue;
    // An EPD record has the first four fields of a FEN and no move counters, so just these are
    // read and whatever follows them is dropped.
    std::istringstream f(c.fen);
    std::string b, s, k, e;
    f >> b >> s >> k >> e;
    text += b + " " + s + " " + k + " " + e + " id \"" + c.name + "\";\n";
    // Pushed in the order of the text lines, because ExpectEnumeration compares the nth output
    // record with the nth count.
    counts->push_back(c.counts[depth - 1]);
  }
  return text;
}

// Checks out.epd line by line against the counts and the printed total against their sum. It
// returns void because ASSERT_LT leaves the function by a plain return.
void ExpectEnumeration(const fs::path& dir, const std::string& out, int depth,
                       const std::vector<uint64_t>& counts) {
  std::ifstream in(dir / "out.epd");
  uint64_t total = 0;
  size_t n = 0;
  for (std::string line; std::getline(in, line); n++) {
    // Stops at a surplus record before counts[n] would be read past its end. Too few records are
    // caught after the loop.
    ASSERT_LT(n, counts.size());
    // For a count of 197281 at depth 4 this looks for " acd 4; acn 197281;". The closing semicolon
    // keeps a longer number with the same first digits from matching.
    const std::string acn = " acd " + std::to_string(depth) + "; acn " + std::to_string(counts[n]) + ";";
    EXPECT_NE(line.find(acn), std::string::npos) << line;
    total += counts[n];
  }
  EXPECT_EQ(n, counts.size());
  EXPECT_NE(out.find("Enumeration to depth " + std::to_string(depth) + " totals " + std::to_string(total) + "\n"),
            std::string::npos)
      << out;
}

TEST_F(EPDProgramTest, EnumerationOfThePublishedPerftPositions) {
  std::vector<uint64_t> counts;
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before the program opens it.
  std::ofstream(dir_ / "in.epd") << PerftRecords(4, 400000, &counts);
  // Without a lower bound, a suite that yielded few or no records would pass with next to nothing
  // compared.
  ASSERT_GT(counts.size(), 60u);
  ExpectEnumeration(dir_, Run("epdenum 4 in.epd out.epd\nquit\n"), 4, counts);
}

TEST_F(EPDProgramTest, SlowEnumerationOfEveryPublishedPerftPosition) {
  std::vector<uint64_t> counts;
  // The largest limit lets through each case that has a count at depth 4, which is what makes this
  // run slow.
  std::ofstream(dir_ / "in.epd") << PerftRecords(4, UINT64_MAX, &counts);
  ASSERT_GT(counts.size(), 130u);
  ExpectEnumeration(dir_, Run("epdenum 4 in.epd out.epd\nquit\n"), 4, counts);
}

// Goes on one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The game file holds the moves the game's PGN is made of and the log what
// the program writes: no epd command writes onto either, or reads them.
TEST_F(EPDProgramTest, TheProgramsOwnFilesAreNeitherWrittenNorRead) {
  std::ofstream(dir_ / "in.epd") << "4k3/8/8/8/8/8/4P3/4K3 w - - id \"a\";\n";
  // A move is played first so that the game file has something to lose. The position in in.epd
  // begins with 4k3, a text the checks below can look for in that file.
  std::string input = "sd 1\ne4\n";
  const char* const writers[] = {"epdbfix in.epd", "epdpfdn in.epd", "epdpfdr in.epd", "epdpfop id in.epd",
                                 "epdenum 1 in.epd", "epdpfga in.epd", "epdspgn", "epdapgn"};
  // Eight writers for each of the two files, hence the two counts of 8 below. The two readers that
  // follow give one "not read" message per file.
  for (const char* own : {"game.001", "log.001"})
    for (const char* command : writers) input += std::string(command) + " " + own + "\n";
  input += "epdpfdn game.001 o.epd\nepdscor log.001\nepddpgn\nquit\n";
  const std::string out = Run(input);
  EXPECT_EQ(Count(out, "game.001 is this program's own log or game file, nothing written.\n"), 8) << out;
  EXPECT_EQ(Count(out, "log.001 is this program's own log or game file, nothing written.\n"), 8) << out;
  EXPECT_EQ(Count(out, "game.001 is this program's own log or game file, not read.\n"), 1) << out;
  EXPECT_EQ(Count(out, "log.001 is this program's own log or game file, not read.\n"), 1) << out;
  // The game can still be printed with its first move after all the refused writes.
  EXPECT_NE(out.find("\n1. e4 "), std::string::npos) << out;
  EXPECT_EQ(ReadFileText(dir_ / "game.001").find("4k3"), std::string::npos);
  const std::string log = ReadFileText(dir_ / "log.001");
  // Had a command truncated the log while the program held it open, the next write at the old
  // offset would have left a gap of null bytes in front.
  EXPECT_EQ(log.find('\0'), std::string::npos);
  EXPECT_EQ(log.find("[Event"), std::string::npos);
  // A refused input must not leave an empty output file behind either.
  EXPECT_FALSE(fs::exists(dir_ / "o.epd"));
}

// The readers go through the program's one opener: a FIFO, a device, a
// directory or the program's own log is refused at once.
TEST_F(EPDProgramTest, ReadersRefuseWhatIsNoRegularFile) {
  // Opening a FIFO that has no writer for reading normally blocks, so a reader that does not look
  // at the file type first would hang here.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "sub");
  const char* const readers[] = {"epdbfix %s o.epd", "epdenum 1 %s o.epd", "epdlrec %s 1",
                                 "epdpfdn %s o.epd", "epdpfdr %s o.epd",   "epdpfga %s o.epd",
                                 "epdpflc %s",       "epdpfop id %s o.epd", "epdscor %s"};
  const std::pair<const char*, const char*> inputs[] = {
      {"fifo", "fifo is not a regular file, not read.\n"},
      {"/dev/zero", "/dev/zero is not a regular file, not read.\n"},
      {"sub", "sub is a directory, not read.\n"},
      {"log.001", "log.001 is this program's own log or game file, not read.\n"},
  };
  std::string input;
  // Four inputs with nine readers make 36 commands. Each message is expected nine times, and the
  // fault line that ends a failed command 36 times.
  for (const auto& [name, message] : inputs)
    for (const char* reader : readers) {
      // The longest line, "epdpfop id /dev/zero o.epd", has 26 characters, so nothing is cut.
      char line[128];
      snprintf(line, sizeof line, reader, name);
      input += std::string(line) + "\n";
    }
  const std::string out = Run(input + "epdshow\nquit\n");
  for (const auto& [name, message] : inputs) EXPECT_EQ(Count(out, message), 9) << name << out;
  EXPECT_EQ(Count(out, "EG fault: a problem occurred during "), 36);
  EXPECT_NE(out.find("RNBQKBNR w KQkq -\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "o.epd"));
}

// pgn-extract's reading of a PGN file as coordinate moves, and its errors.
std::string ExtractMoves(const fs::path& file, std::string* errors) {
  // Both results are put beside the PGN file under its own name with an ending added, so reading
  // several files in one test mixes nothing up.
  const fs::path out = file.string() + ".moves", log = file.string() + ".log";
  // Debian installs it in /usr/games.
  const std::string command = "PATH=$PATH:/usr/games pgn-extract -s -Wuci --notags -o " + out.string() + " -l " + log.string() +
                              " " + file.string();
  // A missing tool or a failed run gives a nonzero status. Without this check two empty results
  // could compare equal.
  EXPECT_EQ(system(command.c_str()), 0) << command;
  *errors = ReadFileText(log);
  return ReadFileText(out);
}

TEST_F(EPDProgramTest, PGNIsReadByPgnExtractAndIsTheSavedGame) {
  ASSERT_EQ(system("PATH=$PATH:/usr/games command -v pgn-extract >/dev/null 2>&1"), 0) << "pgn-extract is needed";
  // start holds the lines that set up the position, empty for the standard start, and moves the
  // ones played from there.
  struct Case {
    const char* start;
    const char* moves;
  } cases[] = {
      {"", "e4\ne5\nNf3\nNc6\nBb5\na6\nBxc6\ndxc6\nO-O\nf6\nd4\nexd4\nNxd4\nc5\nNe2\nQxd1\nRxd1\n"},
      {"setboard r3k2r/8/8/8/8/8/8/R3K2R b KQkq -\n", "O-O-O\nO-O\nRd2\nRxa8+\nKb7\n"},
      // A loaded record is a new game's start, not a move of the game before.
      {"e4\nepdlrec start.epd 1\n", "Kd7\ne4\nKe6\n"},
  };
  // Black is to move and fmvn gives move number 30, so the PGN has to begin neither with White nor
  // at move 1.
  std::ofstream(dir_ / "start.epd") << "4k3/8/8/8/8/8/4P3/4K3 b - - fmvn 30;\n";
  for (const Case& c : cases) {
    // The directory is shared by the three cases and epdapgn appends, so a twice.pgn left over
    // from one case would add its games to the next.
    for (const char* name : {"glue.pgn", "twice.pgn", "saved.pgn"}) fs::remove(dir_ / name);
    // With force the program makes no moves of its own and the game is just the listed moves. The
    // game is written once by epdspgn, appended twice by epdapgn and saved by the program's
    // savegame.
    const std::string input = std::string("xboard\nforce\n") + c.start + c.moves +
                              "epdstpv White Some_Player\nepdspgn glue.pgn\nepdapgn twice.pgn\n"
                              "epdapgn twice.pgn\nsavegame saved.pgn\nquit\n";
    const std::string out = Run(input);
    std::string errors;
    const std::string glue = ExtractMoves(dir_ / "glue.pgn", &errors);
    EXPECT_EQ(errors, "") << ReadFileText(dir_ / "glue.pgn");
    const std::string saved = ExtractMoves(dir_ / "saved.pgn", &errors);
    EXPECT_FALSE(glue.empty()) << out;
    // The toolkit's file and the program's own are written by different commands, and an outside
    // reader must find the same moves in both.
    EXPECT_EQ(glue, saved) << ReadFileText(dir_ / "glue.pgn") << ReadFileText(dir_ / "saved.pgn");
    const std::string twice = ExtractMoves(dir_ / "twice.pgn", &errors);
    EXPECT_EQ(errors, "");
    // Appending the same game twice must read as two whole games, which also shows that the second
    // did not run into the end of the first.
    EXPECT_EQ(twice, glue + glue);
    EXPECT_NE(ReadFileText(dir_ / "glue.pgn").find("[White \"Some Player\"]"), std::string::npos);
  }
}

// The toolkit's SAN is the SAN pgn-extract writes for the same moves given
// in coordinates: random games (promotions, checks, mates, disambiguation)
// and set-up positions with three men of a kind on one square's lines. Its
// PGN of those games reads back in pgn-extract as the same moves.
TEST_F(EPDProgramTest, ToolkitSANAndPGNAreThoseOfPgnExtract) {
  ASSERT_EQ(system("PATH=$PATH:/usr/games command -v pgn-extract >/dev/null 2>&1"), 0) << "pgn-extract is needed";
  struct Game {
    std::string fen;
    std::vector<std::string> coordinates;
  };
  // Queens on d5, f5 and d3 all reach e4. The one on d5 shares its file with d3 and its rank with
  // f5, so it needs both: Qd5e4. The file is enough for Qfe4 and the rank for Q3e4.
  std::vector<Game> games = {
      {"4k3/8/8/3Q1Q2/8/3Q4/8/4K3 w - - 0 1", {"d5e4"}},
      {"4k3/8/8/3Q1Q2/8/3Q4/8/4K3 w - - 0 1", {"f5e4"}},
      {"4k3/8/8/3Q1Q2/8/3Q4/8/4K3 w - - 0 1", {"d3e4"}},
      {"k7/8/8/8/8/1N3N2/8/1N3N1K w - - 0 1", {"f3d2", "a8b8", "d2f3", "b8a8", "b1d2"}},
      {"r3k2r/1P6/8/8/8/8/6p1/R3K2R w KQkq - 0 1", {"e1c1", "g2h1q", "c1b2", "e8g8", "b7a8n"}},
      {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", {"e8d7", "e2e4", "d7e6"}},
  };
  // A fixed seed, with the remainder taken instead of a library distribution, gives the same
  // numbers on each platform, so a failing game comes back on the next run as long as the order of
  // the legal moves stays.
  std::mt19937 random(14);
  for (int g = 0; g < 100; g++) {
    Game game{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {}};
    EPDPosition p;
    EPDSetInitialPosition(&p);
    // A game ends at mate or stalemate or after 300 plies. The legal moves leave out draws by
    // repetition or by lack of material, so the limit is needed.
    for (int ply = 0; ply < 300; ply++) {
      const std::vector<EPDMove> legal = EPDLegalMoves(p, 0);
      if (legal.empty()) break;
      const EPDMove m = legal[random() % legal.size()];
      // Squares count from a1 = 0 along the ranks: square 12 gives 12 % 8 = 4, the letter e, and
      // 12 / 8 = 1, the digit 2, so e2.
      std::string text = {static_cast<char>('a' + m.from % 8), static_cast<char>('1' + m.from / 8),
                          static_cast<char>('a' + m.to % 8), static_cast<char>('1' + m.to / 8)};
      // Values from 4 up are promotions in the order knight, bishop, rook, queen: 7 picks index 3,
      // the q, and e7e8 becomes e7e8q.
      if (m.special >= 4) text += "nbrq"[m.special - 4];
      game.coordinates.push_back(text);
      EPDApplyMove(&p, m);
    }
    games.push_back(game);
  }
  std::string pgn, expected, kit_pgn;
  for (const Game& game : games) {
    EPDGame* kit_game = EPDCreateGame();
    pgn += "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n"
           "[Black \"?\"]\n[Result \"*\"]\n[SetUp \"1\"]\n[FEN \"" + game.fen + "\"]\n\n";
    // Cuts the FEN at the last space but one: "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1" loses its two
    // counters and ends in "b - -", the four fields EPDDecode is given.
    EPDRecord* r = EPDDecode(game.fen.substr(0, game.fen.rfind(' ', game.fen.rfind(' ') - 1)).c_str());
    ASSERT_NE(r, nullptr) << game.fen;
    EPDPosition p = r->position;
    EPDReleaseRecord(r);
    EPDSetGameStart(kit_game, p);
    for (const std::string& text : game.coordinates) {
      pgn += text + " ";
      // The list is made from the position before the move, because SAN depends on which other men
      // could go to the same square. It must be taken before EPDApplyMove changes p.
      const std::vector<EPDMove> legal = EPDLegalMoves(p, 1);
      EPDMove m;
      ASSERT_EQ(EPDDecodeIn(legal, text.c_str(), &m), 1) << game.fen << " " << text;
      expected += EPDSANIn(legal, m) + " ";
      EPDAppendGameMove(kit_game, m);
      EPDApplyMove(&p, m);
    }
    pgn += "*\n\n";
    expected += "\n";
    kit_pgn += EPDGamePGN(kit_game);
    EPDReleaseGame(kit_game);
  }
  std::ofstream(dir_ / "coordinates.pgn") << pgn;
  std::ofstream(dir_ / "kit.pgn") << kit_pgn;
  // The wide -w limit keeps the moves of a game on one output line, so the line-by-line reading
  // below does not depend on where pgn-extract would wrap.
  for (const char* name : {"coordinates", "kit"}) {
    const std::string command = "cd " + dir_.string() +
                                " && PATH=$PATH:/usr/games pgn-extract -s --notags -w 100000 -l " + name +
                                ".log -o " + name + ".san " + name + ".pgn";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }
  // The toolkit's own PGN of the games reads as the same moves, in export
  // lines of at most 79 characters.
  EXPECT_EQ(ReadFileText(dir_ / "kit.san"), ReadFileText(dir_ / "coordinates.san"));
  std::istringstream kit_lines(kit_pgn);
  for (std::string line; std::getline(kit_lines, line);) EXPECT_LE(line.size(), 79u) << line;
  // Their SAN without move numbers and results, a game a line.
  std::istringstream in(ReadFileText(dir_ / "coordinates.san"));
  std::string theirs, word;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '[') continue;
    std::istringstream words(line);
    while (words >> word) {
      // The result ends a game. The line break put here matches the one added to expected after
      // each game, so a move that slips into the next game shows up.
      if (word == "*") {
        theirs += "\n";
        continue;
      }
      // A move number may stand alone or be joined to the move: "1.e4" leaves "e4", while "1." and
      // "1..." leave nothing and are dropped.
      const size_t dot = word.find_last_of('.');
      if (dot != std::string::npos) word.erase(0, dot + 1);
      if (!word.empty()) theirs += word + " ";
    }
  }
  EXPECT_EQ(theirs, expected);
  EXPECT_NE(expected.find("Qd5e4# \nQfe4+ \nQ3e4# \n"), std::string::npos);
  // The knight on f3 shares its rank with b3 and its file with f1, and both of those also reach
  // d2, so file and rank are both needed.
  EXPECT_NE(expected.find("Nf3d2 "), std::string::npos);
  // The fifth game in order: castling on both sides, a capture that promotes to a queen and one
  // that promotes to a knight.
  EXPECT_NE(expected.find("O-O-O gxh1=Q Kb2 O-O bxa8=N "), std::string::npos);
}

// ---------------------------------------------------------------------------
// The scripted referee: its own board in the kit, one line per record.

class Referee {
 public:
  // Makes the two FIFOs, .pc0 for lines from the program and .pc1 for lines to it. They have to
  // exist before epdcomm is sent, so tests build the referee first.
  Referee(const fs::path& base) {
    mkfifo((base.string() + ".pc0").c_str(), 0600);
    mkfifo((base.string() + ".pc1").c_str(), 0600);
    base_ = base;
  }
  // Has the program link to this referee after the commands before, and
  // returns its sign-on.
  std::string Start(Program& program, const std::string& before) {
    // The name goes without its directory because the program runs in the same one.
    program.Send(before + "epdcomm " + base_.filename().string() + "\n");
    // Opening a FIFO blocks until the other end is open, so this waits until the program has
    // worked through the commands in front of epdcomm.
    Connect();
    return Receive();
  }
  // Opens the pair once the program has (it holds both ends of each).
  void Connect() {
    from_program_ = fopen((base_.string() + ".pc0").c_str(), "r");
    to_program_ = fopen((base_.string() + ".pc1").c_str(), "w");
    ASSERT_NE(from_program_, nullptr);
    ASSERT_NE(to_program_, nullptr);
  }
  // Closing the streams is also how a test plays a referee that goes away without a word.
  ~Referee() {
    if (from_program_) fclose(from_program_);
    if (to_program_) fclose(to_program_);
  }
  void Send(const std::string& line) {
    fprintf(to_program_, "%s\n", line.c_str());
    // A stream on a FIFO is buffered in blocks. Without the flush the request would stay here
    // while both sides wait for each other.
    fflush(to_program_);
  }
  // Waits for a whole line and returns it without its newline. An empty string means that the
  // program closed the link, so the caller's comparison fails instead of hanging.
  std::string Receive() {
    char line[kEPDLineSize + 2];
    if (!fgets(line, sizeof(line), from_program_)) return "";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  fs::path base_;
  FILE* from_program_ = nullptr;
  FILE* to_program_ = nullptr;
};

const char* const kStartFields = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Builds the link's file names from the low 16 bits of the process id, taken as a signed number:
// 1234 gives h01234.pml, 70000 gives h04464.pml and 40000 gives h-25536.pml.
std::string LinkName(const char* format, pid_t pid) {
  char name[32];
  snprintf(name, sizeof(name), format, static_cast<short>(pid & 0xFFFF));
  return name;
}

// The reply's supplied move, checked legal in the referee's position.
EPDMove ReplyMove(const std::string& reply, const EPDPosition& position) {
  // A reply that is no record gives a zeroed move along with the failure, so a caller that goes on
  // to play the move must look at HasFailure first.
  EPDRecord* r = EPDDecode(reply.c_str());
  EXPECT_NE(r, nullptr) << reply;
  EPDMove m{};
  if (!r) return m;
  EXPECT_STREQ(EPDFirstOperand(r, "refreq"), "reply") << reply;
  const char* sm = EPDFirstOperand(r, "sm");
  EXPECT_NE(sm, nullptr) << reply;
  // The empty string stands in for a missing operand, so a reply without sm is reported as a
  // failure and not read through a null pointer.
  EXPECT_EQ(EPDDecodeIn(EPDLegalMoves(position, 1), sm ? sm : "", &m), 1) << reply;
  EPDReleaseRecord(r);
  return m;
}

// A record without operations encodes to the bare four fields. The referee puts its request behind
// them, and they are also the text that epdshow prints for the position.
std::string Fields(const EPDPosition& p) {
  EPDRecord r{p, {}};
  return EPDEncode(&r);
}

TEST_F(EPDProgramTest, ARefereePlaysAWholeGameOverTheTwoFiles) {
  const fs::path base = dir_ / "link";
  Referee referee(base);
  Program program(dir_);
  const pid_t pid = program.pid();
  EXPECT_EQ(referee.Start(program, "sd 2\n"), std::string(kStartFields) + " refreq sign_on;");
  referee.Send(std::string(kStartFields) + " refcom reset;");
  referee.Send(std::string(kStartFields) + " refcom inform; White \"Tuvrak\"; Black \"Referee\";");
  // The program plays White; the referee answers with its first legal move,
  // which loses soon.
  EPDPosition board;
  EPDSetInitialPosition(&board);
  std::string supplied;
  std::vector<std::string> sans;
  int result = kResultNone;
  // One round is the program's move and the referee's answer, hence the step of two. A game that
  // does not end stops after 150 rounds with no result and fails the check below.
  for (int ply = 0; ply < 300; ply += 2) {
    // supplied is the referee's answer of the round before, which is already played on board. It
    // is empty in the first round, where the program opens as White.
    referee.Send(Fields(board) + " refcom respond;" + supplied);
    const std::string reply = referee.Receive();
    const EPDMove m = ReplyMove(reply, board);
    // After a bad reply m is no real move, and playing it would spoil the board and bury the first
    // failure under others.
    if (HasFailure()) break;
    // The text has to be made before the move is played, since it is worked out from the moves of
    // the position it is played in.
    sans.push_back(EPDSANIn(EPDLegalMoves(board, 1), m));
    EPDApplyMove(&board, m);
    std::vector<EPDMove> answers = EPDLegalMoves(board, 1);
    if (answers.empty()) {
      // No legal answer means mate if the referee's king is attacked, otherwise stalemate.
      result = EPDInCheck(board) ? kResultWhite : kResultDraw;
      break;
    }
    supplied = " sm " + EPDSANIn(answers, answers[0]) + ";";
    sans.push_back(EPDSANIn(answers, answers[0]));
    EPDApplyMove(&board, answers[0]);
    if (EPDLegalMoves(board, 0).empty()) {
      // The program has no move: the referee's last move is told with "execute".
      referee.Send(Fields(board) + " refcom execute;" + supplied);
      result = EPDInCheck(board) ? kResultBlack : kResultDraw;
      break;
    }
  }
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(result, kResultWhite) << "the program did not win against first legal moves";
  EXPECT_GT(sans.size(), 8u);
  referee.Send(Fields(board) + " refcom inform; Result \"" + epd_result_texts[result] + "\";");
  referee.Send(Fields(board) + " refcom conclude;");
  referee.Send(Fields(board) + " refcom disconnect;");
  // These lines go to standard input, which the program reads again once the link is over. The
  // position shown is then compared with the referee's board.
  program.Send("epdshow\nquit\n");
  const std::string out = program.Finish();
  EXPECT_EQ(program.exit_code(), 0);
  EXPECT_NE(out.find("Duplex slave mode begin\n"), std::string::npos);
  EXPECT_NE(out.find("Duplex slave mode end\n"), std::string::npos);
  // The engine ends where the referee's board is.
  EXPECT_NE(out.find(Fields(board) + "\n"), std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  // The h file belongs to the running link and is gone after it. The concluded game stays in the c
  // file.
  EXPECT_FALSE(fs::exists(dir_ / LinkName("h%05hd.pml", pid)));
  const std::string pgn = ReadFileText(dir_ / LinkName("c%05hd.pgn", pid));
  EXPECT_NE(pgn.find("[White \"Tuvrak\"]\n[Black \"Referee\"]\n[Result \"1-0\"]\n"), std::string::npos) << pgn;
  std::string moves;
  for (size_t i = 0; i < sans.size(); i++) {
    // Even indexes are White's moves and get the number: i = 4 starts "3. ".
    if (i % 2 == 0) moves += std::to_string(i / 2 + 1) + ". ";
    moves += sans[i] + " ";
  }
  moves += "1-0";
  // The moves begin after the blank line that ends the tags. Turning line breaks into spaces makes
  // the comparison independent of where the lines were wrapped.
  std::string flat = pgn.substr(pgn.find("\n\n") + 2);
  for (char& c : flat)
    if (c == '\n') c = ' ';
  EXPECT_EQ(flat.substr(0, moves.size()), moves);
}

TEST_F(EPDProgramTest, RefereeFaultsEndTheLinkWithNothingChanged) {
  // The requests are sent behind the start position's fields, and message is the text that must
  // then appear in the program's output.
  struct Case {
    std::vector<std::string> requests;
    const char* message;
  } cases[] = {
      {{"refcom reset;", "refcom execute; sm e5;"}, "EPDCommHandler: supplied move e5 is not legal here\n"},
      {{"refcom reset;", "refcom execute;"}, "EPDCommHandler: no supplied move\n"},
      {{"refcom reset;", "refcom execute; sm;"}, "EPDCommHandler: no supplied move\n"},
      {{"refcom reset;", "refcom execute; sm e2e4e5e6e7;"}, "is not legal here\n"},
      {{"refcom reset;", "refcom shout;"}, "EPD link: unknown referee command\n"},
      {{"refcom reset;", "id \"x\";"}, "EPD link: unknown referee command\n"},
      {{"refcom reset;", "refcom fault;"}, "EPDCommHandler: refcom fault\n"},
      {{"refcom reset;"}, "EPD link: not an EPD record"},
      {{"refcom reset;"}, "EPD link: line longer than 4095 characters\n"},
  };
  int run = 0;
  for (const Case& c : cases) {
    // A name for each run, because the FIFOs of the earlier runs stay in the directory until the
    // test ends.
    const fs::path base = dir_ / ("fault" + std::to_string(run));
    Referee referee(base);
    Program program(dir_);
    const pid_t pid = program.pid();
    referee.Start(program, "sd 1\n");
    for (const std::string& r : c.requests) referee.Send(std::string(kStartFields) + " " + r);
    // The last two cases need a line that is not made of position fields and a request, so they
    // are picked out by their message. 5000 characters are more than the 4095 a line may have.
    if (strstr(c.message, "not an EPD")) referee.Send("this is no record");
    if (strstr(c.message, "longer")) referee.Send(std::string(5000, 'x'));
    // A game file behind the link would show that it was not ended.
    program.Send("epdshow\nquit\n");
    const std::string out = program.Finish();
    EXPECT_NE(out.find(c.message), std::string::npos) << run << out;
    EXPECT_NE(out.find("Duplex slave mode end\n"), std::string::npos) << run;
    EXPECT_NE(out.find(std::string(kStartFields) + "\n"), std::string::npos) << run << out;
    EXPECT_FALSE(fs::exists(dir_ / LinkName("h%05hd.pml", pid))) << run;
    run++;
  }
}

TEST_F(EPDProgramTest, RequestsBeforeAResetAndAfterAConclude) {
  const fs::path base = dir_ / "early";
  Referee referee(base);
  Program program(dir_);
  // A stored set-up position must not survive the link's new game.
  referee.Start(program, "sd 1\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\n");
  // No reset: a game starts by itself, at the standard start.
  referee.Send(std::string(kStartFields) + " refcom respond; sm d4;");
  const std::string reply = referee.Receive();
  EXPECT_NE(reply.find("refreq reply; sm "), std::string::npos) << reply;
  EPDPosition board;
  EPDSetInitialPosition(&board);
  EPDMove d4;
  ASSERT_EQ(EPDDecodeIn(EPDLegalMoves(board, 1), "d4", &d4), 1);
  EPDApplyMove(&board, d4);
  // Called for its checks alone: after d4 the reply has to be a legal move for Black.
  ReplyMove(reply, board);
  // The game is concluded, and then a result and a second conclude arrive with no reset between.
  // The link must survive this, and the reset after it must start a game in which the program
  // moves first.
  referee.Send(std::string(kStartFields) + " refcom conclude;");
  referee.Send(std::string(kStartFields) + " refcom inform; Result \"0-1\";");
  referee.Send(std::string(kStartFields) + " refcom conclude;");
  referee.Send(std::string(kStartFields) + " refcom reset;");
  referee.Send(std::string(kStartFields) + " refcom respond;");
  EXPECT_NE(referee.Receive().find("refreq reply; sm "), std::string::npos);
  referee.Send(std::string(kStartFields) + " refcom disconnect;");
  // The position the link left can be searched and played on.
  program.Send("epdshow\ngo\nepdshow\nsavegame after.pgn\nquit\n");
  const std::string out = program.Finish();
  EXPECT_EQ(program.exit_code(), 0) << out;
  const size_t end = out.find("Duplex slave mode end\n");
  ASSERT_NE(end, std::string::npos) << out;
  std::vector<std::string> shown;
  std::istringstream lines(out.substr(end));
  for (std::string line; std::getline(lines, line);)
    if (std::count(line.begin(), line.end(), '/') == 7) shown.push_back(line);
  ASSERT_EQ(shown.size(), 2u) << out;
  EXPECT_NE(shown[0], shown[1]);
  // The console's game goes on from there, not from its set-up position.
  const std::string pgn = ReadFileText(dir_ / "after.pgn");
  std::istringstream fields(shown[0]);
  std::string placement, side;
  // The prompt may stand in front of the position on the same line, so words are skipped until the
  // one with seven slashes. The side to move is the word after it.
  while (fields >> placement && std::count(placement.begin(), placement.end(), '/') != 7) {
  }
  fields >> side;
  EXPECT_NE(pgn.find("[FEN \"" + placement + " " + side + " "), std::string::npos) << shown[0] << "\n" << pgn;
  std::string errors;
  const std::string moves = ExtractMoves(dir_ / "after.pgn", &errors);
  EXPECT_EQ(errors, "") << pgn;
  // One space means a single move followed by the result: the saved game holds just the move that
  // go made from the link's last position.
  EXPECT_EQ(std::count(moves.begin(), moves.end(), ' '), 1) << moves;
}

// A referee that ends without "disconnect" ends the link: the program says
// so, removes the link's game file and is back at its prompt. An interrupt
// ends the link the same way.
TEST_F(EPDProgramTest, ALinkEndsWhenTheRefereeGoesOrOnAnInterrupt) {
  for (const bool interrupt : {false, true}) {
    const fs::path base = dir_ / (interrupt ? "stopped" : "gone");
    // Held by pointer so that the test can destroy it, and so close its ends of the link, while
    // the program is still running.
    auto referee = std::make_unique<Referee>(base);
    Program program(dir_);
    const pid_t pid = program.pid();
    referee->Start(program, "sd 1\n");
    referee->Send(std::string(kStartFields) + " refcom reset;");
    referee->Send(std::string(kStartFields) + " refcom respond;");
    EXPECT_NE(referee->Receive().find("refreq reply; sm "), std::string::npos);
    // The file has to be there now, or its absence after the link would prove nothing.
    ASSERT_TRUE(fs::exists(dir_ / LinkName("h%05hd.pml", pid)));
    if (interrupt) kill(pid, SIGINT);
    else referee.reset();
    program.Send("epdshow\nquit\n");
    const std::string out = program.Finish();
    EXPECT_EQ(program.exit_code(), 0) << out;
    EXPECT_NE(out.find(interrupt ? "EPD link: interrupted\n"
                                 : "EPD link: the referee closed the link without \"disconnect\"\n"
                                   "Duplex slave mode end\n"
                                   "EG fault: a problem occurred during epdcomm processing\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(dir_ / LinkName("h%05hd.pml", pid)));
    // The program's move stands and the prompt reads the next command.
    const size_t end = out.find("Duplex slave mode end\n");
    ASSERT_NE(end, std::string::npos) << out;
    // Searched from the end of the link onwards: Black is to move, so the program's one move as
    // White was kept.
    EXPECT_NE(out.find(" b KQkq ", end), std::string::npos) << out.substr(end);
  }
}

// "inform" takes only the four results into the game's Result tag.
TEST_F(EPDProgramTest, InformTakesOnlyTheFourResults) {
  const fs::path base = dir_ / "inform";
  Referee referee(base);
  Program program(dir_);
  const pid_t pid = program.pid();
  referee.Start(program, "sd 1\n");
  referee.Send(std::string(kStartFields) + " refcom reset;");
  referee.Send(std::string(kStartFields) + " refcom inform; Result \"0-1\";");
  // Two tags in one record: the bad result is refused by itself, the White name beside it is still
  // taken, and the 0-1 given before stays.
  referee.Send(std::string(kStartFields) + " refcom inform; Result \"garbage\"; White \"Someone\";");
  referee.Send(std::string(kStartFields) + " refcom conclude;");
  referee.Send(std::string(kStartFields) + " refcom disconnect;");
  program.Send("quit\n");
  const std::string out = program.Finish();
  EXPECT_NE(out.find("EPDCommHandler: result garbage is not one of 1-0, 0-1, 1/2-1/2 and *, not taken\n"),
            std::string::npos)
      << out;
  const std::string pgn = ReadFileText(dir_ / LinkName("c%05hd.pgn", pid));
  EXPECT_NE(pgn.find("[White \"Someone\"]\n[Black \"?\"]\n[Result \"0-1\"]\n"), std::string::npos) << pgn;
  // The result must also close the move text, here on a line of its own because no move was
  // played.
  EXPECT_NE(pgn.find("\n0-1\n"), std::string::npos) << pgn;
  EXPECT_EQ(pgn.find("garbage"), std::string::npos) << pgn;
}

// A "conclude" whose game cannot be written says so and ends the link.
TEST_F(EPDProgramTest, AConcludedGameThatCannotBeWrittenIsReported) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  const fs::path base = dir_ / "full";
  Referee referee(base);
  Program program(dir_);
  const pid_t pid = program.pid();
  // /dev/full can be opened, but writing to it fails as on a full disk. The link's name for the
  // saved game contains the process id, so it can be made after the program starts but must be
  // there before the conclude.
  fs::create_symlink("/dev/full", dir_ / LinkName("c%05hd.pgn", pid));
  referee.Start(program, "sd 1\n");
  referee.Send(std::string(kStartFields) + " refcom reset;");
  referee.Send(std::string(kStartFields) + " refcom respond;");
  EXPECT_NE(referee.Receive().find("refreq reply; sm "), std::string::npos);
  referee.Send(std::string(kStartFields) + " refcom conclude;");
  program.Send("epdshow\nquit\n");
  const std::string out = program.Finish();
  // The end of the link has to follow the message directly, and the game file of the link is
  // removed although the game could not be saved.
  EXPECT_NE(out.find("EPDCommHandler: can't write " + LinkName("c%05hd.pgn", pid) +
                     ", the game is not saved\nDuplex slave mode end\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(dir_ / LinkName("h%05hd.pml", pid)));
}

}  // namespace
