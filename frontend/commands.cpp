// The command interpreter: the keyword table, the matching rule, the hold-back
// rule while a search runs, and the few protocol and path commands kept with
// it; the other handlers live with their groups.
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "epdglue/epdglue.h"
#include "frontend/frontend.h"
#include "platform/platform.h"


namespace {

// At the console the 0 makes "." count as no command. Its table row is not held back, so an
// interface gets its answer during a search too.
int HandleStatusRequest(SearchTree*) {
  if (!xboard_mode) return 0;
  printf("stat01: 0 0 0 0 0\n");
  fflush(stdout);
  return 1;
}

// Returning 1 swallows the line without output, so it is not taken for an unknown word.
int HandleIgnored(SearchTree*) { return 1; }

// Words an interface sends that mean nothing here; at the console they are
// read as moves.
int HandleIgnoredInXboard(SearchTree*) { return xboard_mode; }

int HandleExit(SearchTree*) {
  // In analyze mode the word is declined with 0, the same result as for a line that is no command,
  // and the input stream is left alone.
  if (analyze_mode) return 0;
  // Leaves an input file; at the console (or from a test file, which is
  // read apart) there is nothing to leave, and lines typed ahead stay.
  if (input_stream != stdin) PopInputStream();
  PrintAndLog(4095, "\n");
  return 1;
}

int HandleXboard(SearchTree*) {
  if (xboard_mode) return 1;
  IgnoreInterruptSignal();
  // Keeps bits 0x40 and 0x100 to 0x800 and clears the rest, so 0x7FF becomes 0x740. Bit 0x40, move
  // numbers in printed lines, thus survives the switch.
  display_options &= 0xF40;
  xboard_mode = 1;
  ansi_on = 0;
  printf("\n");
  printf("tellics set 1 Tuvrak v%s\n", kVersionText);
  printf("kibitz Hello from Tuvrak v%s!\n", kVersionText);
  fflush(stdout);
  return 1;
}

int HandleIcs(SearchTree*) {
  // Clears bit 0x20 and leaves the other bits below 0x1000 as they are.
  display_options &= 0xFDF;
  ics_mode = 1;
  return 1;
}

constexpr MatchKind P = kMatchPrefix;
constexpr MatchKind X = kMatchExact;

}  // namespace

