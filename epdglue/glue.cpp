// The glue's command set: recognition, dispatch, start and end, and the
// handlers of the file, display and tag commands.
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "epdglue/epdglue.h"
#include "epdglue/glue_internal.h"
#include "console/console.h"
#include "platform/epdkit/epdkit.h"

// Looks up the first word of a console line in the command table and runs the handler at the same
// index. The line is split into the kit's shared token list, from which the handlers take their
// parameters. A handler returns 1 or 0, and the dispatcher adds a fault line for a 0. Commands
// about the engine's position first copy it into the kit; those that load a record go the other
// way. The tag commands work on one game record, so EGInitialize has to run before them.
EPDGame* eg_default_game = nullptr;

namespace {

using Handler = int (*)();

// The index found here serves both eg_command_texts and handlers, so the two tables must keep the
// same order.
int FindGlueCommand(const char* name) {
  for (int i = 0; i < kEGCommandCount; i++)
    if (!std::strcmp(eg_command_texts[i].name, name)) return i;
  return -1;
}

int FindTag(const char* name) {
  for (int i = 0; i < kEPDTagCount; i++)
    if (!std::strcmp(epd_tag_names[i], name)) return i;
  return -1;
}

void PrintTagNames() {
  printf("Unknown tag name; available tag names are:\n");
  for (int i = 0; i < kEPDTagCount; i++) printf("   %s", epd_tag_names[i]);
  printf("\n");
}

// The message of the commands that name their input's absence.
constexpr const char* kCantRead = "Can't open %s for reading\n";

// A decimal number of digits only (at most nine), or -1.
long ParseCount(const char* text) {
  // Signs, blanks and an empty text give -1. Nine digits keep the value at 999999999 or less,
  // which a 32-bit long holds, so strtol cannot overflow.
  const size_t n = std::strlen(text);
  if (n == 0 || n > 9 || std::strspn(text, "0123456789") != n) return -1;
  return std::strtol(text, nullptr, 10);
}

int SaveGamePGN(const char* mode) {
  if (!EGCheckParameters(1)) return 0;
  // The text is made before the file is opened, so when there is no game text, mode "w" does not
  // truncate an existing file.
  const std::string text = EGGamePGN();
  if (text.empty()) return 0;
  FILE* out = EPDOpenOutput(EPDToken(1), mode, nullptr);
  if (!out) return 0;
  fprintf(out, "%s", text.c_str());
  // The error state has to be read before fclose ends the stream; fclose then reports a failure to
  // write out what was still buffered.
  const int failed = ferror(out);
  return fclose(out) == 0 && !failed;
}

int HandleApgn() { return SaveGamePGN("a"); }
int HandleSpgn() { return SaveGamePGN("w"); }

int HandleDpgn() {
  if (!EGCheckParameters(0)) return 0;
  const std::string text = EGGamePGN();
  if (text.empty()) return 0;
  printf("%s", text.c_str());
  return 1;
}

int HandleBfix() {
  if (!EGCheckParameters(2)) return 0;
  return EPDProcessFile(EPDToken(1), kCantRead, EPDToken(2), [](EPDRecord* r, long) -> const char* {
    std::vector<EPDOperation> kept;
    // The order is ce before pv whatever the record had; an absent one is skipped, and other
    // operations are dropped.
    for (const char* opcode : {"ce", "pv"})
      if (EPDOperation* op = EPDFindOperation(r, opcode)) kept.push_back(*op);
    r->operations = kept;
    return nullptr;
  });
}

int HandleDsml() {
  if (!EGCheckParameters(0)) return 0;
  EGPositionToKit(root_tree, 0, wtm);
  const int count = EPDGenerateMoves();
  if (count == 0) printf("No moves are available.\n");
  else if (count == 1) printf("There is 1 move available.\n");
  else printf("There are %hd moves available.\n", static_cast<short>(count));
  if (count == 0) return 1;
  EPDSortMovesBySAN();
  size_t column = 0;
  for (int i = 0; i < count; i++) {
    const std::string san = EPDEncodeSAN(EPDMoves()[i]);
    // A move takes a space plus its text, and the line stays below 80 characters: from column 75 a
    // three-letter move ends at 79 and fits, from column 76 it would make 80 and starts a new
    // line, without the space.
    if (column + 1 + san.size() < 80) {
      printf(" %s", san.c_str());
      column += 1 + san.size();
    } else {
      printf("\n%s", san.c_str());
      column = san.size();
    }
  }
  printf("\n");
  return 1;
}

int HandleDstr() {
  if (!EGCheckParameters(0)) return 0;
  std::string text;
  for (int i = 0; i < kEPDTagCount; i++) {
    text += '[';
    text += epd_tag_names[i];
    text += " \"";
    text += eg_default_game->tags[i];
    text += "\"]\n";
  }
  printf("%s", text.c_str());
  return 1;
}

int HandleDtpv() {
  if (!EGCheckParameters(1)) return 0;
  const int tag = FindTag(EPDToken(1));
  if (tag < 0) {
    PrintTagNames();
    return 0;
  }
  printf("[%s \"%s\"]\n", epd_tag_names[tag], eg_default_game->tags[tag].c_str());
  return 1;
}

int HandleStpv() {
  if (!EGCheckParameters(2)) return 0;
  const int tag = FindTag(EPDToken(1));
  if (tag < 0) {
    PrintTagNames();
    return 0;
  }
  std::string value = EPDToken(2);
  // The value is a single token, so underscores stand for spaces: New_York is stored as New York,
  // and an underscore itself cannot be stored.
  for (char& c : value)
    if (c == '_') c = ' ';
  if (tag == kTagResult) {
    // The game's termination marker follows the tag, so only the four
    // results are taken.
    int code = -1;
    for (int i = 0; i < 4; i++)
      if (value == epd_result_texts[i]) code = i;
    if (code < 0) {
      printf("A result is one of 1-0, 0-1, 1/2-1/2 and *\n");
      return 0;
    }
    // The record holds the result twice, as an index into epd_result_texts and as tag text. Both
    // are set only after the check above, so a refused value changes neither.
    eg_default_game->result = code;
  }
  eg_default_game->tags[tag] = value;
  return 1;
}

int HandleEnum() {
  if (!EGCheckParameters(3)) return 0;
  if (ParseCount(EPDToken(1)) < 0) {
    printf("usage: epdenum <depth> <file1> <file2> (a depth of 0 or more plies)\n");
    return 0;
  }
  const long depth = ParseCount(EPDToken(1));
  if (depth > kEPDMaxPerftDepth) {
    printf("epdenum: a depth of at most %d plies\n", kEPDMaxPerftDepth);
    return 0;
  }
  uint64_t total = 0;
  if (!EPDEnumerateFile(static_cast<int>(depth), EPDToken(2), EPDToken(3), &total)) return 0;
  printf("Enumeration to depth %ld totals %llu\n", depth, static_cast<unsigned long long>(total));
  return 1;
}

// Waits for a line before the next page; no pause for an interface or a
// script, and none once the input has ended.
int PauseForMore() {
  printf("\nPress <return> for more command help\n");
  fflush(stdout);
  if (!xboard_mode && input_stream == stdin && isatty(0)) {
    char line[kInputLineSize];
    ReadInputLine(line, 1);
  }
  printf("\n");
  return 1;
}

int HandleHelp() {
  if (!EGCheckParameters(0)) return 0;
  for (int i = 0; i < kEGCommandCount; i++) {
    if (i % 10 == 0) {
      if (i > 0) PauseForMore();
      printf("Available EPD glue command list\n-------------------------------\n");
    }
    printf("%s: %s\n", eg_command_texts[i].name, eg_command_texts[i].description);
  }
  return 1;
}

int HandleMore() {
  if (!EGCheckParameters(1)) return 0;
  const int index = FindGlueCommand(EPDToken(1));
  if (index < 0) {
    printf("Unknown command: %s\n", EPDToken(1));
    return 0;
  }
  const EGCommandText& t = eg_command_texts[index];
  printf("%s\n\n", t.heading);
  for (int i = 0; i < kEGParagraphLines && t.paragraph[i]; i++) printf("%s\n", t.paragraph[i]);
  return 1;
}

int HandleLrec() {
  if (!EGCheckParameters(2)) return 0;
  const long n = ParseCount(EPDToken(2));
  FILE* in = EPDOpenInput(EPDToken(1), nullptr);
  if (!in) return 0;
  std::string line;
  int status = 0;
  // A status above 0 is a line, below 0 an overlong line and 0 the end of the file. Overlong lines
  // keep the loop going and so count: for n = 3 the third read decides, and a file of two lines
  // ends with status 0 and fails.
  for (long i = 0; i < n && (status = EPDReadLine(in, &line)) != 0; i++) {
  }
  fclose(in);
  if (n <= 0 || status == 0) return 0;
  const char* why = "";
  EPDRecord* r = status > 0 ? EPDDecode(line.c_str(), &why) : nullptr;
  if (!r) {
    printf("EPD: %s line %ld ", EPDToken(1), n);
    if (status > 0) printf("is not an EPD record (%s)\n", why);
    else printf("is longer than %d characters\n", kEPDLineSize);
    return 0;
  }
  EPDSetCurrentFromRecord(r);
  EPDReleaseRecord(r);
  return EGPositionFromKit();
}

int HandlePfdn() {
  if (!EGCheckParameters(2)) return 0;
  return EPDProcessFile(EPDToken(1), nullptr, EPDToken(2), [](EPDRecord*, long) -> const char* { return nullptr; });
}

int HandlePfdr() {
  if (!EGCheckParameters(2)) return 0;
  return EPDRepairFile(EPDToken(1), EPDToken(2));
}

int HandlePfop() {
  if (!EGCheckParameters(3)) return 0;
  return EPDPurgeFile(EPDToken(1), EPDToken(2), EPDToken(3));
}

// Mate scores in whole moves: mate in n is 32768 - 2n, mated in n 2n + 1 - 32768.
int NormalisedScore(int v) {
  // The division rounds the distance down to whole moves: 32766 and 32765 both give 32766, mate in
  // 1, while 32764 and 32763 give 32764, mate in 2.
  if (v >= 32703) return 32768 - 2 * ((32768 - v) / 2);
  // Here -32766 and -32765 both give -32765, mated in 1, and -32768 gives -32767, mated in 0.
  if (v <= -32703) return 2 * ((v + 32768) / 2) - 32767;
  return v;
}

// The analysis of one record: search, then acd, acn, acs, ce and pv.
void AnalyseRecord(EPDRecord* r) {
  // EGPositionFromKit sets up ply_state[0]; ply 1 takes over the same castling, en-passant and
  // fifty-move state before the search.
  root_tree->ply_state[1] = root_tree->ply_state[0];
  // Depth and nodes are cleared because EGSearch does not call Iterate when there is at most one
  // legal move; the previous record's figures would otherwise be written for this one.
  iteration_depth = 0;
  ponder_on = 0;
  root_tree->nodes_searched = 0;
  const time_t start = time(nullptr);
  thinking = 1;
  const int value = EGSearch(wtm, 1);
  thinking = 0;
  const long long seconds = static_cast<long long>(time(nullptr) - start);
  EGPositionToKit(root_tree, 0, wtm);
  // A figure of zero is written as 1: a forced move leaves depth and nodes at 0, and a quick
  // search can take 0 whole seconds.
  EPDAppendInteger(r, "acd", iteration_depth ? iteration_depth : 1);
  EPDAppendInteger(r, "acn", root_tree->nodes_searched ? static_cast<long long>(root_tree->nodes_searched) : 1);
  EPDAppendInteger(r, "acs", seconds ? seconds : 1);
  EPDAppendInteger(r, "ce", NormalisedScore(value));
  EPDDeleteOperation(r, "pm");
  EPDDeleteOperation(r, "pv");
  std::vector<EPDOperand> pv;
  const PrincipalVariation& line = root_tree->best_line[0];
  // path_moves counts from 1. Each move is turned into SAN before it is executed, since SAN
  // depends on the position before the move, and the move list is made anew for EGEngineMoveToKit
  // to search. A move the kit does not know ends the line there.
  for (int ply = 1; ply <= line.pathl && ply <= kMaxPly; ply++) {
    EPDGenerateMoves();
    EPDMove m;
    if (!EGEngineMoveToKit(line.path_moves[ply], &m)) break;
    pv.push_back({EPDEncodeSAN(m), false});
    EPDExecuteUpdate(m);
  }
  while (EPDExecutedCount() > 0) EPDRetract();
  EPDAppendOperation(r, "pv", pv);
}

int HandlePfga() {
  if (!EGCheckParameters(2)) return 0;
  return EPDProcessFile(EPDToken(1), kCantRead, EPDToken(2), [](EPDRecord* r, long number) -> const char* {
    if (!EPDSetCurrentFromRecord(r)) return "is not a legal position";
    const char* id = EPDFirstOperand(r, "id");
    printf("PFGA: EPD record: %ld", number);
    if (id) printf("   ID: %s", id);
    printf("\n");
    if (log_file) {
      fprintf(log_file, "PFGA: EPD record: %ld", number);
      if (id) fprintf(log_file, "   ID: %s", id);
      fprintf(log_file, "\n");
    }
    // The engine takes each record as a new game, so after the run it holds the last position it
    // accepted, not the console's earlier one.
    if (!EGPositionFromKit()) return "holds a position the engine cannot play";
    AnalyseRecord(r);
    return nullptr;
  });
}

int HandlePflc() {
  if (!EGCheckParameters(1)) return 0;
  return EPDReadFile(EPDToken(1), kCantRead, [](EPDRecord* r, long number) -> const char* {
    const char* ce = EPDFirstOperand(r, "ce");
    const char* result = EPDFirstOperand(r, "pv");
    // Only a record with ce, pv and bm is looked at, and ce must exceed 30719: a mate in 3,
    // written as 32762 by NormalisedScore, passes and 250 does not. It is reported when the first
    // pv move is not among the bm moves.
    if (!ce || std::strtol(ce, nullptr, 10) <= 30719 || !result || !EPDFirstOperand(r, "bm")) return nullptr;
    if (EPDMoveInOperation(r, result, "bm")) return nullptr;
    printf("PFLC: record %ld:   cook: %s", number, result);
    if (const char* id = EPDFirstOperand(r, "id")) printf("   ID: %s", id);
    printf("\n");
    return nullptr;
  });
}

// The means divide by g.count, so callers must not pass an empty group.
void PrintGroup(const char* name, const EPDScoreGroup& g) {
  printf("%s acd: %ld   mean %s acd: %.2f\n", name, g.acd, name, static_cast<double>(g.acd) / g.count);
  printf("%s acn: %ld   mean %s acn: %.2f\n", name, g.acn, name, static_cast<double>(g.acn) / g.count);
  printf("%s acs: %ld   mean %s acs: %.2f\n", name, g.acs, name, static_cast<double>(g.acs) / g.count);
  // No time spent gives no frequency (the line would divide by zero).
  if (g.acs) printf("%s mean node frequency: %.2f Hz\n", name, static_cast<double>(g.acn) / g.acs);
}

int HandleScor() {
  if (!EGCheckParameters(1)) return 0;
  EPDScoreStats s;
  if (!EPDScoreFile(EPDToken(1), &s)) return 0;
  printf("total: %ld\n", s.records);
  if (s.records == 0) return 1;
  const EPDScoreGroup& a = s.all;
  const double n = static_cast<double>(s.records);
  if (s.has_acd) printf("total acd: %ld   mean total acd: %.2f\n", a.acd, a.acd / n);
  if (s.has_acn) printf("total acn: %ld   mean total acn: %.2f\n", a.acn, a.acn / n);
  if (s.has_acs) printf("total acs: %ld   mean total acs: %.2f\n", a.acs, a.acs / n);
  if (s.has_acn && s.has_acs && a.acs)
    printf("total mean node frequency: %.2f Hz\n", static_cast<double>(a.acn) / a.acs);
  printf("solve: %ld   solve percent: %.2f\n", s.solved.count, s.solved.count * 100.0 / n);
  if (s.solved.count) PrintGroup("solve", s.solved);
  printf("unsol: %ld   unsol percent: %.2f\n", s.unsolved.count, s.unsolved.count * 100.0 / n);
  if (s.unsolved.count) PrintGroup("unsol", s.unsolved);
  return 1;
}

int HandleShow() {
  if (!EGCheckParameters(0)) return 0;
  EGPositionToKit(root_tree, 0, wtm);
  EPDRecord* r = EPDRecordFromCurrent();
  printf("%s\n", EPDEncode(r).c_str());
  EPDReleaseRecord(r);
  return 1;
}

int NotImplemented(int parameters) {
  if (EGCheckParameters(parameters)) printf("This command is not yet implemented.\n");
  return 0;
}

int HandleCics() { return NotImplemented(2); }
int HandleLink() { return NotImplemented(2); }
int HandleLpgn() { return NotImplemented(1); }
int HandleTest() { return NotImplemented(0); }

// In table order; "epdcert" and "epdnoop" have no handler.
const Handler handlers[kEGCommandCount] = {
    HandleApgn, HandleBfix, nullptr,    HandleCics, EGCommandComm, HandleDpgn, HandleDsml,
    HandleDstr, HandleDtpv, HandleEnum, HandleHelp, HandleLink,    HandleLpgn, HandleLrec,
    HandleMore, nullptr,    HandlePfdn, HandlePfdr, HandlePfga,    HandlePflc, HandlePfop,
    HandleScor, HandleShow, HandleSpgn, HandleStpv, HandleTest};

}  // namespace

