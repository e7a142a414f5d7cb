// An xboard-protocol match between wtuvrakx and another engine, through
// pipes, judged move by move: every move must be legal, the program must not
// crash or lose on time, and where the game ends by mate, stalemate,
// repetition or the fifty-move rule the program must announce it with its
// result line and make no claim that the rules do not support. After each
// game the program saves it with "savegame", and pgn-extract (when found)
// must read the file back to the moves played.
//
// tuvrak_match <wtuvrakx> <work dir> <opponent> [opponent arguments...]
// Exit code 0 when every game passed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot shorten or stretch a deadline. The
// value means something only relative to another call.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// The driver's end of a child process: `to` feeds its standard input, `from` carries its output.
// `pending` keeps the bytes read beyond the last line handed out, and `ended` stays set once a
// read finds the end or fails. The destructor closes nothing, so copies share the same
// descriptors.
struct Engine {
  std::string name;
  pid_t pid = -1;
  int to = -1;
  int from = -1;
  std::string pending;
  FILE* transcript = nullptr;
  bool ended = false;
};

// A failure is counted and the match mostly goes on, so one run can report several. Any nonzero
// count makes the exit code 1.
int failures = 0;

void Fail(const std::string& what) {
  fprintf(stderr, "FAIL: %s\n", what.c_str());
  failures++;
}

// Starts a child with two pipes and returns the driver's ends. Standard error shares the pipe with
// standard output, so error messages arrive through ReadLine too. The child enters `dir` before
// the exec, which means that a relative program path containing a slash is resolved from there.
Engine Start(const std::string& name, const std::vector<std::string>& argv_text,
             const std::string& dir, FILE* transcript) {
  Engine e;
  e.name = name;
  e.transcript = transcript;
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    perror("pipe");
    exit(2);
  }
  // These pointers lead into the strings of `copy`, which must therefore stay unchanged until the
  // exec. The closing null pointer is what ends the list for execvp.
  std::vector<char*> argv;
  std::vector<std::string> copy = argv_text;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  e.pid = fork();
  if (e.pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(from_child[1], 2);
    close(to_child[1]);
    close(from_child[0]);
    // _exit skips the flush of stdio buffers: the child holds a copy of the parent's, and exit
    // could write buffered transcript text a second time.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends. If it kept the write end of the output pipe, reading
  // would never find the end of output after the engine died.
  close(to_child[0]);
  close(from_child[1]);
  e.to = to_child[1];
  e.from = from_child[0];
  return e;
}

