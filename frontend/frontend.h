// The console program above its base services (console/console.h): start-up,
// the main game loop, the command interpreter and the command handlers,
// pondering and the input handled during a search, analyze mode, annotation,
// the board editor, test suites and the benchmark. The console installs its
// search host (core.h) at start-up: the search reports and asks through it.
#pragma once

#include "console/console.h"

// Installs the console's hooks as the search host.
void InstallConsoleSearchHost();

// Evaluation test: prints the board and the static score of each position
// of a file ("title", "setboard" and "end" lines).
void RunEvalTest(const char* file);
// ---------------------------------------------------------------------------
// The console program: start-up, the command interpreter and the position
// commands.

// Settings restored by every new game, as they stood after the rc file.
struct SettingsSnapshot {
  int book_width;
  int whisper_level;
  int kibitz_level;
  int tell_channel;
  int resign_threshold;
  int resign_count;
  int draw_count;
  int learning;
  int accept_draws;
};
extern SettingsSnapshot settings_snapshot;
void SaveSettingsSnapshot();

// Start-up and the main loop.
[[noreturn]] void Main(int argc, char** argv);
// Makes the program's own open files (log, game, book and learning files,
// the input files) known to the file opener, which refuses them to readers
// and writers.
void RegisterOwnFiles();
void InitializeProgram(int continue_game);

// The command interpreter.
enum MatchKind { kMatchPrefix, kMatchExact, kMatchFenLine };
using CommandHandler = int (*)(SearchTree* tree);
struct CommandEntry {
  const char* keyword;
  MatchKind match;
  int held_back;       // 1: returns 2 while thinking or pondering
  const char* except;  // a beginning that does not select this entry
  CommandHandler handler;
};
extern const CommandEntry command_table[];
extern const int command_count;
int MatchKeyword(const char* keyword, const char* word);
// Index in command_table of the entry that a first word selects, or -1.
int FindCommand(const char* word);
int ExecuteCommand(SearchTree* tree);

// Handlers defined outside the interpreter's own file.
int HandleHelp(SearchTree* tree);
int HandleSetboard(SearchTree* tree);
int HandleFenLine(SearchTree* tree);
int HandleFlip(SearchTree* tree);
int HandleFlop(SearchTree* tree);
int HandleWild(SearchTree* tree);
int HandleSavepos(SearchTree* tree);
int HandlePerft(SearchTree* tree);
int HandlePerf(SearchTree* tree);
int HandleInput(SearchTree* tree);
int HandleEvtest(SearchTree* tree);
int HandleTags(SearchTree* tree);
int HandlePgn(SearchTree* tree);

// The tools: analyze mode, the board editor and game annotation.
// EditBoard: 1 when a playable position was set up, 0 when the edit was
// abandoned or refused (the position before it is back).
void RunAnalyzeMode();
// "exit" or a beginning of "back": a line for the analyze loop itself.
int IsAnalyzeModeLine(const char* word);
int EditBoard();
void AnnotateGame();
// The board as an HTML table of images, and the evaluation symbol of a score
// (text for HTML, a numeric glyph for PGN) from White's side.
void WriteHtmlBoard(SearchTree* tree, int wtm, FILE* out);
const char* FormatScoreSymbol(int text_form, int mover_wtm, int score);
int HandleAnalyze(SearchTree* tree);
int HandleEdit(SearchTree* tree);
int HandleAnnotate(SearchTree* tree);

// ---------------------------------------------------------------------------
// Search output and display formats, the test suite and the benchmark, and
// the console state that the search reads.

// Handles the lines typed during a search (called when PollInput reports
// one); may set time_abort to end the search.
void HandleSearchInput(int ply);

// Tablebases: the block cache's size and buffer, set-up state, and the
// registration that "egtb" and "tbpath" run.
extern void* tablebase_cache_buffer;
extern int tablebases_ready;
void RegisterTablebases();
int HandleEgtb(SearchTree* tree);
int HandleCache(SearchTree* tree);

// Test suites and the benchmark.
void RunTestSuite(const char* name);
// One line of a test or evaluation-test file, at most kTestLineSize - 1
// characters; the rest of a longer line is dropped with a message, and
// carriage returns become blanks. 0 at the end of the file.
constexpr int kTestLineSize = 512;
int ReadTestLine(FILE* file, char* line);
// A title line between two rules, the words cut to the line's width.
void PrintTitle(char** words, int count);
void RunBenchmark();

// Command handlers of the search's tools and limits.
int HandleTest(SearchTree* tree);
int HandleBench(SearchTree* tree);
int HandleDisplay(SearchTree* tree);
int HandleSearchTime(SearchTree* tree);
int HandleSearchDepth(SearchTree* tree);
int HandleSearchNodes(SearchTree* tree);
int HandlePost(SearchTree* tree);
// save_flag 1 only takes the settings snapshot; 0 starts a new game (the
// start position, empty tables, new log and game files).
void StartNewGame(int save_flag);

// ---------------------------------------------------------------------------
// Playing games: clocks and the new-game routine, PGN reading, pondering and
// the input handled during a search, the main game loop and the game, time
// and record commands.

// Game files and clocks.
extern int cpu_count;  // processors announced to a chess server; 0 shown as 1
// whose: 0 the program's clock, otherwise the opponent's.
void UpdateClocks(int whose, int used);
// Numbers joined by ':' read in base 60 ("5:30" gives 330).
int ParseClockText(const char* text);
// Seconds with an optional decimal fraction ("2", "0.5", "2.05") in
// centiseconds (digits past the second decimal are dropped); -1 when the
// word is not such a number.
int ParseDecimalSeconds(const char* word);
void DelayMilliseconds(int milliseconds);