// The chain of keywords. Order decides which command an abbreviation names.
// During a search a command runs at once when it only sets something or reads
// the game (savepos and display read the game's position, not the node the
// search stands on). Held back (2) is what would change the position, the
// tables or the program under the search, search or play through games on
// the tree itself, or wait for more input; some handlers decide by their
// words (book create, cache, egtb, tbpath, display, force, time, result).
const CommandEntry command_table[] = {
    {".", P, 0, nullptr, HandleStatusRequest},
    {"alarm", P, 0, nullptr, HandleAlarm},
    {"analyze", P, 1, nullptr, HandleAnalyze},
    {"annotateh", P, 1, nullptr, HandleAnnotate},
    {"ansi", P, 0, nullptr, HandleAnsi},
    {"auto232", P, 0, nullptr, HandleAuto232},
    {"DR", P, 0, nullptr, HandleAuto232},
    {"batch", P, 1, nullptr, HandleBatch},
    {"beep", P, 0, nullptr, HandleIgnoredInXboard},
    {"bench", P, 1, nullptr, HandleBench},
    {"bk", P, 0, nullptr, HandleBookPonder},
    {"white", X, 1, nullptr, HandleWhite},
    {"black", X, 1, nullptr, HandleBlack},
    {"bogus", P, 0, nullptr, HandleIgnoredInXboard},
    {"bookw", X, 0, nullptr, HandleBookWeights},
    {"book", X, 0, nullptr, HandleBook},
    {"bookc", X, 0, nullptr, HandleBook},
    {"books", X, 0, nullptr, HandleBook},
    {"channel", P, 0, nullptr, HandleChannel},
    {"cache", P, 0, nullptr, HandleCache},
    {"clock", P, 0, nullptr, HandleClock},
    {"computer", P, 0, nullptr, HandleComputer},
    {"display", P, 0, nullptr, HandleDisplay},
    {"delay", X, 0, nullptr, HandleDelay},
    {"depth", X, 0, nullptr, HandleSearchDepth},
    {"draw", P, 0, nullptr, HandleDraw},
    {"drawscore", P, 0, nullptr, HandleDrawscore},
    {"easy", P, 0, nullptr, HandleEasy},
    {"echo", P, 0, nullptr, HandleIgnored},
    {"title", P, 0, nullptr, HandleIgnored},
    {"edit", P, 1, "ed", HandleEdit},
    {"egtb", P, 0, nullptr, HandleEgtb},
    {"end", P, 0, nullptr, HandleEnd},
    {"quit", P, 0, nullptr, HandleEnd},
    {"eot", P, 0, nullptr, HandleIgnored},
    {"evaluation", P, 1, nullptr, HandleEvaluation},
    {"evtest", P, 1, nullptr, HandleEvtest},
    {"exit", P, 0, nullptr, HandleExit},
    {"extensions", P, 0, nullptr, HandleExtensions},
    {"flag", X, 0, nullptr, HandleFlag},
    {"flip", P, 1, nullptr, HandleFlip},
    {"flop", P, 1, nullptr, HandleFlop},
    {"force", P, 0, nullptr, HandleForce},
    {"go", P, 1, nullptr, HandleGo},
    {"move", P, 1, nullptr, HandleGo},
    {"history", P, 0, nullptr, HandleHistory},
    {"hard", P, 0, nullptr, HandleHard},
    {"hash", P, 1, nullptr, HandleHash},
    {"hashp", P, 1, nullptr, HandleHashp},
    {"help", P, 0, nullptr, HandleHelp},
    {"hint", X, 0, nullptr, HandleHint},
    {"ics", P, 0, nullptr, HandleIcs},
    {"import", P, 1, nullptr, HandleImport},
    {"input", P, 1, nullptr, HandleInput},
    {"info", P, 0, nullptr, HandleInfo},
    {"kibitz", P, 0, nullptr, HandleKibitz},
    {"learn", P, 0, nullptr, HandleLearn},
    {"level", P, 0, nullptr, HandleLevel},
    {"list", P, 0, nullptr, HandleList},
    {"load", P, 1, nullptr, HandleLoad},
    {"log", P, 0, nullptr, HandleLog},
    {"mn", P, 0, nullptr, HandleMoveNumber},
    {"mode", P, 0, nullptr, HandleMode},
    {"name", P, 0, nullptr, HandleName},
    {"new", P, 0, nullptr, HandleNew},
    {"AN", P, 0, nullptr, HandleNew},
    {"noise", P, 0, nullptr, HandleNoise},
    {"operator", P, 0, nullptr, HandleOperator},
    {"otime", P, 0, nullptr, HandleOtime},
    {"output", P, 0, nullptr, HandleOutput},
    {"logpath", P, 0, nullptr, HandleLogpath},
    {"bookpath", P, 0, nullptr, HandleBookpath},
    {"tbpath", P, 0, nullptr, HandleTbpath},
    {"perf", P, 1, nullptr, HandlePerf},
    {"perft", P, 1, nullptr, HandlePerft},
    {"pgn", P, 0, nullptr, HandlePgn},
    {"ponder", P, 1, nullptr, HandlePonder},
    {"post", X, 0, nullptr, HandlePost},
    {"nopost", X, 0, nullptr, HandlePost},
    {"random", P, 0, nullptr, HandleIgnoredInXboard},
    {"rating", P, 0, nullptr, HandleRating},
    {"remove", X, 1, nullptr, HandleRemove},
    {"reset", P, 1, nullptr, HandleReset},
    {"read", P, 1, nullptr, HandleRead},
    {"reada", P, 1, nullptr, HandleRead},
    {"resign", P, 0, nullptr, HandleResign},
    {"result", P, 0, nullptr, HandleResult},
    {"savegame", P, 0, nullptr, HandleSavegame},
    {"SR", P, 0, nullptr, HandleSavegame},
    {"savepos", P, 0, nullptr, HandleSavepos},
    {"search", P, 1, nullptr, HandleSearchMove},
    {"selective", P, 0, nullptr, HandleSelective},
    {"settc", P, 1, nullptr, HandleSettc},
    {"setboard", P, 1, nullptr, HandleSetboard},
    {"(FEN line)", kMatchFenLine, 1, nullptr, HandleFenLine},
    {"score", P, 1, nullptr, HandleScore},
    {"sd", P, 0, nullptr, HandleSearchDepth},
    {"show", P, 0, nullptr, HandleShowBook},
    {"sn", P, 0, nullptr, HandleSearchNodes},
    {"SP", P, 1, nullptr, HandleSP},
    {"st", X, 0, nullptr, HandleSearchTime},
    {"store", P, 1, nullptr, HandleStore},
    {"surplus", P, 0, nullptr, HandleSurplus},
    {"swindle", P, 0, nullptr, HandleSwindle},
    {"tags", P, 0, nullptr, HandleTags},
    {"test", P, 1, nullptr, HandleTest},
    {"time", P, 0, nullptr, HandleTime},
    {"timeleft", P, 0, nullptr, HandleTimeleft},
    {"trace", P, 0, nullptr, HandleTrace},
    {"tt", P, 1, nullptr, HandleTimeTest},
    {"undo", X, 1, nullptr, HandleUndo},
    {"usage", P, 0, nullptr, HandleUsage},
    {"whisper", P, 0, nullptr, HandleWhisper},
    {"wild", P, 0, nullptr, HandleWild},
    {"white", P, 1, nullptr, HandleWhite},
    {"xboard", P, 0, nullptr, HandleXboard},
    {"winboard", P, 0, nullptr, HandleXboard},
    {"?", P, 0, nullptr, HandleIgnored},
};
// Taken from the array itself, so a new row is searched without a count to update.
const int command_count = sizeof(command_table) / sizeof(command_table[0]);

