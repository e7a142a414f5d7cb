// The console's base services, on the core: output under the display mask
// with its copy to the log, console input and the command line's words, move
// and position notation (SAN, coordinates, FEN), the search output formats,
// PGN reading and the game's tags, the game file and its slots, and the game
// state and settings that the book, the EPD glue and the commands all share.
// Nothing here runs a command: the command interpreter lives above.
#pragma once

#include <cstddef>

#include "core/core.h"

// Output selection mask (see the "display" command); 4095 marks output that
// is always shown and always logged.
extern int display_options;
// The console's print hook: text shown under the mask, and logged.
void WriteConsoleOutput(int mask, const char* text);
// Every write to the log ends with this: a failed one is reported.
void FlushLog();
// Reads the stored initial position (initial_position_text) into root_tree.
void ReadInitialPosition();

// Notation.
extern int long_output;
extern Move ponder_move_list[kMaxMovesPerPly];
extern int ponder_move_count;

Move ParseMoveText(int ply, SearchTree* tree, const char* text, int wtm,
                   int silent, int use_ponder_list);
Move ParseCoordinateMove(SearchTree* tree, const char* text, int ply, int wtm,
                         int silent, int use_ponder_list);
const char* FormatMoveSAN(Move move, SearchTree* tree, int ply, int wtm);
const char* FormatCoordinateMove(Move move);
// 1 when the position was set up; 0 when it was refused (the old one stays).
int ParseFEN(int nargs, char** args, int flag);
// One king a side, no pawn on a back rank, at most 16 men and 8 pawns a side
// (the move lists are sized by that); prints what is wrong otherwise.
bool FenBoardIsSound(const int8_t* board);
// The position as "setboard" reads it back: board, side, castling rights and
// the en-passant square, without the move counters.
void FormatPositionText(const int8_t* board, int side, const PlyState* ps, char* text);

// Version text of banners and greetings.
constexpr const char* kVersionText = "17.14";

// Directories (127 characters at most): book and learning files, log and game
// files, the tablebase directory list, and the rc file.
constexpr int kPathSize = 128;
extern char bookpath[kPathSize];
extern char logpath[kPathSize];
extern char tbpath[kPathSize];
extern char rc_path[kPathSize];

// Command lines: the line being executed and its words. Words past nargs are
// empty text.
constexpr int kInputLineSize = 512;
constexpr int kMaxWords = 32;
constexpr int kWordSize = 128;
extern char input_line[kInputLineSize];
extern char* args[kMaxWords];
extern int nargs;

// Where command lines come from: standard input, the rc file, or a file
// named by "input".
extern FILE* input_stream;

// Mode flags.
extern int batch_mode;
extern int xboard_mode;
extern int ics_mode;
extern int epd_glue_enabled;
extern int new_game_pending;
extern int ansi_on;

// Files opened at start-up and kept for the run.
extern int log_id;  // NNN of log.NNN and game.NNN, 1..299; 0 without them
extern FILE* history_file;
extern FILE* book_file;
extern FILE* books_file;
extern FILE* selection_book_file;
extern FILE* computer_book_file;
extern FILE* book_learn_file;
extern FILE* position_file;
extern FILE* position_learn_file;
extern uint32_t book_version;

// Settings that start-up and the command line set; later commands own them.
extern int learning;  // 1 book, 2 position, 4 result
extern int book_width;
extern int whisper_level;
extern int kibitz_level;
extern int tell_channel;
extern int8_t resign_threshold;
extern uint8_t resign_count;
extern uint8_t draw_count;
extern int accept_draws;

// The position the display commands show.
extern Position display_position;
// The move the program expects the opponent to play, and the end-of-game flag.
extern Move ponder_move;
extern int game_over;

// PGN tags of the game; White and Black hold 63 characters, the rest 31.
struct PGNTags {
  char event[32];
  char site[32];
  char date[32];
  char round[32];
  char white[64];
  char white_elo[32];
  char black[64];
  char black_elo[32];
  char result[32];
};
extern PGNTags pgn_tags;
// A new game's tags: the program's names and Result "*".
void ResetPGNTags();
void SetResultTag(const char* result);
// The nine tag lines, values escaped as PGN wants them.
void WritePGNTags(FILE* out);

