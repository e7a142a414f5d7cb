// The EPD Kit: a small toolkit for chess positions in EPD form, SAN moves,
// PGN game records, whole-file EPD processing and the two-file referee link.
// It keeps one current position with its legal move list and a stack of the
// moves executed on it, and a token list of the last line split. Its move
// generator is its own (a plain square-array generator), independent of the
// engine's, so its counts can check the engine's.
//
// EPD, SAN and PGN text that leaves the kit follows the published PGN/EPD
// standard: four position fields, then operations "opcode operand...;"
// separated by one blank; string operands in double quotes with '\' before
// '"' and '\'.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Cell codes: White pawn, knight, bishop, rook, queen, king 0-5; Black 6-11.
constexpr int kEPDWhitePawn = 0, kEPDWhiteKing = 5;
constexpr int kEPDBlackPawn = 6, kEPDBlackKing = 11;
constexpr int kEPDEmpty = 12;
constexpr int EPDCellColour(int cell) { return cell < 6 ? 0 : 1; }  // 0 White
constexpr int EPDCellType(int cell) { return cell % 6; }  // pawn 0 ... king 5

// Castling flags.
constexpr int kEPDWhiteShort = 1, kEPDWhiteLong = 2, kEPDBlackShort = 4, kEPDBlackLong = 8;

struct EPDPosition {
  uint8_t cells[64];  // a1 = 0 ... h8 = 63
  int active;         // 0 White to move, 1 Black
  int castling;
  int enpassant;      // target square, -1 none
  int halfmove;
  int fullmove;
  int king_square[2];  // -1 when absent; EPDSetKingSquares fills it
};

// Move record: six 16-bit fields.
//   flags | from | to | moving cell | captured cell (12 none) | special
// special: 0 normal, 1 en passant, 2 castling short, 3 castling long,
// 4-7 promotion to knight, bishop, rook, queen.
struct EPDMove {
  uint16_t flags;
  uint16_t from;
  uint16_t to;
  uint16_t piece;
  uint16_t captured;
  uint16_t special;
};
static_assert(sizeof(EPDMove) == 12);
constexpr uint16_t kEPDFlagCheck = 1, kEPDFlagMate = 4, kEPDFlagStalemate = 8;

struct EPDOperand {
  std::string text;  // without quotes or escapes
  bool quoted;
};
struct EPDOperation {
  std::string opcode;
  std::vector<EPDOperand> operands;
};
struct EPDRecord {
  EPDPosition position;
  std::vector<EPDOperation> operations;
};

// Game record: the Seven Tag Roster, the result code, the moves and the
// position they start from.
enum EPDTag { kTagEvent, kTagSite, kTagDate, kTagRound, kTagWhite, kTagBlack, kTagResult };
constexpr int kEPDTagCount = 7;
extern const char* const epd_tag_names[kEPDTagCount];
// Result codes: White won, Black won, drawn, unknown.
constexpr int kResultWhite = 0, kResultBlack = 1, kResultDraw = 2, kResultNone = 3;
extern const char* const epd_result_texts[4];
struct EPDGame {
  std::string tags[kEPDTagCount];
  int result;
  EPDPosition start;
  int set_up;  // 1 when start is not the standard start position
  std::vector<EPDMove> moves;
};

// Referee commands (the "refcom" values) and requests ("refreq").
enum EPDRefereeCommand { kRefConclude, kRefDisconnect, kRefExecute, kRefFault, kRefInform,
                         kRefRespond, kRefReset, kRefCommandCount };
extern const char* const epd_referee_commands[kRefCommandCount];
enum EPDRefereeRequest { kReqFault, kReqReply, kReqSignOn, kReqSignOff, kReqCount };
extern const char* const epd_referee_requests[kReqCount];

// Longest line the kit reads from a file or a link, without its line feed.
constexpr int kEPDLineSize = 4095;

// ---------------------------------------------------------------------------
// Start and end.
const char* EPDRevisionDate();
void EPDInitialize();
// Releases every game record still held and resets the kit's state.
void EPDTerminate();
// Prints "EPD Fatal error: %s.\n" to standard error and ends with exit code 1.
[[noreturn]] void EPDFatal(const char* what);

// Tokens: blank-separated words of the last line given.
int EPDTokenize(const char* line);
int EPDTokenCount();
const char* EPDToken(int index);  // "" past the end

// The current position.
EPDPosition* EPDCurrentPosition();
void EPDSetInitialPosition(EPDPosition* position);
void EPDSetCurrentInitial();
void EPDSetKingSquares(EPDPosition* position);
// One king a side, no pawn on the first or last rank, the side not to move
// not in check.
int EPDIsLegal(const EPDPosition& position);
int EPDInCheck(const EPDPosition& position);  // the side to move

