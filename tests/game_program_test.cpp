// The program playing games, driven through pipes line by line as a person
// or an interface drives it: the console dialogue (prompts, the move line,
// "time used:", mates, stalemates, draws, resignation), the xboard dialogue
// (moves, "." and "?" during a search, pondering and the predicted move,
// take-backs, force mode, set-up positions, new games) and continuing the
// last game.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Session {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
  std::string out;     // everything read so far
  size_t seen = 0;     // how much of it the last wait consumed
  int exit_code = -1;  // after Finish; -1 when it did not exit normally
};

// kOutputTerminal: standard output is a terminal (a pseudo-terminal) while
// the input stays a pipe; kTerminal: both are the terminal, as for a person
// typing (what is typed is echoed into the output).
enum Connection { kPipes, kOutputTerminal, kTerminal };

void StartSession(Session* s, const fs::path& dir, const std::vector<std::string>& arguments = {},
                  Connection connection = kPipes) {
  signal(SIGPIPE, SIG_IGN);
  int to_child[2], from_child[2];
  if (connection == kPipes) {
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
  } else {
    ASSERT_EQ(openpty(&from_child[0], &from_child[1], nullptr, nullptr, nullptr), 0);
    if (connection == kTerminal) {
      to_child[0] = dup(from_child[1]);
      to_child[1] = dup(from_child[0]);
    } else {
      ASSERT_EQ(pipe(to_child), 0);
    }
  }
  ChildCommand command = MakeChildCommand(TUVRAK_PROGRAM, arguments, {});
  std::vector<char*>& argv = command.argv;
  std::vector<char*>& envp = command.envp;
  s->pid = fork();
  if (s->pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(from_child[1], 2);
    close(to_child[1]);
    close(from_child[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  s->to = to_child[1];
  s->from = from_child[0];
}

void Send(Session* s, const std::string& text) {
  const std::string line = text + "\n";
  ASSERT_EQ(write(s->to, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

// Reads until the text appears after what earlier waits consumed; returns
// the part read up to and including it ("" on time-out or end of output).
std::string WaitFor(Session* s, const std::string& text, int seconds = 60) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const size_t at = s->out.find(text, s->seen);
    if (at != std::string::npos) {
      const std::string part = s->out.substr(s->seen, at + text.size() - s->seen);
      s->seen = at + text.size();
      return part;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no \"" << text << "\" in:\n" << s->out.substr(s->seen);
      return "";
    }
    pollfd p = {s->from, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count() > 1000 ? 1000 : left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(s->from, buffer, sizeof(buffer));
    if (n <= 0) {
      ADD_FAILURE() << "output ended before \"" << text << "\":\n" << s->out.substr(s->seen);
      return "";
    }
    s->out.append(buffer, static_cast<size_t>(n));
  }
}

// The next "move xxxx" line of an interface session: the coordinate text.
std::string WaitForMove(Session* s, int seconds = 60) {
  const std::string part = WaitFor(s, "move ", seconds);
  if (part.empty()) return "";
  const std::string line = WaitFor(s, "\n", 5);
  return line.substr(0, line.size() - 1);
}

// Whatever arrives within the time, without waiting for anything in it.
void Drain(Session* s, int milliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd p = {s->from, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(s->from, buffer, sizeof(buffer));
    if (n <= 0) return;
    s->out.append(buffer, static_cast<size_t>(n));
  }
}

// Closes the input and collects the rest of the output and the exit code.
void Finish(Session* s) {
  close(s->to);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (Clock::now() > deadline) {
      kill(s->pid, SIGKILL);
      ADD_FAILURE() << "program did not end";
      break;
    }
    pollfd p = {s->from, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(s->from, buffer, sizeof(buffer));
    if (n <= 0) break;
    s->out.append(buffer, static_cast<size_t>(n));
  }
  close(s->from);
  int status = 0;
  waitpid(s->pid, &status, 0);
  if (WIFEXITED(status)) s->exit_code = WEXITSTATUS(status);
}

class GameProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tuvrak_games_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string ReadFile(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

// The judge of these tests: the engine core in this process, on its own
// copy of the game.
struct Board {
  int side;
};

void SetBoard(Board* b, const char* fen) { b->side = LoadFen(fen); }

// Makes a move given in coordinates or SAN; 0 when it is not legal.
Move Play(Board* b, const std::string& text) {
  const Move m = ParseMoveText(0, root_tree, text.c_str(), b->side, 1, 0);
  if (!m) return 0;
  MakeMoveRoot(root_tree, m, b->side);
  b->side = !b->side;
  return m;
}

const char* const kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

TEST_F(GameProgramTest, ConsoleGame) {
  Session s;
  StartSession(&s, dir_);
  Send(&s, "sd 3");
  Send(&s, "ponder off");
  WaitFor(&s, "pondering disabled.\n");
  Send(&s, "e4");
  // The opponent's time, the search, the move line on its own, the
  // program's time, then the prompt for the next move.
  const std::string reply = WaitFor(&s, "White(2): ");
  EXPECT_NE(reply.find("White(1):               time used:"), std::string::npos) << reply;
  const size_t line = reply.find("\n\aBlack(1): ");
  ASSERT_NE(line, std::string::npos) << reply;
  const std::string san = reply.substr(line + 12, reply.find(' ', line + 12) - line - 12);
  EXPECT_NE(reply.find("Black(1): " + san + " \n              time used:", line), std::string::npos)
      << reply;
  Board b;
  SetBoard(&b, kStart);
  ASSERT_NE(Play(&b, "e4"), 0u);
  EXPECT_NE(Play(&b, san), 0u) << san;
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_NE(s.out.find("White(2): execution complete.\n"), std::string::npos);
  // No terminal codes go into a pipe.
  EXPECT_EQ(s.out.find("\033["), std::string::npos);
  EXPECT_EQ(ReadFile("game.001"), "       e4\n" + std::string(9 - san.size(), ' ') + san + "\n");
}

TEST_F(GameProgramTest, MoveLineInReverseVideoOnATerminal) {
  Session s;
  StartSession(&s, dir_, {}, kOutputTerminal);
  Send(&s, "sd 2");
  Send(&s, "e4");
  const std::string reply = WaitFor(&s, "White(2): ");
  EXPECT_NE(reply.find("\033[7m\aBlack(1): "), std::string::npos) << reply;
  EXPECT_NE(reply.find(" \033[0m"), std::string::npos) << reply;
  Send(&s, "ansi off");
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
}

TEST_F(GameProgramTest, NoPonderingOnInputThatCannotBePolled) {
  // The console reading a pipe cannot see the opponent's move during a
  // search: it does not ponder, and the game goes on.
  Session s;
  StartSession(&s, dir_);
  Send(&s, "sd 2");
  Send(&s, "e4");
  WaitFor(&s, "White(2): ", 20);
  Send(&s, "d4");
  WaitFor(&s, "White(3): ", 20);
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.out.find("[pondering]"), std::string::npos);
  EXPECT_EQ(s.exit_code, 0);
}

TEST_F(GameProgramTest, ConsoleMatesAndStalemate) {
  {
    // The program mates with its move.
    Session s;
    StartSession(&s, dir_);
    Send(&s, "ponder off");
    Send(&s, "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    Send(&s, "go");
    const std::string part = WaitFor(&s, "1-0 {White mates}\n");
    EXPECT_NE(part.find("\n\aWhite(1): Ra8# \n"), std::string::npos) << part;
    // The mating move itself is announced by the result line alone.
    EXPECT_EQ(part.find("mate in"), std::string::npos) << part;
    Send(&s, "savegame");
    EXPECT_NE(WaitFor(&s, "PGN save complete.\n").find("[Result \"1-0\"]\n"), std::string::npos);
    Send(&s, "quit");
    Finish(&s);
  }
  {
    // The program is mated: the side to move and the move number stay.
    Session s;
    StartSession(&s, dir_);
    Send(&s, "ponder off");
    Send(&s, "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    Send(&s, "Ra8");
    const std::string part = WaitFor(&s, "1-0 {White mates}\n");
    EXPECT_EQ(part.find("\aBlack(1):"), std::string::npos) << part;
    WaitFor(&s, "Black(1): ");
    Send(&s, "savegame");
    const std::string saved = WaitFor(&s, "PGN save complete.\n");
    EXPECT_NE(saved.find("[Result \"1-0\"]\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n1. Ra8# 1-0\n"), std::string::npos) << saved;
    Send(&s, "savepos");
    EXPECT_NE(WaitFor(&s, "FEN save complete.\n").find("setboard R5k1/5ppp/8/8/8/8/8/6K1 b \n"),
              std::string::npos);
    Send(&s, "quit");
    Finish(&s);
  }
  {
    Session s;
    StartSession(&s, dir_);
    Send(&s, "ponder off");
    Send(&s, "setboard 7k/8/5K2/8/8/8/8/6Q1 w - -");
    Send(&s, "Qg6");
    WaitFor(&s, "\nstalemate\n");
    WaitFor(&s, "Black(1): ");
    Send(&s, "quit");
    Finish(&s);
    EXPECT_EQ(s.exit_code, 0);
  }
}

TEST_F(GameProgramTest, InterfaceGameWithTakeBacksAndSetUp) {
  Session s;
  StartSession(&s, dir_);
  Send(&s, "xboard");
  Send(&s, "new");
  Send(&s, "level 0 0:20 1");
  Send(&s, "easy");
  Send(&s, "time 2000");
  Send(&s, "otim 2000");
  Send(&s, "e2e4");
  Board b;
  SetBoard(&b, kStart);
  Play(&b, "e2e4");
  const std::string first = WaitForMove(&s);
  ASSERT_NE(Play(&b, first), 0u) << first;
  // Take both back and play another line.
  Send(&s, "force");
  Send(&s, "remove");
  Send(&s, "d2d4");
  Send(&s, "d7d5");
  Send(&s, "undo");
  Send(&s, "white");
  Send(&s, "black");
  Send(&s, "go");
  SetBoard(&b, kStart);
  Play(&b, "d2d4");
  const std::string second = WaitForMove(&s);
  EXPECT_NE(Play(&b, second), 0u) << second;
  // A set-up position with Black to move; the program plays it.
  // As an interface does it: the colour on move, then "go" (only the colour
  // commands and a new game leave force mode).
  Send(&s, "force");
  Send(&s, "setboard 4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  Send(&s, "black");
  Send(&s, "go");
  SetBoard(&b, "4k3/8/8/8/8/8/4P3/4K3 b - -");
  const std::string third = WaitForMove(&s);
  EXPECT_NE(Play(&b, third), 0u) << third;
  Send(&s, "result 1/2-1/2 {adjourned}");
  Send(&s, "savegame saved.pgn");
  WaitFor(&s, "PGN save complete.\n");
  const std::string pgn = ReadFile("saved.pgn");
  EXPECT_NE(pgn.find("[Result \"1/2-1/2\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n"
                     "[SetUp \"1\"]\n\n1... "),
            std::string::npos)
      << pgn;
  // A new game from the start.
  Send(&s, "new");
  Send(&s, "e2e4");
  SetBoard(&b, kStart);
  Play(&b, "e2e4");
  const std::string fourth = WaitForMove(&s);
  EXPECT_NE(Play(&b, fourth), 0u) << fourth;
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
  // No prompts in interface mode (the first came before "xboard").
  const size_t greeting = s.out.find("kibitz Hello");
  EXPECT_EQ(s.out.find("White(", greeting), std::string::npos) << s.out;
  EXPECT_EQ(s.out.find("Black(", greeting), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("execution complete.\n"), std::string::npos);
}

TEST_F(GameProgramTest, StatusAndMoveNowDuringASearch) {
  Session s;
  StartSession(&s, dir_);
  Send(&s, "xboard");
  Send(&s, "st 30");
  Send(&s, "go");
  Send(&s, ".");
  const std::string status = WaitFor(&s, "stat01: ", 20);
  EXPECT_FALSE(status.empty());
  const std::string numbers = WaitFor(&s, "\n", 5);
  std::istringstream in(numbers);
  long fields[5];
  for (long& f : fields) ASSERT_TRUE(in >> f) << numbers;
  EXPECT_EQ(fields[4], 20) << numbers;  // root moves of the start position
  // Commands that change the game wait; words that are none are refused.
  Send(&s, "undo");
  EXPECT_FALSE(WaitFor(&s, "command not legal now.\n", 20).empty());
  Send(&s, "zzz");
  EXPECT_FALSE(WaitFor(&s, "unrecognized/illegal command: zzz\n", 20).empty());
  // "?" makes the program move at once.
  const auto start = Clock::now();
  Send(&s, "?");
  const std::string move = WaitForMove(&s, 20);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 15);
  Board b;
  SetBoard(&b, kStart);
  EXPECT_NE(Play(&b, move), 0u) << move;
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
}

// The board and side to move of the judge's position, as savepos writes them.
std::string BoardAndSide(const Board& b) {
  char letters[64];
  for (int square = 0; square < 64; square++) {
    const int code = root_tree->pos.board[square];
    letters[square] = code ? signed_piece_letters[code + 7] : 0;
  }
  const std::string fen = FenFromLetters(letters, b.side);
  return fen.substr(0, fen.size() - 4);
}

// The "stat01:" answer to "." comes from a running search when it counts
// nodes; at rest it is all zeros.
bool SearchIsRunning(Session* s) {
  Send(s, ".");
  WaitFor(s, "stat01: ", 20);
  const std::string numbers = WaitFor(s, "\n", 5);
  std::istringstream in(numbers);
  long time = 0, nodes = 0;
  in >> time >> nodes;
  return nodes > 0;
}

// A line typed during a search, by the class of its command: one that reads
// the position reads the game's, not the node the search stands on; one that
// only sets something runs and the search goes on; one that would change the
// position, the tables or the program (or play through games on the tree)
// ends a ponder search first and runs then, and is refused during the
// program's own search, which goes on. Afterwards the game is consistent:
// the program answers a move of it with a legal move.
TEST_F(GameProgramTest, CommandsDuringASearchByClass) {
  enum Class { kReadsTheGame, kSetting, kChangesTheGame };
  enum After { kSameGame, kNewGame, kSetUp };
  struct Case {
    Class kind;
    bool own_search;      // the program's search, else a ponder search
    const char* prelude;  // lines before pondering starts again ("" none)
    const char* line;
    After after;
    const char* done;  // the end of the line's output, "" when it has none
  };
  const char* const kSetUpLine = "setboard 4k3/8/8/8/8/8/4P3/4K3 w - -";
  const Case cases[] = {
      {kReadsTheGame, false, "", "savepos", kSameGame, ""},
      // The program ponders again after the analysis.
      {kReadsTheGame, false, "analyze\nexit", "savepos", kSameGame, ""},
      {kReadsTheGame, true, "", "savepos", kSameGame, ""},
      {kSetting, false, "", "level 40 5 0", kSameGame, ""},
      {kSetting, true, "", "sd 30", kSameGame, ""},
      // The command list does not wait for a key, which would take the next
      // line.
      {kSetting, true, "", "help", kSameGame, ""},
      {kChangesTheGame, false, "", "bench", kNewGame, "SMP time-to-ply"},
      {kChangesTheGame, false, "", kSetUpLine, kSetUp, ""},
      {kChangesTheGame, false, "", "book create games.pgn 10", kSameGame, "time used:"},
      // Batch mode would leave a ponder search nothing to end it.
      {kChangesTheGame, false, "", "batch on", kSameGame, ""},
      {kChangesTheGame, false, "", "evaluation kscale 120", kSameGame, ""},
      {kChangesTheGame, true, "", "bench", kSameGame, ""},
      {kChangesTheGame, true, "", kSetUpLine, kSameGame, ""},
      {kChangesTheGame, true, "", "book create games.pgn 10", kSameGame, ""},
  };
  WriteFileText(dir_ / "games.pgn",
                "[Event \"a\"]\n[Result \"*\"]\n\n1. d4 d5 2. c4 e6 *\n\n"
                "[Event \"b\"]\n[FEN \"4k3/8/8/8/8/8/3P4/4K3 b - - 0 1\"]\n[Result \"*\"]\n\n"
                "1... Kd7 2. d4 *\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own_search ? "own search: " : "pondering: ") + c.line);
    Session s;
    StartSession(&s, dir_);
    Send(&s, "xboard");
    Send(&s, "new");
    Send(&s, "hard");
    Send(&s, "post");
    Send(&s, c.own_search ? "st 30" : "st 1");
    Board b;
    SetBoard(&b, kStart);
    Play(&b, "e2e4");
    Send(&s, "e2e4");
    if (!c.own_search) {
      const std::string reply = WaitForMove(&s);
      ASSERT_NE(Play(&b, reply), 0u) << reply;
      WaitFor(&s, "Hint: ");
      if (c.prelude[0]) {
        Send(&s, c.prelude);
        WaitFor(&s, "analyze complete.\n");
        WaitFor(&s, "Hint: ");
      }
    }
    Send(&s, c.line);
    if (c.kind == kReadsTheGame) {
      EXPECT_FALSE(WaitFor(&s, "setboard " + BoardAndSide(b) + " ", 20).empty());
    }
    if (c.kind == kChangesTheGame && c.own_search) {
      EXPECT_FALSE(WaitFor(&s, "command not legal now.\n", 20).empty());
    }
    if (c.kind != kChangesTheGame || c.own_search) {
      EXPECT_TRUE(SearchIsRunning(&s));
    }
    // A sanitized build takes about a minute for the benchmark.
    if (c.done[0]) WaitFor(&s, c.done, 300);
    if (c.own_search) {
      Send(&s, "?");
      const std::string reply = WaitForMove(&s, 20);
      ASSERT_NE(Play(&b, reply), 0u) << reply;
      Send(&s, "st 1");
    }
    if (c.after == kNewGame) SetBoard(&b, kStart);
    if (c.after == kSetUp) SetBoard(&b, "4k3/8/8/8/8/8/4P3/4K3 w - -");
    // The game the program has now, and a move of it answered legally.
    Drain(&s, 200);
    s.seen = s.out.size();
    Send(&s, "savepos");
    EXPECT_FALSE(WaitFor(&s, "setboard " + BoardAndSide(b) + " ", 30).empty());
    const std::vector<Move> moves = LegalMoves(root_tree, 0, b.side);
    ASSERT_FALSE(moves.empty());
    Play(&b, FormatCoordinateMove(moves[0]));
    Send(&s, FormatCoordinateMove(moves[0]));
    const std::string answer = WaitForMove(&s, 30);
    EXPECT_NE(Play(&b, answer), 0u) << answer;
    Send(&s, "quit");
    Finish(&s);
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_EQ(s.out.find("Illegal move"), std::string::npos) << s.out;
    EXPECT_EQ(s.out.find("ERROR"), std::string::npos) << s.out;
  }
}

// xboard ends a game on the program's turn with "result" and then "force":
// the result is taken during the search, and its learning runs once the
// search has ended.
TEST_F(GameProgramTest, ResultDuringTheProgramsSearch) {
  WriteFileText(dir_ / "games.pgn", "[Event \"a\"]\n[Result \"*\"]\n\n1. d4 d5 2. c4 e6 *\n");
  Session s;
  StartSession(&s, dir_);
  Send(&s, "xboard");
  Send(&s, "book create games.pgn 10");
  WaitFor(&s, "book contains ");
  Send(&s, "display general");
  Send(&s, "new");
  Send(&s, "st 30");
  Send(&s, "e2e4");
  Send(&s, "result 1-0 {Black resigns}");
  Send(&s, "force");
  const std::string part = WaitFor(&s, "LearnResult() executed\n", 30);
  EXPECT_EQ(part.find("command not legal now."), std::string::npos) << part;
  Send(&s, "savegame");
  EXPECT_NE(WaitFor(&s, "PGN save complete.\n").find("[Result \"1-0\"]\n"), std::string::npos);
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
  // No move of the program once the game was over.
  EXPECT_EQ(s.out.find("\nmove "), std::string::npos) << s.out;
}

// At a terminal, as under an interface, a line typed while the program
// ponders reads the game's position.
TEST_F(GameProgramTest, SavePositionWhilePonderingAtATerminal) {
  Session s;
  StartSession(&s, dir_, {}, kTerminal);
  Send(&s, "st 1");
  Send(&s, "e4");
  const std::string reply = WaitFor(&s, " [pondering]");
  const size_t line = reply.find("Black(1): ");
  ASSERT_NE(line, std::string::npos) << reply;
  const std::string san = reply.substr(line + 10, reply.find(' ', line + 10) - line - 10);
  Board b;
  SetBoard(&b, kStart);
  Play(&b, "e4");
  ASSERT_NE(Play(&b, san), 0u) << san;
  Send(&s, "savepos");
  EXPECT_FALSE(WaitFor(&s, "setboard " + BoardAndSide(b) + " ", 20).empty());
  Send(&s, "quit");
  WaitFor(&s, "execution complete.");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
}

TEST_F(GameProgramTest, PonderingAndThePredictedMove) {
  Session s;
  StartSession(&s, dir_);
  Send(&s, "xboard");
  // Informational messages shown: the ponder line and the predicted move.
  Send(&s, "display general");
  Send(&s, "post");
  Send(&s, "hard");
  Send(&s, "st 1");
  Send(&s, "go");
  Board b;
  SetBoard(&b, kStart);
  const std::string first = WaitForMove(&s);
  ASSERT_NE(Play(&b, first), 0u) << first;
  const std::string ponder = WaitFor(&s, " [pondering]\n");
  const size_t at = ponder.rfind("Black(1): ");
  ASSERT_NE(at, std::string::npos) << ponder;
  const std::string expected = ponder.substr(at + 10, ponder.size() - at - 10 - 13);
  EXPECT_FALSE(WaitFor(&s, "Hint: " + expected + "\n", 10).empty());
  // The predicted reply arrives during the ponder search.
  const Move reply = Play(&b, expected);
  ASSERT_NE(reply, 0u) << expected;
  Send(&s, FormatCoordinateMove(reply));
  WaitFor(&s, "predicted move made.\n", 20);
  const std::string second = WaitForMove(&s, 20);
  ASSERT_NE(Play(&b, second), 0u) << second;
  // Another reply than the expected one stops the ponder search, and the
  // move is played.
  const std::string ponder2 = WaitFor(&s, " [pondering]\n");
  const size_t at2 = ponder2.rfind("Black(2): ");
  ASSERT_NE(at2, std::string::npos) << ponder2;
  const std::string expected2 = ponder2.substr(at2 + 10, ponder2.size() - at2 - 10 - 13);
  std::string other;
  for (Move m : LegalMoves(root_tree, 0, b.side)) {
    const std::string text = FormatCoordinateMove(m);
    if (FormatMoveSAN(m, root_tree, 0, b.side) != expected2) {
      other = text;
      break;
    }
  }
  ASSERT_FALSE(other.empty());
  Play(&b, other);
  Send(&s, other);
  const std::string third = WaitForMove(&s, 20);
  EXPECT_NE(Play(&b, third), 0u) << third;
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(s.exit_code, 0);
}

TEST_F(GameProgramTest, DrawsByRepetitionAndTheFiftyMoveRule) {
  Session s;
  StartSession(&s, dir_);
  Send(&s, "xboard");
  Send(&s, "force");
  for (int i = 0; i < 2; i++)
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) Send(&s, m);
  EXPECT_NE(WaitFor(&s, "1/2-1/2 {Drawn by 3-fold repetition}\n").find("game is a draw by repetition."),
            std::string::npos);
  // Fifty moves of each side without a capture or a pawn move, and no
  // position three times: rooks and kings wander.
  Send(&s, "setboard r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  Board b;
  SetBoard(&b, "r3k3/8/8/8/8/8/8/R3K3 w - -");
  std::set<std::string> seen;
  for (int ply = 0; ply < 100; ply++) {
    Move chosen = 0;
    for (Move m : LegalMoves(root_tree, 0, b.side)) {
      if (Captured(m)) continue;
      MakeMove(root_tree, 0, m, b.side);
      const std::string key(reinterpret_cast<const char*>(root_tree->pos.board), 64);
      const bool fresh = !seen.count(key + static_cast<char>(b.side));
      const int king = b.side ? root_tree->pos.black_king : root_tree->pos.white_king;
      const bool checks = IsSquareAttacked(root_tree, king, b.side);
      UnmakeMove(root_tree, 0, m, b.side);
      if (fresh && !checks) {
        chosen = m;
        break;
      }
    }
    ASSERT_NE(chosen, 0u) << ply;
    const std::string text = FormatCoordinateMove(chosen);
    MakeMoveRoot(root_tree, chosen, b.side);
    b.side = !b.side;
    seen.insert(std::string(reinterpret_cast<const char*>(root_tree->pos.board), 64) +
                static_cast<char>(!b.side));
    Send(&s, text);
  }
  const std::string fifty = WaitFor(&s, "1/2-1/2 {Drawn by 50-move rule}\n");
  EXPECT_NE(fifty.find("game is a draw by the 50 move rule."), std::string::npos);
  EXPECT_EQ(fifty.find("repetition"), std::string::npos) << fifty;
  Send(&s, "quit");
  Finish(&s);
}

TEST_F(GameProgramTest, InsufficientMaterialOnlyWhereNoMateIsPossible) {
  // A bishop against a bare king is a dead position; knight against knight
  // is not, and is not claimed.
  struct Case {
    const char* fen;
    bool claimed;
  };
  const Case cases[] = {{"8/8/8/3k4/8/8/8/2BK4 w - - 0 1", true},
                        {"8/8/2n5/3k4/8/8/8/2NK4 w - - 0 1", false}};
  for (const Case& c : cases) {
    Session s;
    StartSession(&s, dir_);
    Send(&s, "xboard");
    Send(&s, "sd 4");
    Send(&s, std::string("setboard ") + c.fen);
    Send(&s, "go");
    WaitForMove(&s);
    Send(&s, "quit");
    Finish(&s);
    EXPECT_EQ(s.out.find("1/2-1/2 {Insufficient material}") != std::string::npos, c.claimed)
        << c.fen << "\n" << s.out;
  }
}

TEST_F(GameProgramTest, OffersADrawInAnEqualEnding) {
  // Bishop and knight each, no pawns, a drawn score: the program offers a
  // draw after its move, in the interface's words and at the console.
  const struct {
    const char* mode;
    const char* offer;
  } cases[] = {{"xboard", "offer draw\n"}, {"ponder off", "\nI offer a draw.\n\n"}};
  for (const auto& c : cases) {
    Session s;
    StartSession(&s, dir_);
    Send(&s, c.mode);
    Send(&s, "sd 4");
    Send(&s, "setboard 2bnk3/8/8/8/8/8/8/2BNK3 w - - 0 1");
    Send(&s, "go");
    EXPECT_FALSE(WaitFor(&s, c.offer).empty()) << c.mode;
    Send(&s, "quit");
    Finish(&s);
  }
}

TEST_F(GameProgramTest, ResignsALostGame) {
  // Two queens against a bare king, with an increment above 2 seconds: the
  // program (Black) resigns after five moves scored below -9 pawns.
  Session s;
  StartSession(&s, dir_);
  Send(&s, "xboard");
  Send(&s, "easy");
  Send(&s, "level 0 5 3");
  Send(&s, "sd 3");
  Send(&s, "setboard 4k3/8/8/8/8/8/8/QQ2K3 b - - 0 1");
  Send(&s, "go");
  Board b;
  SetBoard(&b, "4k3/8/8/8/8/8/8/QQ2K3 b - -");
  bool resigned = false;
  for (int i = 0; i < 8 && !resigned; i++) {
    const std::string move = WaitForMove(&s);
    ASSERT_NE(Play(&b, move), 0u) << move;
    Drain(&s, 500);
    if (s.out.find("resign", s.seen) != std::string::npos) {
      resigned = true;
      break;
    }
    // White answers with a quiet king move that neither mates nor stalemates.
    std::string answer;
    for (Move m : LegalMoves(root_tree, 0, b.side)) {
      if (Piece(m) != king) continue;
      MakeMove(root_tree, 0, m, b.side);
      const bool replies = !LegalMoves(root_tree, 1, !b.side).empty();
      UnmakeMove(root_tree, 0, m, b.side);
      if (replies) {
        answer = FormatCoordinateMove(m);
        break;
      }
    }
    ASSERT_FALSE(answer.empty());
    Play(&b, answer);
    Send(&s, answer);
  }
  Send(&s, "quit");
  Finish(&s);
  EXPECT_NE(s.out.find("tellics resign\n1-0 {Black resigns}\n"), std::string::npos) << s.out;
}

TEST_F(GameProgramTest, ContinueTheLastGame) {
  {
    Session s;
    StartSession(&s, dir_);
    Send(&s, "xboard");
    Send(&s, "force");
    for (const char* m : {"e2e4", "e7e5", "g1f3"}) Send(&s, m);
    Send(&s, "quit");
    Finish(&s);
  }
  Session s;
  StartSession(&s, dir_, {"c"});
  Send(&s, "sd 2");
  Send(&s, "ponder off");
  Send(&s, "savegame");
  const std::string saved = WaitFor(&s, "PGN save complete.\n");
  EXPECT_NE(saved.find("\n1. e4 e5 2. Nf3 *\n"), std::string::npos) << saved;
  // The game goes on where it stopped, in the same files.
  EXPECT_NE(saved.find("Black(2): "), std::string::npos) << saved;
  Send(&s, "Nc6");
  Send(&s, "quit");
  Finish(&s);
  EXPECT_EQ(ReadFile("game.001").substr(0, 40), "       e4\n       e5\n      Nf3\n      Nc6\n");
  EXPECT_FALSE(fs::exists(dir_ / "game.002"));
}

TEST_F(GameProgramTest, ContinueAGameBegunByBlack) {
  {
    Session s;
    StartSession(&s, dir_);
    Send(&s, "xboard");
    Send(&s, "force");
    Send(&s, "black");
    Send(&s, "force");
    for (const char* m : {"e7e5", "g1f3"}) Send(&s, m);
    Send(&s, "quit");
    Finish(&s);
  }
  EXPECT_EQ(ReadFile("game.001"), "     pass\n       e5\n      Nf3\n");
  Session s;
  StartSession(&s, dir_, {"c"});
  Send(&s, "savegame");
  const std::string saved = WaitFor(&s, "PGN save complete.\n");
  EXPECT_NE(saved.find("[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\"]\n"
                       "[SetUp \"1\"]\n\n1... e5 2. Nf3 *\n"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("Black(2): "), std::string::npos) << saved;
  Send(&s, "quit");
  Finish(&s);
}

}  // namespace