// The length of the typed word sets how much is compared: "ana" fits "analyze", but "analyzer"
// does not, as its last letter meets the keyword's end. Case matters. An empty word would fit any
// keyword, which is why FindCommand turns it away first.
int MatchKeyword(const char* keyword, const char* word) {
  return std::strncmp(keyword, word, std::strlen(word)) == 0 ? 1 : 0;
}

// Gives the index of the first fitting row, or -1. Exact rows let longer names share a stem:
// "book" stops at its own row, while "boo" fails the exact rows and reaches "bookpath". Moving or
// inserting a row can therefore change what an abbreviation means.
int FindCommand(const char* word) {
  if (!word[0]) return -1;
  for (int i = 0; i < command_count; i++) {
    const CommandEntry* e = &command_table[i];
    int match = 0;
    switch (e->match) {
      case kMatchPrefix: match = MatchKeyword(e->keyword, word); break;
      case kMatchExact: match = std::strcmp(e->keyword, word) == 0; break;
      // The keyword of this row is only a label; the slashes decide. They are still in the word
      // only if ExecuteCommand split the line without '/' as a delimiter.
      case kMatchFenLine: match = CountChar(word, '/') > 3; break;
    }
    // An excepted word passes over this row but may still fit a later one. "ed" is no abbreviation
    // of "edit" and fits nothing else, so it comes back as -1 and stays free to be read as a pawn
    // capture; "edi" still finds "edit".
    if (match && e->except && std::strcmp(e->except, word) == 0) match = 0;
    if (match) return i;
  }
  return -1;
}

int ExecuteCommand(SearchTree* tree) {
  // A FEN board field keeps its '/' characters.
  const char* delimiters = CountChar(input_line, '/') >= 7 ? " \t;=" : " \t;=/";
  // With '=' among the delimiters, "st=10" gives the words "st" and "10". The steps below still
  // use input_line whole, so the split must leave it unchanged.
  nargs = SplitWords(input_line, delimiters, args);
  if (nargs == 0 || args[0][0] == '#') return 1;
  // EPD commands are tried before the table, so they win over a keyword of the same name.
  if (epd_glue_enabled && EGCheckCommand(input_line)) {
    // Held back before the dispatch, so nothing has been changed when the caller gets 2.
    if (thinking || pondering) return 2;
    EGDispatchCommand(input_line);
    return 1;
  }
  if (input_line[0] == '!') {
    if (!ShellEscapeAllowed()) {
      // The notice goes only to a console user; an interface or chess server would have to make
      // sense of the extra line. The refused line still counts as dealt with.
      if (!xboard_mode && !ics_mode) printf("shell command ignored: %s\n", input_line + 1);
      return 1;
    }
    // Pushes out buffered text first, so that it appears ahead of what the shell command prints.
    fflush(stdout);
    const int status = system(input_line + 1);
    (void)status;
    return 1;
  }
  const int index = FindCommand(args[0]);
  if (index < 0) return 0;
  const CommandEntry* e = &command_table[index];
  // Rows that set held_back wait for the search to end: "undo" yields 2 while pondering, whereas
  // "time" runs at once.
  if (e->held_back && (thinking || pondering)) return 2;
  // The handler's result is passed on as it is, so a handler can return 0 to disown its word.
  return e->handler(tree);
}