// Writes in a loop because a pipe may take only part of the text. When the engine is gone the
// write fails, main having ignored SIGPIPE, and the line is dropped; the end is noticed by the
// next ReadLine that runs out of buffered lines.
void Send(Engine& e, const std::string& line) {
  if (e.transcript) fprintf(e.transcript, "%s> %s\n", e.name.c_str(), line.c_str());
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(e.to, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The next line from the engine, waiting until the deadline (ms since the
// epoch of NowMs). False on time-out or end of output.
bool ReadLine(Engine& e, long long deadline, std::string* line) {
  for (;;) {
    // Buffered lines come first, before the tests for the end and the deadline, so a line that has
    // already been read is delivered even if the engine has since ended or the time is up.
    const size_t lf = e.pending.find('\n');
    if (lf != std::string::npos) {
      *line = e.pending.substr(0, lf);
      e.pending.erase(0, lf + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (e.transcript) fprintf(e.transcript, "%s< %s\n", e.name.c_str(), line->c_str());
      return true;
    }
    if (e.ended) return false;
    const long long wait = deadline - NowMs();
    if (wait <= 0) return false;
    pollfd p = {e.from, POLLIN, 0};
    // Waits in slices of at most a second and then works out the rest anew: 2500 ms becomes about
    // 1000, 1000 and 500. An interrupted poll just takes another turn.
    if (poll(&p, 1, static_cast<int>(wait > 1000 ? 1000 : wait)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(e.from, buffer, sizeof(buffer));
    if (n <= 0) {
      e.ended = true;
      continue;
    }
    e.pending.append(buffer, static_cast<size_t>(n));
  }
}

// ---------------------------------------------------------------------------
// The judge: the game position, kept with the engine core.
struct Judge {
  // 1 when White is to move, 0 for Black, as in the engine core.
  int side = 1;
  int plies = 0;
  // How often each PositionKey has occurred, the starting position included.
  std::map<std::string, int> seen;
  std::vector<std::string> moves;  // coordinate text as played
};

// Builds a 68-byte key: 64 board bytes, then the side to move, both castling states and the
// en-passant square. Two positions count as repeated exactly when these agree. Castling values
// below zero are stored as 0, so "no rights" has a single form.
std::string PositionKey(int side) {
  std::string key(reinterpret_cast<const char*>(root_tree->pos.board), 64);
  const PlyState& ps = root_tree->ply_state[0];
  key += static_cast<char>(side);
  key += static_cast<char>(ps.w_castle > 0 ? ps.w_castle : 0);
  key += static_cast<char>(ps.b_castle > 0 ? ps.b_castle : 0);
  // The en-passant square counts only when the capture is legal.
  int ep = 0;
  if (ps.enpassant)
    for (Move m : LegalMoves(root_tree, 0, side))
      if (Piece(m) == pawn && To(m) == ps.enpassant) ep = ps.enpassant;
  key += static_cast<char>(ep);
  return key;
}

// The position lives in the engine core's global tree, not in the Judge, so only one game can be
// judged at a time. Besides the board, the core's repetition lists are emptied, and the starting
// position is counted as seen once.
void StartJudge(Judge* j) {
  LoadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  initial_position_text[0] = 0;
  root_tree->rep_fill_w = root_tree->rep_list_w;
  root_tree->rep_fill_b = root_tree->rep_list_b;
  j->side = 1;
  j->plies = 0;
  j->seen.clear();
  j->moves.clear();
  j->seen[PositionKey(1)] = 1;
}

std::string CoordinateText(Move m) {
  std::string t;
  t += static_cast<char>('a' + File(From(m)));
  t += static_cast<char>('1' + Rank(From(m)));
  t += static_cast<char>('a' + File(To(m)));
  t += static_cast<char>('1' + Rank(To(m)));
  // The piece code indexes the string: 2 gives n, 5 gives b, 6 gives r and 7 gives q, so a queen
  // promotion reads "e7e8q".
  if (Promote(m)) t += "  nk brq"[Promote(m)];
  return t;
}

// The legal move that the coordinate text names, 0 when none.
Move FindMove(const std::string& text, int side) {
  // Compares against the text of every legal move, so a match is legal by construction. The given
  // text is lowered and a '=' dropped: "e7e8=Q" becomes "e7e8q". A promotion without its piece
  // letter matches nothing.
  for (Move m : LegalMoves(root_tree, 0, side)) {
    std::string t = CoordinateText(m);
    std::string given = text;
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (given.size() == 6 && given[4] == '=') given.erase(4, 1);
    if (t == given) return m;
  }
  return 0;
}

// No announcement is owed for the last two: a dead position may be claimed but need not be, and
// kLength is the driver's own cut-off.
enum class End { kNone, kMate, kStalemate, kRepetition, kFifty, kDeadPosition, kLength };

// True when neither side could mate by any sequence of moves. A pawn, rook or queen rules that
// out, and a lone minor piece is too little. With two or more minors, any knight leaves a mate
// possible, while bishops alone are dead only if all stand on squares of one colour.
bool DeadPosition() {
  const Position& p = root_tree->pos;
  if (p.w_pawn | p.b_pawn | p.w_rook | p.b_rook | p.w_queen | p.b_queen) return false;
  const int knights = PopCount(p.w_knight | p.b_knight);
  const Bitboard bishops = p.w_bishop | p.b_bishop;
  if (knights + PopCount(bishops) <= 1) return true;
  if (knights) return false;
  Bitboard light = 0;
  // File plus rank is odd on light squares: a1 gives 0 and is dark, b1 gives 1 and is light.
  for (int s = 0; s < 64; s++)
    if ((File(s) + Rank(s)) & 1) light |= SquareBit(s);
  return (bishops & light) == 0 || (bishops & ~light) == 0;
}

// Plays a move that must be legal for the side to move, then tests for the end from the opponent's
// point of view. The lack of replies is tested first, so a mate on the hundredth quiet half-move
// is a mate and not a draw.
End Play(Judge* j, Move m) {
  MakeMoveRoot(root_tree, m, j->side);
  j->moves.push_back(CoordinateText(m));
  j->side = !j->side;
  j->plies++;
  const std::vector<Move> replies = LegalMoves(root_tree, 0, j->side);
  if (replies.empty()) {
    // The side now to move has no reply: its king under attack means mate, otherwise stalemate.
    const int k = j->side ? root_tree->pos.white_king : root_tree->pos.black_king;
    return IsSquareAttacked(root_tree, k, !j->side) ? End::kMate : End::kStalemate;
  }
  // The new position is counted before the test, so its third occurrence ends the game.
  if (++j->seen[PositionKey(j->side)] >= 3) return End::kRepetition;
  // The counter is in half-moves: 100 are fifty moves by each side.
  if (root_tree->ply_state[0].rule_50_moves >= 100) return End::kFifty;
  if (DeadPosition()) return End::kDeadPosition;
  if (j->plies >= 400) return End::kLength;
  return End::kNone;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The opening brace is part of the test, so a bare score without a reason is not taken for a
// result line.
bool IsResultLine(const std::string& s) {
  return StartsWith(s, "1-0 {") || StartsWith(s, "0-1 {") || StartsWith(s, "1/2-1/2 {");
}

// ---------------------------------------------------------------------------
// A game.
struct Control {
  const char* level;  // as sent: "level 0 0:15 1"
  int moves;          // 0 sudden death
  // Times are in hundredths of a second, the unit of the "time" and "otim" commands.
  int base_cs;
  int increment_cs;
};

struct Side {
  Engine* engine;
  bool ours;
  int clock_cs;
  // Advances only under a control with a move count; see the clock update in PlayGame.
  int moves_made;
};

struct GameOutcome {
  std::string result;  // "1-0", "0-1", "1/2-1/2"
  std::string reason;
};

// Lines from the program that came while the judge saw no end: only a
// resignation may end the game; any other result line is a false claim.
bool CheckUnexpectedLine(const std::string& line, bool ours, GameOutcome* outcome, int ours_white) {
  // Only the program is judged by what it prints; the opponent's chatter is passed over.
  if (!ours) return false;
  // A refusal is recorded but does not end the game: reading goes on, and the clock decides if no
  // move follows.
  if (StartsWith(line, "Illegal move")) Fail("the program refused a move: " + line);
  if (!IsResultLine(line)) return false;
  if (line.find("resigns}") != std::string::npos) {
    outcome->result = ours_white ? "0-1" : "1-0";
    outcome->reason = "resignation";
    return true;
  }
  Fail("claim the rules do not support: " + line);
  return false;
}

// The announcement that the program owes for the end of the game.
std::string ExpectedClaim(End end, int winner_white) {
  // The texts must equal the program's lines character for character, since CollectClaim compares
  // whole lines. An empty string means that nothing is owed.
  switch (end) {
    case End::kMate: return winner_white ? "1-0 {White mates}" : "0-1 {Black mates}";
    case End::kStalemate: return "1/2-1/2 {stalemate}";
    case End::kRepetition: return "1/2-1/2 {Drawn by 3-fold repetition}";
    case End::kFifty: return "1/2-1/2 {Drawn by 50-move rule}";
    default: return "";
  }
}

// Reads the program's output for up to five seconds, skipping everything but result lines. The
// first result line other than the expected one is a failure, except a claim of insufficient
// material, which is checked against the board because it can be true alongside another ending.
void CollectClaim(Engine& ours, const std::string& expected, bool required) {
  const long long deadline = NowMs() + 5000;
  std::string line;
  while (ReadLine(ours, deadline, &line)) {
    if (line == expected) return;
    if (IsResultLine(line) && line != "1/2-1/2 {Insufficient material}") {
      Fail("wrong announcement: \"" + line + "\" where \"" + expected + "\" was due");
      return;
    }
    if (line == "1/2-1/2 {Insufficient material}" && !DeadPosition())
      Fail("insufficient material claimed where mate is possible");
  }
  if (required) Fail("no announcement \"" + expected + "\"");
}

// Marks an outcome that main answers by replaying the game; it is compared by its text.
constexpr const char* kOpponentEnded = "the opponent ended";

// Plays one game as referee: reads a move from the side to move, charges its clock, checks and
// plays the move in the judge, then passes it to the other engine. Only the mover is read, so
// whatever the other prints meanwhile waits in its pipe until its own turn or CollectClaim.
GameOutcome PlayGame(Engine& program, Engine& opponent, const Control& c, bool ours_white,
                     Judge* judge) {
  StartJudge(judge);
  for (Engine* e : {&program, &opponent}) {
    Send(*e, "new");
    Send(*e, c.level);
    Send(*e, "post");
    // The program thinks on the opponent's time, which exercises pondering; the opponent does not.
    Send(*e, e == &program ? "hard" : "easy");
  }
  Side white = {ours_white ? &program : &opponent, ours_white, c.base_cs, 0};
  Side black = {ours_white ? &opponent : &program, !ours_white, c.base_cs, 0};
  GameOutcome outcome;
  // Only White is told to go. After "new" an engine plays Black, so the other side starts by
  // itself on receiving the first move.
  Send(*white.engine, "time " + std::to_string(white.clock_cs));
  Send(*white.engine, "otim " + std::to_string(black.clock_cs));
  Send(*white.engine, "go");
  for (;;) {
    Side& mover = judge->side ? white : black;
    Side& other = judge->side ? black : white;
    const long long start = NowMs();
    // Beyond its clock the mover has lost; a little more is waited for the
    // record of how late it was.
    const long long deadline = start + mover.clock_cs * 10LL + 2000;
    std::string line, move_text;
    while (ReadLine(*mover.engine, deadline, &line)) {
      if (StartsWith(line, "move ")) {
        move_text = line.substr(5);
        break;
      }
      if (CheckUnexpectedLine(line, mover.ours, &outcome, ours_white)) return outcome;
    }
    const long long used_ms = NowMs() - start;
    // Tested before the clock, because an engine that ended has also sent no move and would
    // otherwise be booked as a loss on time.
    if (mover.engine->ended) {
      outcome.result = "*";
      // The opponent's failure is no fault of the program: the game is
      // played again.
      if (!mover.ours) {
        outcome.reason = kOpponentEnded;
        return outcome;
      }
      Fail(mover.engine->name + " ended during the game");
      return outcome;
    }
    // Whole hundredths are charged and the rest dropped: 1234 ms costs 123. A clock at exactly
    // zero has not yet lost.
    mover.clock_cs -= static_cast<int>(used_ms / 10);
    if (move_text.empty() || mover.clock_cs < 0) {
      if (mover.ours) Fail("the program lost on time");
      outcome.result = judge->side ? "0-1" : "1-0";
      outcome.reason = judge->side ? "White forfeits on time" : "Black forfeits on time";
      return outcome;
    }
    mover.clock_cs += c.increment_cs;
    // At 20 moves per period, the 20th, 40th and later multiples add the base time again. With
    // sudden death the zero stops the expression before the remainder is taken.
    if (c.moves && ++mover.moves_made % c.moves == 0) mover.clock_cs += c.base_cs;
    const Move m = FindMove(move_text, judge->side);
    if (!m) {
      Fail(mover.engine->name + " played an illegal move: " + move_text);
      outcome.result = "*";
      return outcome;
    }
    // Taken before Play, which turns the side to move over.
    const int mover_white = judge->side;
    const End end = Play(judge, m);
    // The program hears the opponent's last move too: it announces mates
    // and draws after the move it receives.
    Send(*other.engine, "time " + std::to_string(other.clock_cs));
    // Clocks are given from the receiver's view: "time" is its own, "otim" the mover's after the
    // increment. The move goes out in the judge's spelling, whatever form the mover used.
    Send(*other.engine, "otim " + std::to_string(mover.clock_cs));
    Send(*other.engine, judge->moves.back());
    if (end == End::kNone) continue;
    const bool program_moved = mover.ours;
    switch (end) {
      case End::kMate:
        outcome.result = mover_white ? "1-0" : "0-1";
        outcome.reason = mover_white ? "White mates" : "Black mates";
        break;
      case End::kStalemate: outcome = {"1/2-1/2", "Stalemate"}; break;
      case End::kRepetition: outcome = {"1/2-1/2", "Draw by repetition"}; break;
      case End::kFifty: outcome = {"1/2-1/2", "Draw by fifty move rule"}; break;
      case End::kDeadPosition: outcome = {"1/2-1/2", "Insufficient material"}; break;
      default: outcome = {"1/2-1/2", "Game too long, adjudicated"}; break;
    }
    // The mover is passed as the winner, since only the side that just moved can have given mate.
    const std::string expected = ExpectedClaim(end, mover_white);
    // A stalemate is announced by the side that has no move to play.
    const bool required = !expected.empty() && !(end == End::kStalemate && program_moved);
    if (!expected.empty() || end == End::kDeadPosition) CollectClaim(program, expected, required);
    return outcome;
  }
}

// pgn-extract reads the saved game back as coordinate moves.
void CheckSavedGame(const std::string& file, const Judge& judge, const std::string& work) {
  const char* tool = nullptr;
  for (const char* candidate : {"/usr/bin/pgn-extract", "/usr/games/pgn-extract"})
    if (access(candidate, X_OK) == 0) tool = candidate;
  // A missing tool is noted and not counted as a failure, so the match also runs on machines
  // without it.
  if (!tool) {
    fprintf(stderr, "note: pgn-extract not found, the saved game is not read back\n");
    return;
  }
  const std::string moves = work + "/moves.txt", errors = work + "/errors.txt";
  const std::string command = std::string(tool) + " -Wuci --notags -s -o " + moves + " " + file +
                              " 2>" + errors;
  if (system(command.c_str()) != 0) Fail("pgn-extract failed on " + file);
  std::ifstream err(errors);
  std::stringstream complaint;
  complaint << err.rdbuf();
  // Any text on the error stream counts as a failure, even when the tool exits with 0.
  if (!complaint.str().empty()) Fail("pgn-extract complains about " + file + ": " + complaint.str());
  std::ifstream in(moves);
  std::string word;
  std::vector<std::string> read;
  while (in >> word) {
    if (word == "*" || word == "1-0" || word == "0-1" || word == "1/2-1/2") continue;
    // pgn-extract writes promotions in capitals.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    read.push_back(word);
  }
  // Both lists hold lower-case coordinate text, so they must agree move for move and in length.
  if (read != judge.moves) {
    std::string got, want;
    for (const std::string& w : read) got += w + " ";
    for (const std::string& w : judge.moves) want += w + " ";
    Fail("saved game " + file + " reads back as\n  " + got + "\ninstead of\n  " + want);
  }
}

// The game file has a fixed slot of ten bytes for each half-move, with the move right-aligned and
// a newline last: "       d4\n". Slot 1 covers bytes 10 to 19, so byte 19 must be the newline and
// byte 18 must not be blank.
void CheckGameFile(const std::string& name, const Judge& judge) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  if (text.size() != 10u * judge.moves.size()) {
    Fail(name + " holds " + std::to_string(text.size()) + " bytes for " +
         std::to_string(judge.moves.size()) + " half-moves");
    return;
  }
  for (size_t i = 0; i < judge.moves.size(); i++)
    if (text[10 * i + 9] != '\n' || text[10 * i + 8] == ' ') Fail(name + ": slot " + std::to_string(i));
}

// Starts the opponent and waits for the end of its feature list.
Engine StartOpponent(const std::vector<std::string>& argv_text, const std::string& work,
                     FILE* transcript) {
  // If "done=1" does not come within five seconds the opponent is used all the same, so engines
  // without a feature list can play.
  Engine e = Start("opponent", argv_text, work, transcript);
  Send(e, "xboard");
  Send(e, "protover 2");
  std::string line;
  const long long deadline = NowMs() + 5000;
  while (ReadLine(e, deadline, &line))
    if (line.find("done=1") != std::string::npos) break;
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: tuvrak_match <wtuvrakx> <work dir> <opponent> [arguments]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // A fresh directory: the program numbers its game files from the first
  // free number.
  const std::string work = argv[2];
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  InitializeTestEngine();
  FILE* transcript = fopen((work + "/transcript.txt").c_str(), "w");
  Engine program =
      Start("tuvrak", {std::filesystem::absolute(argv[1]).string()}, work, transcript);
  std::vector<std::string> opponent_argv;
  for (int i = 3; i < argc; i++) opponent_argv.push_back(argv[i]);
  Engine opponent = StartOpponent(opponent_argv, work, transcript);

  Send(program, "xboard");
  Send(program, "protover 2");
  // Speaking the first version of the protocol, the program refuses
  // "protover" as a move.
  std::string line;
  const long long deadline = NowMs() + 5000;
  while (ReadLine(program, deadline, &line))
    if (line == "Illegal move: protover") break;

  const Control controls[] = {
      {"level 0 0:15 1", 0, 1500, 100},
      {"level 20 0:20 0", 20, 2000, 0},
  };
  int game = 0;
  int games_started = 0;
  for (const Control& c : controls) {
    const bool ours_white = game % 2 == 0;
    Judge judge;
    GameOutcome outcome;
    for (int attempt = 0; attempt < 3; attempt++) {
      outcome = PlayGame(program, opponent, c, ours_white, &judge);
      games_started++;
      if (outcome.reason != kOpponentEnded) break;
      fprintf(stderr, "note: the opponent ended during game %d; it is played again\n", game + 1);
      waitpid(opponent.pid, nullptr, 0);
      opponent = StartOpponent(opponent_argv, work, transcript);
    }
    if (outcome.reason == kOpponentEnded) Fail("the opponent kept ending");
    game++;
    printf("game %d (%s, Tuvrak %s): %s {%s} after %d half-moves\n", game, c.level,
           ours_white ? "White" : "Black", outcome.result.c_str(), outcome.reason.c_str(),
           judge.plies);
    fflush(stdout);
    const std::string result = "result " + outcome.result + " {" + outcome.reason + "}";
    for (Engine* e : {&program, &opponent}) {
      Send(*e, result);
      Send(*e, "force");
    }
    const std::string saved = work + "/saved" + std::to_string(game) + ".pgn";
    Send(program, "savegame " + saved);
    std::string reply;
    bool saved_ok = false;
    const long long save_deadline = NowMs() + 10000;
    while (ReadLine(program, save_deadline, &reply))
      if (reply == "PGN save complete.") {
        saved_ok = true;
        break;
      }
    if (!saved_ok) Fail("no \"PGN save complete.\" after savegame");
    else CheckSavedGame(saved, judge, work);
    // Start-up opened game.001, which the first "new" keeps (no move was
    // made in it); each later "new" takes the next number.
    char name[64];
    snprintf(name, sizeof(name), "/game.%03d", games_started);
    CheckGameFile(work + name, judge);
  }

  for (Engine* e : {&program, &opponent}) Send(*e, "quit");
  const long long quit_deadline = NowMs() + 10000;
  bool complete = false;
  while (ReadLine(program, quit_deadline, &line)) complete |= line == "execution complete.";
  if (!complete) Fail("no \"execution complete.\" after quit");
  int status = 0;
  waitpid(program.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the program did not exit with code 0");
  kill(opponent.pid, SIGTERM);
  waitpid(opponent.pid, nullptr, 0);
  if (transcript) fclose(transcript);
  printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
  return failures ? 1 : 0;
}