// Console input. ReadInputLine: 1 a line was delivered, 0 none is complete
// (or an input file just ended), -1 end of standard input.
int ReadInputLine(char* buffer, int wait);
int FillInputBuffer();
int SplitWords(const char* line, const char* delimiters, char** words);
// A decimal number from a word, clamped to the int range (0 for no digits).
int ReadClampedNumber(const char* word);
// Numbers that users give to commands: the whole word must be the number
// (an optional sign, digits and, for the decimal, a fraction or exponent)
// and lie from low to high. 1 with *value set; 0 otherwise, *value as it was.
int ReadIntInRange(const char* word, int low, int high, int* value);
int ReadDecimalInRange(const char* word, double low, double high, double* value);
// 0 when word index of the line was too long for a word and SplitWords cut it.
int WordFitsWhole(const char* line, const char* delimiters, int index);
// Opens the file named by args[1] (the line split with " \t;=") for a
// command to write; a name that was cut is refused, since it would name
// another file. nullptr after a message.
FILE* OpenOutputFile();
// Closes a file written by a command; 0 after a message when any write or
// the close failed.
int CloseOutputFile(FILE* file, const char* name);
int PollInput();
// 1 when standard input is the input, nothing of it is pending and its pipe
// or file has nothing more to give (also when PollInput does not look).
int StandardInputHasEnded();
// Makes an opened file the input stream; the current stream and its pending
// text are kept aside until the file ends or "exit" leaves it. 0 when too
// many files are open.
int PushInputStream(FILE* stream);
// Closes the current input file and returns to the stream it interrupted.
void PopInputStream();
// Makes the files being read as input (the current one and those it
// interrupted) known as the program's own: no writer may empty them.
void RegisterInputStreams();
// Drops the pending text of the current stream.
void EmptyPendingInput();
// 1 when a '!' line may run in the shell: typed at the console, or in a file
// the console user chose, but never from an interface, a chess server, a
// test file or a file that a test file opened.
int ShellEscapeAllowed();
// Opens a file of commands, moves or positions for reading. nullptr after a
// message when it is the program's own log or game file or neither a
// regular file nor a terminal, or when it cannot be opened or is a
// directory: then missing is printed (a format that may hold the name's %s),
// unless it is nullptr and *refused is 0 for the caller to say so.
FILE* OpenCommandFile(const char* name, const char* missing, int* refused = nullptr);

// Terminal codes; nothing is written unless standard output is a terminal
// and "ansi" is on.
void SetReverseVideo();
void SetNormalVideo();

// Game file: slot i of game.NNN is half-move i; a pass for the side to move
// (or its take-back); a character counter.
void WriteGameSlot(int index, const char* text);
int ReadGameSlot(int index, char* word, int size);
void RecordPass();
// A pass lets the other side move: a double step of the side that passes can
// no longer be taken en passant.
void ForgetEnpassantSquare(SearchTree* tree);
// 1 when the stored start position has Black to move: slot 0 of its game
// file is then the pass that gives Black the move, not a pass in the game.
int StartPositionHasBlackToMove();
int CountChar(const char* text, char c);
// Log and game files: "<logpath>/<kind>.NNN", NNN from 1 to kLastLogId.
constexpr int kLastLogId = 299;
void GameFileName(char* name, size_t size, const char* kind, int id);
// 1 when something stands under the name (looked at without opening it).
int NameIsTaken(const char* name);
// The first number from first up to kLastLogId for which neither log.NNN nor
// game.NNN exists, so that a new game never writes over an earlier one; 0
// when there is none.
int FindFreeLogId(int first);
// start.NNN beside game.NNN holds the position a set-up game began with, so
// that a continued game ("c") replays from it; a game from the standard
// position has none.
void StoreStartPositionFile();
void LoadStartPositionFile();

// Search output and display formats.
// xboard "post": thinking lines for the interface.
extern int post_mode;
// Title shown with the channel number of "tell" lines (31 characters).
extern char channel_title[32];
// Text of the last principal variation, for kibitz lines.
constexpr int kKibitzTextSize = 2048;
extern char kibitz_text[kKibitzTextSize];