// Moves of the current position.
int EPDGenerateMoves();  // fills the list (with check and mate flags)
int EPDMoveCount();
const EPDMove* EPDMoves();
void EPDSortMovesBySAN();
// SAN of a move of the current position, with "+" or "#".
std::string EPDEncodeSAN(const EPDMove& move);
// SAN (checks and annotations optional), long algebraic or coordinate text;
// the matching move of the current list, or null.
const EPDMove* EPDDecodeSAN(const char* text);
// The list entry with the same squares, cells and special code, or null.
const EPDMove* EPDFindMove(const EPDMove& move);
// Executes a move on the current position and regenerates the move list.
void EPDExecute(const EPDMove& move);
// Like EPDExecute for a move that must be in the current list (fatal if not).
void EPDExecuteUpdate(const EPDMove& move);
void EPDRetract();
int EPDExecutedCount();
void EPDClearExecuted();
// Applies a move to any position (no list kept).
void EPDApplyMove(EPDPosition* position, const EPDMove& move);
// Legal moves of any position, with flags when with_flags is 1.
std::vector<EPDMove> EPDLegalMoves(const EPDPosition& position, int with_flags);
// Deepest perft the kit runs (a depth beyond it counts 0): each ply holds a
// frame of the recursion, and no count that deep could ever finish.
constexpr int kEPDMaxPerftDepth = 64;
uint64_t EPDPerft(const EPDPosition& position, int depth);
// SAN and move reading in any position (legal holds its flagged moves).
std::string EPDSANIn(const std::vector<EPDMove>& legal, const EPDMove& move);
int EPDDecodeIn(const std::vector<EPDMove>& legal, const char* text, EPDMove* move);

// EPD records. EPDDecode returns null when the line is not a record, and
// then sets *reason (when given) to what is wrong ("bad castling field").
EPDRecord* EPDDecode(const char* line, const char** reason = nullptr);
std::string EPDEncode(const EPDRecord* record);
EPDRecord* EPDCreateRecord();
void EPDReleaseRecord(EPDRecord* record);
EPDRecord* EPDRecordFromCurrent();  // no operations
// Sets the current position (hmvc and fmvn give the clocks); 1 when legal.
int EPDSetCurrentFromRecord(const EPDRecord* record);
EPDOperation* EPDFindOperation(EPDRecord* record, const char* opcode);
// The first operand of an operation that has one; null otherwise.
const char* EPDFirstOperand(EPDRecord* record, const char* opcode);
void EPDDeleteOperation(EPDRecord* record, const char* opcode);
// Appending replaces an operation with the same opcode.
void EPDAppendInteger(EPDRecord* record, const char* opcode, long long value);
void EPDAppendOperation(EPDRecord* record, const char* opcode,
                        const std::vector<EPDOperand>& operands);
// 1 when a move text names one of the operation's moves in the record's
// position ("Rd8" and "Rd8#" are one move); texts that are no move there
// compare as texts.
int EPDMoveInOperation(EPDRecord* record, const char* text, const char* opcode);
// The referee command of a record, or -1.
int EPDRefereeCommandOf(EPDRecord* record);

// Game records. The kit keeps every record it created until released.
EPDGame* EPDCreateGame();
void EPDReleaseGame(EPDGame* game);
void EPDReleaseAllGames();
void EPDCopyGameTags(EPDGame* to, const EPDGame* from);
void EPDSetGameStart(EPDGame* game, const EPDPosition& start);
void EPDAppendGameMove(EPDGame* game, const EPDMove& move);
// PGN text of the game; "" when a move does not replay.
std::string EPDGamePGN(const EPDGame* game);
// Tags from a referee record's operations named like the tags.
void EPDGameFromReferee(EPDGame* game, EPDRecord* record);

// Files. Every EPD file is read through the program's one opener: a
// directory, a FIFO or device, or one of the program's own open files is
// refused with its reason. missing is the message (with %s for the name)
// for a file that does not exist, or null to say nothing.
FILE* EPDOpenInput(const char* name, const char* missing);
// Opens a file to write ("w" or "a"); refuses the program's own open files
// (log, game file, ...). failed is the message (with %s) when it does not
// open, or null.
FILE* EPDOpenOutput(const char* name, const char* mode, const char* failed);

// What a processor does with one record (numbered by its line from 1):
// null when done, else why the record cannot be processed, phrased to
// follow "line N" ("is not a legal position").
using EPDRecordWork = std::function<const char*(EPDRecord* record, long line)>;
// Reads every line of in as a record and hands it to work. Reading stops at
// a line that is no record or that work refuses, which is reported with its
// number and the reason; 0 then, or when in does not open.
int EPDReadFile(const char* in, const char* missing, const EPDRecordWork& work);
// The same, and each record work leaves is written to out (flushed after
// each, every write checked). A fault says how many records out holds. In
// and out may not be one file; out may not be one of the program's own.
int EPDProcessFile(const char* in, const char* missing, const char* out, const EPDRecordWork& work);

// File processors; each returns 1 on success.
int EPDRepairFile(const char* in, const char* out);
int EPDPurgeFile(const char* opcode, const char* in, const char* out);
// A depth from 0 to kEPDMaxPerftDepth.
int EPDEnumerateFile(int depth, const char* in, const char* out, uint64_t* total);
struct EPDScoreGroup {
  long count, acd, acn, acs;
};
struct EPDScoreStats {
  long records;
  EPDScoreGroup all, solved, unsolved;
  int has_acd, has_acn, has_acs;
};
int EPDScoreFile(const char* in, EPDScoreStats* stats);

// Reads one line of at most kEPDLineSize characters; 0 at end of file, -1
// when the line is longer (the rest of it is skipped).
int EPDReadLine(FILE* file, std::string* line);

// The referee link over base.pc0 (to the referee) and base.pc1 (from it),
// two FIFOs that the referee makes before the link starts (other names are
// refused). The handler gets every request with *flag 1 and returns the
// reply (or null); clearing *flag ends the link without a reply. The link
// also ends, with 0, when the referee closes its end without "disconnect"
// or an interrupt (SIGINT) arrives; nothing waits beyond that.
using EPDCommHandler = EPDRecord* (*)(EPDRecord* request, int* flag);
int EPDComm(const char* base, EPDCommHandler handler);
