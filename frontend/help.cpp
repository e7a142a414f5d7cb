// The "help" command: the command list, a page at a time, and the longer
// texts on single topics. Help goes straight to standard output, unlogged.
#include <cstring>

#include "frontend/frontend.h"

namespace {

// A line that is exactly kPause waits for the user between pages.
constexpr const char* kPause = "\f";
// The command list's heads and their dots fill this many columns.
constexpr int kHeadColumns = 26;

// One row of the command list. A row takes one of three forms, told apart by head: a command with
// its description, a continuation line with a null head, or kPause as a page break.
// PrintCommandList has to sort out the last two before it treats head as text to print and
// measure.
struct ListEntry {
  const char* head;  // nullptr: a continuation line, indented
  // Null only in the kPause rows, which are never printed; any other row needs a text, because it
  // goes straight to printf's %s.
  const char* text;
  char fill;         // '.' normally; ' ' for entries printed without dots
};

// Printed in the order written, so a continuation row must directly follow the command it belongs
// to. The two kPause rows cut the list into pages of 28, 25 and 22 lines; a new command lengthens
// its page unless the break is moved. A description ending in [help] announces a longer text, and
// each such command has its row in topics, so the two tables must be changed together. No closing
// null row is needed, as the loop takes the length from the array type.
const ListEntry command_list[] = {
    {"!command", "passes command to a shell.", '.'},
    {"alarm on|off", "turns audible alarm on/off.", '.'},
    {"analyze", "analyze a game in progress. [help]", '.'},
    {"annotate", "annotate a game. [help]", '.'},
    {"ansi", "turns console colours on/off.", '.'},
    {"bench", "runs a benchmark.", '.'},
    {"book", "controls the opening book. [help]", '.'},
    {"black", "sets black to move.", '.'},
    {"cache=n", "sets tablebase cache size.", '.'},
    {"clock", "displays or adjusts chess clocks.", '.'},
    {"display", "displays chess board.", '.'},
    {"display <n>", "sets display options. [help]", '.'},
    {"draw <n>", "offers a draw, or sets draw accept|decline.", '.'},
    {"echo", "ignored (sent by interfaces).", '.'},
    {"edit", "edit board position. [help]", '.'},
    {"epdhelp", "info about the EPD facility.", '.'},
    {"egtb", "enables endgame tablebases.", '.'},
    {"end", "terminates program.", '.'},
    {"exit", "restores STDIN to key", '.'},
    {"evaluation", "adjusts evaluation terms. [help]", '.'},
    {"force <move>", "forces specific move.", '.'},
    {"help [command]", "displays help.", '.'},
    {"hash n", "sets transposition table size", '.'},
    {nullptr, "(n bytes, nK bytes or nM bytes)", ' '},
    {"hashp n", "sets pawn hash table size.", '.'},
    {"history", "displays the game's moves.", '.'},
    {"import <filename>", "imports learning data (.lrn files).", '.'},
    {"info", "displays program settings.", '.'},
    {kPause, nullptr, 0},
    {"input <filename> [title]", "sets STDIN to <filename>.", '.'},
    {nullptr, "(reads commands until \"exit\" or its end.)", ' '},
    {"kibitz <n>", "sets kibitz mode on/off.", '.'},
    {"level <m> <t> <i>", "sets ICS time controls.", '.'},
    {"learn <n>", "enables/disables learning.", '.'},
    {"list", "update/display opponent lists. [help]", ' '},
    {"load <file> <title>", "load a position from a problem file.", ' '},
    {"log on|off", "turns the log file on/off.", '.'},
    {"mode normal|tournament", "toggles tournament mode.", '.'},
    {"move", "forces the program to move now.", '.'},
    {"name", "sets the opponent's name.", '.'},
    {"new", "initializes and starts a new game.", '.'},
    {"noise n", "no status until n nodes searched.", '.'},
    {"operator <minutes>", "sets operator time per move.", '.'},
    {"perf", "times the move generator.", '.'},
    {"perft", "counts the move generator's tree.", '.'},
    {"pgn option value", "sets PGN header information. [help]", '.'},
    {"ponder on|off", "toggles pondering on/off.", '.'},
    {"ponder move", "ponder \"move\" as predicted move.", '.'},
    {"read <filename>", "read moves in [from <filename>].", '.'},
    {"reada <filename>", "read moves in [from <filename>].", '.'},
    {nullptr, "(appends to current game history.)", ' '},
    {"reset n", "reset game to move n.", '.'},
    {"resign <m> <n>", "set resign threshold to <m> pawns.", '.'},
    {nullptr, "<n> = # of moves before resigning.", ' '},
    {kPause, nullptr, 0},
    {"savegame <filename>", "saves game in PGN format.", '.'},
    {"savepos <filename>", "saves position in FEN format.", '.'},
    {"score", "prints the evaluation of the position.", '.'},
    {"sd n", "sets absolute search depth.", '.'},
    {"search <move>", "searches the specified move only.", '.'},
    {"selective min max", "sets the null-move depths.", '.'},
    {"setboard <FEN>", "sets board position. [help]", '.'},
    {"settc", "sets the time-control state.", '.'},
    {"show book", "toggles book statistics.", '.'},
    {"sn n", "sets absolute search node limit.", '.'},
    {"st n", "sets absolute search time.", '.'},
    {"store <val>", "stores a value for this position.", '.'},
    {"swindle on|off", "enables/disables swindle mode.", '.'},
    {"test <file> [N]", "tests a suite of problems. [help]", '.'},
    {"tags", "lists the PGN header tags.", '.'},
    {"time", "sets time controls. [help]", '.'},
    {"trace n", "displays the search tree below depth n.", '.'},
    {"usage <percentage>", "adjusts tuvrak's time usage up or down.", '.'},
    {"whisper n", "sets ICS whisper mode n.", '.'},
    {"wild n", "sets ICS wild position (7 only).", '.'},
    {"white", "sets white to move.", '.'},
    {"xboard", "sets xboard compatibility mode.", '.'},
};

// Like the other topic texts, this is an array of lines without newlines, since PrintTopic adds
// one to each. The closing nullptr is essential: PrintTopic gets a bare pointer and has no other
// way to know where the text stops.
const char* const analyze_text[] = {
    "analyze",
    "the analyze command puts Tuvrak into a mode where it searches forever",
    "in the current position.  when a move is entered, Tuvrak makes that",
    "move, switches sides, and again searches, printing its analysis.",
    "you can take back one move by entering \"back\", or several moves by",
    "entering \"back <n>\".  note that <n> counts each player's move as one",
    "(\"back 4\" takes back two moves for each side.)  \"exit\" leaves",
    "analyze mode.",
    nullptr};

// An empty string is a blank line, not the end of the text; the last one here sets the text off
// from whatever is printed next. The text also covers annotateh, but its topic is matched by the
// whole name, so it is reached with "help annotate" only.
const char* const annotate_text[] = {
    "annotate[h] filename b|w|bw moves margin time [n]",
    "where filename is the input file with the games in PGN format.",
    "the output goes to \"filename.can\".  alternative moves may be given",
    "in braces, {move1, move2}; they are searched as well as the move",
    "that was played.",
    "b|w|bw chooses the side to annotate: black only (b), white only (w)",
    "or both (bw).",
    "moves is the move to start at, or a range of moves such as 20-30,",
    "to annotate only those moves.",
    "margin is the difference in pawns between the value of the move",
    "played and the value of the best move, beyond which a comment is",
    "written.",
    "time is the time per move in seconds.",
    "the optional n asks for the n best lines instead of one; lines that",
    "are worse than the move played by more than the margin are left",
    "out.  -N forces N lines, however bad they are.",
    "",
    "annotateh writes HTML instead of plain text, with a board diagram",
    "before each comment, so that the annotated game can be read in a",
    "browser.",
    "",
    nullptr};

const char* const book_text[] = {
    "Tuvrak plays from two books: book.bin, the large book built from a",
    "collection of games, and books.bin, a small book of selected lines",
    "that decides which of the moves of book.bin may be played.  both are",
    "built with the book command:",
    "",
    "book[s] create [<filename>] [maxply] [mp] [wpc]...creates a",
    "     book from the PGN games in <filename>.  maxply cuts every line",
    "     after that many plies (typically 60).  mp drops moves played",
    "     fewer than mp times.  wpc is a winning percentage: 50 keeps",
    "     moves that won at least half as many games as they lost.",
    "",
    kPause,
    "book mask accept <chars>  plays only moves with one of the flags",
    "     given by <chars>.",
    "book mask reject <chars>  never plays moves with one of the flags",
    "     given by <chars>.",
    "book off                  turns the book off.",
    "book random 0|1           0 plays the best book move, 1 chooses",
    "     among the book moves by their weights.",
    "bookw weight <v>          sets the weight of freq (frequency), eval",
    "     (static evaluation) or learn (learned results).",
    "book width n              chooses among the n best moves only: 1",
    "     plays the best move only, 99 all moves.",
    "",
    "characters:  {?? ? = ! !! 0 1 2 3 4 5 6 7 8 9 A B C D E F}",
    "     ?? never play this move.   ? play it rarely.",
    "     =  a drawish move.         ! a good move.",
    "     !! always play this move.  0-F flags for the user's own use.",
    "     *  all flags.",
    kPause,
    "flags are added after a move in the raw book text: a move followed",
    "by /!! adds the flag !!, followed by \\!! replaces its flags by !!.",
    "",
    "the raw book text that books.bin is made from holds:",
    "[title]                   a title line begins each line of moves;",
    "e4 e5 Nf3 Nc6 ...         move lines, with flags after the moves;",
    "end (optional)",
    "",
    nullptr};

// PrintTopic does no padding, so the arrows line up only because each string fills its option to
// 18 columns by hand: "display changes" has 15 characters and gets three spaces, "display
// variation" has 17 and gets one.
const char* const display_text[] = {
    "display changes   -> display variation when it changes.",
    "display extstats  -> display extended search statistics.",
    "display general   -> display general info messages.",
    "display hashstats -> display hash statistics.",
    "display movenum   -> display move numbers in variations.",
    "display moves     -> display moves as they are searched.",
    "display nodes     -> display nodes for each move searched.",
    "display ply1      -> display ply-1 moves and evaluations.",
    "display stats     -> display basic search statistics.",
    "display time      -> display time for moves.",
    "display variation -> display variation at end of each iteration.",
    nullptr};

// The notation differs from that of setboard_text: here the colour comes from the last c, white or
// black command, while there upper and lower case decide it.
const char* const edit_text[] = {
    "edit is used to change the position on the board.  the commands are:",
    "",
    "   #       clears the board.",
    "   c       toggles the colour of the pieces being placed.",
    "   white   places white pieces from now on.",
    "   black   places black pieces from now on.",
    "   end     leaves the editor (\".\" for xboard).",
    "",
    "pieces are placed by entering a three-character string:",
    "[piece][file][rank], where piece is one of p, n, b, r, q, k, file is",
    "a to h and rank is 1 to 8.  for example Ke8 puts a king on e8 in the",
    "colour being placed.",
    "",
    "the castling rights are set from the placement of the kings and",
    "rooks when the editor is left.",
    "",
    nullptr};

// The percent sign in "50%" is harmless because PrintTopic passes each line as an argument to %s.
// Used as a format string itself, the line would make printf look for a conversion after it.
const char* const evaluation_text[] = {
    "evaluation option <value> adjusts the evaluation.  the options are:",
    "",
    "asymmetry: 0 evaluates both sides' king safety the same way.  +50",
    "raises the scores of the opponent's king-safety terms by 50%, for",
    "more aggressive play; -50 does the opposite.",
    "",
    "bscale: scales the penalty for blocked pawns (default 100).",
    "",
    "kscale: scales all king-safety terms (default 100).",
    "",
    "pscale: scales the pawn structure terms (default 100).",
    "",
    "ppscale: scales the passed pawn terms (default 100).",
    "",
    "tropism: scales king tropism, the attraction of pieces to the",
    "opponent's king (default 100).",
    nullptr};

const char* const list_text[] = {
    "list is used to update the lists that steer the use of the opening",
    "book against known opponents: GM, IM, B (blocked), C (computers)",
    "and S (special).",
    "Syntax:  list GM|IM|B|C|S [+|-name] ...",
    "list GM with no name shows the list.  a name must be given with +",
    "to add it or - to remove it; several may follow one another, as in",
    "\"list C +fritz +junior -shredder\".",
    "the lists are not saved: they belong in the rc file (tuvrak.rc or",
    ".tuvrakrc).",
    nullptr};

// The White and Black tags need not stay on the sides they were set for: HandleGo exchanges
// pgn_tags.white and pgn_tags.black when the tag of the side to move does not begin with the
// program's name.
const char* const pgn_text[] = {
    "pgn option value sets the tags printed at the top of a file that",
    "savegame writes.  the options are:",
    "",
    "Event, Site, Round, White, WhiteElo, Black, BlackElo and Result.",
    "",
    "for example \"pgn Event World Championship\".  the tags are best set",
    "in the rc file (tuvrak.rc or .tuvrakrc), so that every game carries",
    "them.",
    nullptr};

// The example and the diagram after the page break show the same position and must be changed
// together. K2R puts a king on a8, skips b8 and c8 and puts a rook on d8, with the rest of the
// rank left off. Of the four slashes after PPP the first ends rank 7 and the other three end the
// empty ranks 6, 5 and 4, so q stands on a3. 5ppp fills f2 to h2, and 7k puts the king on h1.
const char* const setboard_text[] = {
    "setboard <FEN> sets up a position from FEN-like text: the ranks from",
    "8 down to 1, each from file a to h, with \"/\" after each rank.",
    "p, n, b, r, q, k are pawn, knight, bishop, rook, queen and king;",
    "upper case letters are white pieces, lower case black ones.  a digit",
    "1 to 8 stands for that many empty squares, and a rank that ends in",
    "empty squares may be cut short.  for example:",
    "",
    "                  K2R/PPP////q/5ppp/7k/ b",
    "",
    "gives this position, with black to move:",
    kPause,
    "      a   b   c   d   e   f   g   h",
    "  8   K   .   .   R   .   .   .   .",
    "  7   P   P   P   .   .   .   .   .",
    "  6   .   .   .   .   .   .   .   .",
    "  5   .   .   .   .   .   .   .   .",
    "  4   .   .   .   .   .   .   .   .",
    "  3   q   .   .   .   .   .   .   .",
    "  2   .   .   .   .   .   p   p   p",
    "  1   .   .   .   .   .   .   .   k",
    "",
    "after the board come the side to move (w or b), the castling rights",
    "(\"KQ\" for white's short and long castling, \"kq\" for black's, \"-\"",
    "for none) and the en-passant target square (such as e3, or \"-\").",
    nullptr};

// The setboard line of this format is described by reference to the setboard command, so a change
// to that syntax concerns setboard_text and this text alike.
const char* const test_text[] = {
    "test <filename> [N]",
    "runs a suite of test positions from <filename>, which must be in",
    "\"tuvrak format\".  the optional N stops the search of a position",
    "once the solution has been chosen in N consecutive iterations.",
    "",
    "tuvrak format has three lines for each position:",
    "",
    "   title <text>",
    "   setboard <FEN>",
    "   solution <move> [<move> ...]",
    "",
    "title names the position; setboard sets it up exactly as the",
    "setboard command does; solution gives one or more moves, any of",
    "which solves the position.  a move followed by \"?\" is a move to",
    "avoid: the position is solved when any other move is chosen.",
    "",
    "the suite ends with its file or with a line \"end\".  when it is",
    "finished, the number of positions solved and the times are shown.",
    "",
    nullptr};

// UpdateClocks carries out the rules told here: when moves_to_time_control reaches 0 it loads
// tc_secondary_moves and adds tc_secondary_time to both clocks, and an increment is added after
// every move. HandleReset follows the same scheme: with tc_moves 40 and tc_secondary_moves 20,
// going to move 45 gives 40 - 45 + 1 = -4, raised once by 20 to 16, the moves from 45 to 60.
const char* const time_text[] = {
    "time is used to set the way the clock is read and the time controls.",
    "",
    "time cpu uses the processor time of this program, and time elapsed",
    "uses the wall clock (the default).  cpu time is only sensible when",
    "nothing else runs on the machine and the opponent does not think",
    "on this machine's time.",
    "",
    "time nmoves/ntime/[nmoves/ntime]/[increment]",
    "",
    "sets the time controls.  nmoves is the number of moves to be made",
    "in ntime minutes.  the second pair, when given, is the control that",
    "follows the first one and repeats from then on; without it, the",
    "first control repeats.  nmoves may be \"sd\" for sudden death: all",
    "the remaining moves are to be made in ntime minutes.  the last",
    "field, when given, is an increment in seconds added to the clock",
    "after each move.",
    "",
    "examples:",
    "",
    "        time 40/120",
    "",
    "(40 moves in 120 minutes, then 40 moves in 120 minutes again.)",
    "",
    "        time 60/30/sd/30",
    "",
    "(60 moves in 30 minutes, then game in 30 minutes.)",
    "",
    "        time 40/120/20/60",
    "",
    "(40 moves in 120 minutes, then 20 moves in every 60 minutes.)",
    "",
    "the level command sets the same controls in the form ICS uses.",
    "",
    nullptr};

// Both printers call this at a kPause entry. During a search it returns at once, so a text of
// several pages then runs through without a stop.
void Pause() {
  // A search waiting for a key would lose its time, and the line it takes
  // may be a move.
  if (thinking || pondering) return;
  // The reply goes into a buffer of its own and is dropped, so whatever is entered at the prompt
  // is not run as a command by the help code.
  char discarded[kInputLineSize];
  printf("more...");
  // The prompt has no newline, so a buffered stdout could hold it back while the program already
  // waits for input.
  fflush(stdout);
  ReadInputLine(discarded, 1);
}

// Heads are filled up to kHeadColumns so that the descriptions start in one column, continuation
// lines included.
void PrintCommandList() {
  for (const ListEntry& e : command_list) {
    // This compares addresses, not characters. It works because the table and this test use the
    // same kPause pointer; a separate "\f" literal in a row need not have the same address and
    // could be printed as text. The test must come before any printing, as the row's text is null.
    if (e.head == kPause) {
      Pause();
      continue;
    }
    // Must come before the strlen below, which cannot take a null pointer. The %*s with an empty
    // string yields kHeadColumns spaces, so the fill character of a continuation row is not used.
    if (!e.head) {
      printf("%*s%s\n", kHeadColumns, "", e.text);
      continue;
    }
    printf("%s", e.head);
    // Starts at the head's length and runs to column 26: "new" gets 23 dots, "input <filename>
    // [title]" with 24 characters gets two. A head of 26 or more characters gets none, and its
    // description would follow without a gap. The cast keeps the count signed, like kHeadColumns.
    for (int i = static_cast<int>(std::strlen(e.head)); i < kHeadColumns; i++)
      putchar(e.fill);
    printf("%s\n", e.text);
  }
}

// Takes any of the null-terminated texts above and prints it from first line to last, stopping
// only at page breaks.
void PrintTopic(const char* const* lines) {
  // The condition tests the pointer, not the first character, which is why empty lines do not end
  // the text.
  for (; *lines; lines++) {
    if (*lines == kPause)
      Pause();
    else
      printf("%s\n", *lines);
  }
}

// Ties the word typed after "help" to its text and says how strictly the word must match.
struct Topic {
  const char* name;
  int by_beginning;  // 1: any beginning of the name selects the topic
  const char* const* text;
};

// Searched from the top, and the first match wins, so order matters where one beginning fits two
// names: a word that fits both edit and evaluation selects edit, and evaluation needs more
// letters. Rows with 0 want the whole name, so "help ann" does not find annotate.
const Topic topics[] = {
    {"analyze", 0, analyze_text},   {"annotate", 0, annotate_text},
    {"book", 0, book_text},         {"display", 0, display_text},
    {"edit", 1, edit_text},         {"evaluation", 1, evaluation_text},
    {"list", 1, list_text},         {"pgn", 1, pgn_text},
    {"setboard", 1, setboard_text}, {"test", 0, test_text},
    {"time", 0, time_text},
};

}  // namespace

// Unlike the handlers that return 2 while a search runs, this one has no such check: it changes no
// game state and works at any time, with Pause taking care not to wait. Only the first word after
// the command is looked at; further words are ignored.
int HandleHelp(SearchTree*) {
  if (nargs < 2) {
    PrintCommandList();
  } else {
    const Topic* found = nullptr;
    // The reference matters: found keeps the address of t after the loop, so t must be the table's
    // own row. With a copy, the pointer would outlive the loop variable it points to.
    for (const Topic& t : topics) {
      // strcmp returns 0 for equal strings, so its result is compared with 0 to give 1 for a
      // match, the same sense as the other branch.
      const int match = t.by_beginning ? MatchKeyword(t.name, args[1])
                                       : std::strcmp(t.name, args[1]) == 0;
      if (match) {
        found = &t;
        break;
      }
    }
    // A word without a topic ends here even if the command exists: "hash" is in the command list
    // but has no row in topics.
    if (found)
      PrintTopic(found->text);
    else
      printf("no help available for that command\n");
  }
  // Standard output to a pipe is fully buffered, so without this an interface might see the help
  // only after later output.
  fflush(stdout);
  return 1;
}