// Formats; each returns a text of its own, valid until its next call.
const char* FormatScore(int score);       // 7 characters
const char* FormatScoreShort(int score);
const char* FormatHoursMinutes(int centiseconds);

// kind 5: a completed iteration, 6: a new best move during one. The line is
// extended from the transposition table when it ended in it.
void PrintVariationLine(SearchTree* tree, int kind, int wtm, int time, int score,
                        PrincipalVariation* line);
// Kibitz, whisper and tell lines for a chess server and the xboard "post"
// line; kind 1 mate announcement ... 6 new best move.
void SendKibitz(int time, int kind, int depth, int score, uint64_t nodes, int flag,
                int hits, const char* text);
const char* FormatVariation(int wtm, SearchTree* tree, PrincipalVariation line);
void PrintPieceSquareValues(const int8_t* white, const int8_t* black);
void PrintSplitState(SearchTree* tree, int level, int indent, int deepest_ply);
void PrintTablebaseLine(SearchTree* tree, int wtm);

// Makes the root position the start of a new game: move 1, a pass in slot 0
// when Black is to move, and the position stored as the initial one.
void MakeRootTheGameStart(SearchTree* tree);
// What every position command leaves: the root as the new game's start, no
// ponder move, no line kept from the last search, the game not over, and the
// tablebase line when the tables hold the position.
void StartGameFromPosition(SearchTree* tree);
// The root position stored as the game's initial one (initial_position_text
// and start.NNN).
void StoreInitialPosition(SearchTree* tree);
// What "setboard" does with input_line: its FEN words set up a new game's
// start; a refused position leaves the game as it was.
void SetBoardFromInputLine(SearchTree* tree);
// The game in progress, kept aside while a tool (annotation, a book build)
// plays through other games on the same tree and game variables: all of it is
// put back, the game file included (the replayed moves go to a scratch file
// meanwhile, and no start file is stored for the game's number).
struct GameInProgress {
  Position pos;
  PlyState ply_state;
  uint64_t rep_list_w[kRepListSize], rep_list_b[kRepListSize];
  std::ptrdiff_t rep_fill_w, rep_fill_b;
  int wtm, move_number, root_wtm, game_over, moves_out_of_book, last_mate_score;
  int opening, middle_game, end_game, lazy_eval_margin;
  char initial_position_text[sizeof(::initial_position_text)];
  Move ponder_move;
  PrincipalVariation last_pv;
  Position display_position;
  PGNTags tags;
  FILE* history_file;
  int log_id;
};
void SetGameAside(GameInProgress* g);
void PutGameBack(const GameInProgress* g);
// The engine's side of a new game, shared with the referee link's games: the
// standard start, White to move at move 1, an empty table, no ponder move
// and no line kept from the last search.
void ResetGameToStart();

// PGN reading. ReadPGNToken: 1 a tag line, 0 a move token in input_line, 2
// a move found in a comment or variation (mode 1: the first move of a
// variation, each move of a comment), -1 end of file; a call without a file
// resets the reader. Modes: 0 normal, 1 also moves inside comments, -1 drop
// the rest of the line first, -2 only the line count, 3 as 0 but one game
// only: the next game's first tag line ends it (-1), 4 as 1 for one game, 5
// go on to that next game: its first tag line is taken (1; -1 when no game
// waits).
extern int play_percent;
int ReadPGNToken(FILE* file, int mode);
// The move of a token, 0 when it is none, -1 for "exit".
int ParsePGNMove(const char* token, SearchTree* tree, int ply, int wtm);
// After one game was read in mode 3 (or up to its result): the games that
// follow in the file; moves before the next tags count as a game when
// rest_is_a_game (the game ended at its result). Reads the file to its end.
int CountPGNGamesLeft(FILE* file, int rest_is_a_game);

// Settings the commands own and the book and the referee link read.
// Pondering allowed ("sn" turns it off).
extern int ponder_on;
// The auto232 printer link, when it is on.
extern FILE* auto232_file;
// Ratings of the program and its opponent (book and result learning).
extern int program_rating;
extern int opponent_rating;