// Pondering. RunPonderSearch: 0 none made, 1 the predicted move came and the
// reply is searched, 2 it ended with no line waiting, 3 a line waits in
// input_line.
extern int ponder_outcome;  // 0, 1 predicted move played, 2 a line waits
extern int ponder_value;
extern char hint_text[32];
int RunPonderSearch(int wtm);

// Move numbers far beyond any game (the fifty-move rule ends every game
// before move 6000) are refused: the slot offsets must stay in range.
constexpr int kMostMoves = 100000;

// The main game loop and its state.
extern int force_mode;
extern int program_wtm;
extern int previous_value;
extern int wait_start_time;
extern int input_time;
extern uint8_t resign_counter;
extern uint8_t draw_counter;
extern char book_ponder_text[32];
extern char alarm_char;
extern int auto232_delay;
[[noreturn]] void RunMainLoop();
// 1 when no sequence of legal moves can mate either king: bare kings, a lone
// minor piece, or bishops alone that all stand on squares of one colour.
int IsDeadPosition(const SearchTree* tree);
// Sends a move to the auto232 link after its delay.
void SendAuto232Move(Move move, int black);

// Game and protocol commands.
int HandleBookPonder(SearchTree* tree);
int HandleWhite(SearchTree* tree);
int HandleBlack(SearchTree* tree);
int HandleNew(SearchTree* tree);
int HandleGo(SearchTree* tree);
int HandleSP(SearchTree* tree);
int HandleForce(SearchTree* tree);
int HandleUndo(SearchTree* tree);
int HandleRemove(SearchTree* tree);
int HandleReset(SearchTree* tree);
int HandleMoveNumber(SearchTree* tree);
int HandleSearchMove(SearchTree* tree);
int HandleHint(SearchTree* tree);
int HandlePonder(SearchTree* tree);
int HandleHard(SearchTree* tree);
int HandleEasy(SearchTree* tree);
int HandleDraw(SearchTree* tree);
int HandleResign(SearchTree* tree);
int HandleResult(SearchTree* tree);
// The result learning of a loss reported by "result" during the program's
// search, run once no search uses the tree.
void LearnResultAfterSearch(SearchTree* tree);
int HandleEnd(SearchTree* tree);

// Time-control commands.
extern int time_forfeit_ends_game;
int HandleTime(SearchTree* tree);
int HandleLevel(SearchTree* tree);
int HandleOtime(SearchTree* tree);
int HandleTimeleft(SearchTree* tree);
int HandleClock(SearchTree* tree);
int HandleSettc(SearchTree* tree);
int HandleOperator(SearchTree* tree);
int HandleSurplus(SearchTree* tree);
int HandleUsage(SearchTree* tree);
int HandleFlag(SearchTree* tree);
int HandleMode(SearchTree* tree);
int HandleTimeTest(SearchTree* tree);

// Engine settings commands.
extern int singular;  // shown by "extensions"; no search uses it
int HandleHash(SearchTree* tree);
int HandleHashp(SearchTree* tree);
int HandleLogpath(SearchTree* tree);
int HandleBookpath(SearchTree* tree);
int HandleTbpath(SearchTree* tree);
int HandleExtensions(SearchTree* tree);
int HandleSelective(SearchTree* tree);
int HandleEvaluation(SearchTree* tree);
int HandleDrawscore(SearchTree* tree);
int HandleNoise(SearchTree* tree);
int HandleSwindle(SearchTree* tree);
int HandleTrace(SearchTree* tree);

// Opponent and chess-server settings.
int HandleName(SearchTree* tree);
int HandleList(SearchTree* tree);
int HandleRating(SearchTree* tree);
int HandleComputer(SearchTree* tree);
int HandleKibitz(SearchTree* tree);
int HandleWhisper(SearchTree* tree);
int HandleChannel(SearchTree* tree);
int HandleAuto232(SearchTree* tree);
int HandleDelay(SearchTree* tree);
// A size word of "hash", "hashp" and "cache": its leading digits, times 1024
// with a 'K' anywhere in it and then times 1048576 with an 'M'. IsSizeWord:
// 1 when the word is digits followed by nothing but those letters and a
// last 'B'.
uint64_t ParseSizeWord(const char* word);
int IsSizeWord(const char* word);

// Display and information commands.
// A usage or error text straight to standard output (not logged).
void PrintUsage(const char* text);
// A memory size under mask 4095: label, then whole kilobytes below 1M, whole
// megabytes, or megabytes with one decimal; numbers width characters wide.
void PrintMemorySize(const char* label, int width, uint64_t bytes);
int HandleInfo(SearchTree* tree);
int HandleOutput(SearchTree* tree);
int HandleLog(SearchTree* tree);
int HandleHistory(SearchTree* tree);
int HandleScore(SearchTree* tree);
int HandleAlarm(SearchTree* tree);
int HandleAnsi(SearchTree* tree);
int HandleBatch(SearchTree* tree);

// Game-record commands.
int HandleSavegame(SearchTree* tree);
int HandleRead(SearchTree* tree);
int HandleLoad(SearchTree* tree);
// Continues the game of a game file ("c" at start-up): its moves replayed
// from the position the game began with.
void ContinueGame(SearchTree* tree, const char* game_file_name);
// The stored initial position as a FEN text of all six fields.
const char* CompleteFen(const char* text);