// The token count includes the command name. The messages cover 0 to 3, so parameters must stay in
// that range.
int EGCheckParameters(int parameters) {
  if (EPDTokenCount() == parameters + 1) return 1;
  static const char* const messages[] = {
      "This command takes no parameters.", "This command takes one parameter.",
      "This command takes two parameters", "This command takes three parameters"};
  printf("%s\n", messages[parameters]);
  return 0;
}

// Checking has a side effect: the line replaces the kit's token list. A line without tokens stops
// before EPDToken(0) is read.
int EGCheckCommand(const char* line) {
  return EPDTokenize(line) > 0 && FindGlueCommand(EPDToken(0)) >= 0;
}

int EGDispatchCommand(const char* line) {
  if (!EGCheckCommand(line)) {
    printf("EG fault: can't locate valid EG command\n");
    return 0;
  }
  const int index = FindGlueCommand(EPDToken(0));
  // A command without a handler succeeds, whatever its parameters.
  if (!handlers[index]) return 1;
  // The handler may read a new line into the token list; keep the name.
  const std::string name = EPDToken(0);
  const int result = handlers[index]();
  if (!result) printf("EG fault: a problem occurred during %s processing\n", name.c_str());
  fflush(stdout);
  return result;
}

void EGInitialize() {
  printf("EPD Kit revision date: %s\n", EPDRevisionDate());
  EPDInitialize();
  eg_default_game = EPDCreateGame();
}

void EGTerminate() {
  // The game is released while the kit is still up; clearing the pointer prevents a second
  // release.
  if (eg_default_game) EPDReleaseGame(eg_default_game);
  eg_default_game = nullptr;
  EPDTerminate();
}
