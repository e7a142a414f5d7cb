// The keyword table and the interpreter's dispatch: which entry each word
// selects (the shortest words and the consequences of the order), the
// hold-back rule while a search runs, comments, shell escapes, FEN lines,
// and the word splitter.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// P takes the whole keyword or a beginning of it, X only the whole keyword, and F goes by the
// shape of the word: "a/b/c/d/e" with four slashes selects the F entry, "a/b/c/d" with three does
// not.
constexpr MatchKind P = kMatchPrefix;
constexpr MatchKind X = kMatchExact;
constexpr MatchKind F = kMatchFenLine;

// One expected entry. The shortest word follows from the order of the chain as well as from the
// keyword: "alarm" stands at 2 and takes "a", so "analyze" at 3 begins at "an". Moving an entry
// can therefore change this column for entries after it.
struct TableRow {
  int number;  // position in the chain, from 1
  const char* keyword;
  MatchKind match;
  const char* shortest;  // the shortest word that selects the entry
};

// The chain as the command set defines it.
const TableRow kChain[] = {
      {1, ".", P, "."},
      {2, "alarm", P, "a"},
      {3, "analyze", P, "an"},
      {4, "annotateh", P, "ann"},
      {5, "ansi", P, "ans"},
      {6, "auto232", P, "au"},
      {7, "DR", P, "D"},
      {8, "batch", P, "b"},
      {9, "beep", P, "be"},
      {10, "bench", P, "ben"},
      {11, "bk", P, "bk"},
      {12, "white", X, "white"},
      {13, "black", X, "black"},
      {14, "bogus", P, "bo"},
      {15, "bookw", X, "bookw"},
      {16, "book", X, "book"},
      {17, "bookc", X, "bookc"},
      {18, "books", X, "books"},
      {19, "channel", P, "c"},
      {20, "cache", P, "ca"},
      {21, "clock", P, "cl"},
      {22, "computer", P, "co"},
      {23, "display", P, "d"},
      {24, "delay", X, "delay"},
      {25, "depth", X, "depth"},
      {26, "draw", P, "dr"},
      {27, "drawscore", P, "draws"},
      {28, "easy", P, "e"},
      {29, "echo", P, "ec"},
      {30, "title", P, "t"},
      {31, "edit", P, "edi"},
      {32, "egtb", P, "eg"},
      {33, "end", P, "en"},
      {34, "quit", P, "q"},
      {35, "eot", P, "eo"},
      {36, "evaluation", P, "ev"},
      {37, "evtest", P, "evt"},
      {38, "exit", P, "ex"},
      {39, "extensions", P, "ext"},
      {40, "flag", X, "flag"},
      {41, "flip", P, "f"},
      {42, "flop", P, "flo"},
      {43, "force", P, "fo"},
      {44, "go", P, "g"},
      {45, "move", P, "m"},
      {46, "history", P, "h"},
      {47, "hard", P, "ha"},
      {48, "hash", P, "has"},
      {49, "hashp", P, "hashp"},
      {50, "help", P, "he"},
      {51, "hint", X, "hint"},
      {52, "ics", P, "i"},
      {53, "import", P, "im"},
      {54, "input", P, "in"},
      {55, "info", P, "inf"},
      {56, "kibitz", P, "k"},
      {57, "learn", P, "l"},
      {58, "level", P, "lev"},
      {59, "list", P, "li"},
      {60, "load", P, "lo"},
      {61, "log", P, "log"},
      {62, "mn", P, "mn"},
      {63, "mode", P, "mod"},
      {64, "name", P, "n"},
      {65, "new", P, "ne"},
      {66, "AN", P, "A"},
      {67, "noise", P, "no"},
      {68, "operator", P, "o"},
      {69, "otime", P, "ot"},
      {70, "output", P, "ou"},
      {71, "logpath", P, "logp"},
      {72, "bookpath", P, "boo"},
      {73, "tbpath", P, "tb"},
      {74, "perf", P, "p"},
      {75, "perft", P, "perft"},
      {76, "pgn", P, "pg"},
      {77, "ponder", P, "po"},
      {78, "post", X, "post"},
      {79, "nopost", X, "nopost"},
      {80, "random", P, "r"},
      {81, "rating", P, "rat"},
      {82, "remove", X, "remove"},
      {83, "reset", P, "re"},
      {84, "read", P, "rea"},
      {85, "reada", P, "reada"},
      {86, "resign", P, "resi"},
      {87, "result", P, "resu"},
      {88, "savegame", P, "s"},
      {89, "SR", P, "S"},
      {90, "savepos", P, "savep"},
      {91, "search", P, "se"},
      {92, "selective", P, "sel"},
      {93, "settc", P, "set"},
      {94, "setboard", P, "setb"},
      {95, "(FEN line)", F, "4k/5ppp/////PPP/3K/"},
      {96, "score", P, "sc"},
      {97, "sd", P, "sd"},
      {98, "show", P, "sh"},
      {99, "sn", P, "sn"},
      {100, "SP", P, "SP"},
      {101, "st", X, "st"},
      {102, "store", P, "sto"},
      {103, "surplus", P, "su"},
      {104, "swindle", P, "sw"},
      {105, "tags", P, "ta"},
      {106, "test", P, "te"},
      {107, "time", P, "tim"},
      {108, "timeleft", P, "timel"},
      {109, "trace", P, "tr"},
      {110, "tt", P, "tt"},
      {111, "undo", X, "undo"},
      {112, "usage", P, "u"},
      {113, "whisper", P, "w"},
      {114, "wild", P, "wi"},
      {115, "white", P, "whit"},
      {116, "xboard", P, "x"},
      {117, "winboard", P, "win"},
      {118, "?", P, "?"},
};

// Puts the starting position at the root with White to move at move 1. Mode and display globals,
// the search flags and the tablebase flag are left alone, so a test that changes one of them has
// to put it back itself.
void ResetEngine() {
  initial_position_text[0] = 0;
  SetStartPosition(&root_tree->ply_state[0]);
  wtm = 1;
  move_number = 1;
}

// Feeds a line to the interpreter through the global input buffer. The tests rely on three
// results: 0 for a line that is no command, 1 for one dealt with, 2 for one held back during a
// search.
int RunLine(const std::string& line) {
  std::strncpy(input_line, line.c_str(), sizeof(input_line) - 1);
  // strncpy writes no terminator when the line fills the buffer, so the last byte is set by hand.
  input_line[sizeof(input_line) - 1] = 0;
  return ExecuteCommand(root_tree);
}

// Gives the entry as number and keyword, such as "2 alarm", since the keyword alone is ambiguous:
// "white" is both entry 12 and entry 115. FindCommand counts from 0 and is negative when nothing
// matches.
std::string Selected(const char* word) {
  const int i = FindCommand(word);
  return i < 0 ? std::string("(none)") : std::to_string(i + 1) + " " + command_table[i].keyword;
}

// The bound stops just before the entry's own index, number - 1. For "white" and 115 the loop
// reaches the exact entry at index 11 and returns true; for "white" and 12 it ends at index 10 and
// returns false.
bool EarlierExactEntry(const std::string& word, int number) {
  for (int i = 0; i < number - 1; i++)
    if (command_table[i].match == kMatchExact && word == command_table[i].keyword) return true;
  return false;
}

// Must build the same text as Selected, because the tests compare the two as strings.
std::string Entry(int number) {
  return std::to_string(number) + " " + command_table[number - 1].keyword;
}

TEST(CommandTable, EntriesStandInChainOrder) {
  // ASSERT ends the test here on a wrong count, so the loop below does not index past the end of a
  // shorter table.
  ASSERT_EQ(command_count, 118);
  for (const TableRow& row : kChain) {
    const CommandEntry& e = command_table[row.number - 1];
    EXPECT_STREQ(e.keyword, row.keyword) << row.number;
    EXPECT_EQ(e.match, row.match) << row.keyword;
    EXPECT_NE(e.handler, nullptr) << row.keyword;
  }
}

TEST(CommandTable, ShortestWordSelectsItsEntryAndNoShorterOneDoes) {
  for (const TableRow& row : kChain) {
    EXPECT_EQ(Selected(row.shortest), Entry(row.number)) << row.shortest;
    // The keyword of this row is only a label in parentheses, so its beginnings are not words that
    // select it.
    if (row.match == kMatchFenLine) continue;
    // Every longer beginning of the keyword still selects it, unless an exact
    // entry earlier in the chain takes that word ("white", "book").
    const std::string keyword = row.keyword;
    // For "bookpath" this tries "boo", skips "book" because exact entry 16 takes it, then goes on
    // from "bookp" to the full word. For an exact entry the shortest word is the keyword, so the
    // loop runs once.
    for (size_t n = std::strlen(row.shortest); n <= keyword.size(); n++) {
      const std::string word = keyword.substr(0, n);
      if (EarlierExactEntry(word, row.number)) continue;
      EXPECT_EQ(Selected(word.c_str()), Entry(row.number)) << word;
    }
    const size_t shortest = std::strlen(row.shortest);
    // A one-letter word has no shorter one to try. Elsewhere one letter less is enough: an earlier
    // prefix entry that takes a word also takes each beginning of that word.
    if (shortest > 1) {
      const std::string shorter = keyword.substr(0, shortest - 1);
      EXPECT_NE(Selected(shorter.c_str()), Entry(row.number)) << shorter;
    }
  }
}

TEST(CommandTable, ConsequencesOfTheOrder) {
  struct Case {
    const char* word;
    const char* selects;  // "(none)" when no entry
  };
  // Spelled out by hand, apart from kChain. "dr" passes "DR" at 7 because case counts, and reaches
  // "draw" at 26. "time" passes "title" at 30, which only takes it up to "ti". "hin" and "nop"
  // find nothing, as "hint" and "nopost" need the whole word. "ed" finds nothing although "edit"
  // begins with it.
  const Case cases[] = {
      {"a", "2 alarm"},       {"b", "8 batch"},       {"c", "19 channel"},
      {"d", "23 display"},    {"e", "28 easy"},       {"f", "41 flip"},
      {"g", "44 go"},         {"h", "46 history"},    {"i", "52 ics"},
      {"k", "56 kibitz"},     {"l", "57 learn"},      {"m", "45 move"},
      {"n", "64 name"},       {"o", "68 operator"},   {"p", "74 perf"},
      {"q", "34 quit"},       {"r", "80 random"},     {"s", "88 savegame"},
      {"t", "30 title"},      {"u", "112 usage"},     {"w", "113 whisper"},
      {"x", "116 xboard"},    {"dr", "26 draw"},      {"draws", "27 drawscore"},
      {"re", "83 reset"},     {"hin", "(none)"},      {"hint", "51 hint"},
      {"ed", "(none)"},       {"edi", "31 edit"},     {"edit", "31 edit"},
      {"white", "12 white"},  {"whit", "115 white"},  {"whi", "113 whisper"},
      {"ti", "30 title"},     {"tim", "107 time"},    {"time", "107 time"},
      {"timel", "108 timeleft"}, {"annotate", "4 annotateh"}, {"logp", "71 logpath"},
      {"boo", "72 bookpath"}, {"tb", "73 tbpath"},    {"log", "61 log"},
      {"book", "16 book"},    {"bookx", "(none)"},    {"Quit", "(none)"},
      {"nop", "(none)"},      {"perft", "75 perft"},  {"savep", "90 savepos"},
      {"a/b/c/d", "(none)"},  {"a/b/c/d/e", "95 (FEN line)"}, {"zzz", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(c.word), c.selects) << c.word;
}

TEST(CommandTable, HeldBackEntriesWaitWhileSearching) {
  // Besides the ones a search cannot survive: batch (a ponder search or an
  // analysis would have nothing to end it), bench (searches on the tree),
  // evaluation (rebuilds tables from the tree's head) and tt (waits for
  // answers).
  const std::set<int> held = {3,  4,  8,  10, 12, 13, 31, 36, 37, 41, 42, 44, 45,
                              48, 49, 53, 54, 60, 74, 75, 77, 82, 83, 84, 85, 91,
                              93, 94, 95, 96, 100, 102, 106, 110, 111, 115};
  // Checks both directions: a listed entry must carry 1 and an unlisted one 0, so a newly held
  // entry has to be added to the set as well.
  for (int n = 1; n <= command_count; n++)
    EXPECT_EQ(command_table[n - 1].held_back, held.count(n) ? 1 : 0) << Entry(n);

  ResetEngine();
  const Position before = root_tree->pos;
  // The flags are raised one at a time, so each must hold commands back on its own.
  uint8_t* const flags[] = {&thinking, &pondering};
  for (uint8_t* flag : flags) {
    *flag = 1;
    for (const TableRow& row : kChain) {
      if (!held.count(row.number)) continue;
      // The result must be 2 for each held entry, whatever its handler would make of the argument.
      EXPECT_EQ(RunLine(std::string(row.shortest) + " 1"), 2) << row.shortest;
    }
    // Not held back: runs at once.
    EXPECT_EQ(RunLine("level 40 5 0"), 1);
    EXPECT_EQ(RunLine("echo hello"), 1);
    *flag = 0;
  }
  // A held command that ran all the same, such as a move or a new position, would show up here as
  // a changed board.
  EXPECT_TRUE(SamePosition(root_tree->pos, before));
}

// Commands that wait only in some forms: those that set up the tablebases or
// their cache, play through games on the tree or show tables, and a result,
// whose learning replays the game, while a ponder search can stop for it.
TEST(CommandTable, SomeFormsWaitWhileSearching) {
  // Two expected results per line, since the flags can differ: "result *" waits (2) while
  // pondering but runs at once (1) while thinking.
  struct Case {
    const char* line;
    int pondering, thinking;  // results with the flag set
  };
  const Case cases[] = {
      {"cache 2M", 2, 2},      {"cache", 1, 1},
      {"tbpath /nowhere", 2, 2}, {"egtb", 2, 2},
      {"book create none.pgn 10", 2, 2}, {"book random 0", 1, 1},
      {"display pawn", 2, 2},  {"display", 1, 1},
      {"result *", 2, 1},
  };
  ResetEngine();
  const Position before = root_tree->pos;
  const int saved_ready = tablebases_ready;
  // Cleared so that the outcome does not depend on tablebases set up earlier in the same process;
  // the old value returns after the loop.
  tablebases_ready = 0;
  for (const Case& c : cases) {
    for (uint8_t* flag : {&pondering, &thinking}) {
      *flag = 1;
      // Lines that are not held back print their answers; the capture keeps them out of the test
      // log. It must be closed in each round, as only one can be open at a time.
      testing::internal::CaptureStdout();
      const int result = RunLine(c.line);
      testing::internal::GetCapturedStdout();
      *flag = 0;
      EXPECT_EQ(result, flag == &pondering ? c.pondering : c.thinking)
          << c.line << (flag == &pondering ? " pondering" : " thinking");
    }
  }
  tablebases_ready = saved_ready;
  // Also covers the forms that did run, among them "result *" while thinking: they must leave the
  // board as it was.
  EXPECT_TRUE(SamePosition(root_tree->pos, before));
}

TEST(ExecuteCommand, LinesThatAreNoCommand) {
  ResetEngine();
  // An empty line, one of delimiters only and a comment count as dealt with, so they give 1 and
  // are not passed on as possible moves.
  EXPECT_EQ(RunLine(""), 1);
  EXPECT_EQ(RunLine("   \t ;; "), 1);
  EXPECT_EQ(RunLine("#comment"), 1);
  EXPECT_EQ(RunLine("  # perft 1"), 1);
  // 0 tells the caller that the line is no command, which leaves it free to be read as a move, as
  // "e4" should be.
  EXPECT_EQ(RunLine("ed"), 0);
  EXPECT_EQ(RunLine("e4"), 0);
  EXPECT_EQ(RunLine("zzz"), 0);
  // At the console "." and the ignored interface words are read as moves.
  xboard_mode = 0;
  // Unlike "zzz" these words do select entries (1, 9, 14 and 80), so the 0 comes from how the
  // entry is handled at the console and not from a failed lookup.
  EXPECT_EQ(RunLine("."), 0);
  EXPECT_EQ(RunLine("beep"), 0);
  EXPECT_EQ(RunLine("bogus"), 0);
  EXPECT_EQ(RunLine("random"), 0);
  EXPECT_EQ(RunLine("?"), 1);
  EXPECT_EQ(RunLine("echo"), 1);
  EXPECT_EQ(RunLine("title x"), 1);
  EXPECT_EQ(RunLine("eot"), 1);
}

TEST(ExecuteCommand, XboardModeAnswersInterfaceWords) {
  ResetEngine();
  const int saved_options = display_options;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLine("xboard"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\ntellics set 1 Tuvrak v17.14\nkibitz Hello from Tuvrak v17.14!\n");
  // Switching modes may only clear display bits: those inside the mask keep their value and the
  // others go to 0.
  EXPECT_EQ(display_options, saved_options & 0xF40);
  EXPECT_EQ(ansi_on, 0);
  // One capture spans the next five lines, so the single expected line must come from "." and the
  // others must print nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLine("winboard"), 1);  // a second switch changes and prints nothing
  EXPECT_EQ(RunLine("beep"), 1);
  EXPECT_EQ(RunLine("random"), 1);
  EXPECT_EQ(RunLine("."), 1);
  // The shell escape is the console user's alone.
  EXPECT_EQ(RunLine("!echo escaped"), 1);
  // If the escape reached a shell, "escaped" would appear here too, as the capture also takes the
  // output of child processes. The line still returns 1.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "stat01: 0 0 0 0 0\n");
  // These globals outlive the test and would change what later tests see, so they are set back by
  // hand.
  xboard_mode = 0;
  ansi_on = 1;
  display_options = saved_options;
}

TEST(ExecuteCommand, FenLineWithoutKeywordSetsUpThePosition) {
  ResetEngine();
  testing::internal::CaptureStdout();
  // The first word starts with "r" but is no beginning of "random", so it passes the keyword
  // entries and is taken for its slashes.
  EXPECT_EQ(RunLine("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"), 1);
  testing::internal::GetCapturedStdout();
  // Position and side are copied before LoadFen sets up the same line as the reference; afterwards
  // the globals would be compared with themselves.
  Position got = root_tree->pos;
  const int side = wtm;
  LoadFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  EXPECT_TRUE(SamePosition(got, root_tree->pos));
  EXPECT_EQ(side, 1);
  // The kept text ends after the castling field; the final "-" is not part of it.
  EXPECT_STREQ(initial_position_text,
               "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq");
}

TEST(ExecuteCommand, SplitsAtSlashesUnlessTheLineHoldsABoard) {
  ResetEngine();
  // "time" has no handler yet; the split is what matters here.
  testing::internal::CaptureStdout();
  // The three slashes separate words just as the blank does, so two typed words become five. The
  // return value is left unchecked.
  RunLine("time 60/30/sd/30");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(nargs, 5);
  const char* words[] = {"time", "60", "30", "sd", "30"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(args[i], words[i]);
  // The slot after the last word must read as empty, so that code can look at a missing argument
  // without checking nargs first.
  EXPECT_STREQ(args[5], "");
}

TEST(SplitWords, DelimiterRunsAndLimits) {
  // A run of delimiters counts as one, so ";;" and the double blank produce no empty words in
  // between.
  EXPECT_EQ(SplitWords("a;;b  c", " \t;", args), 3);
  EXPECT_STREQ(args[0], "a");
  EXPECT_STREQ(args[1], "b");
  EXPECT_STREQ(args[2], "c");
  // Words past the count are empty, also in the upper buffers.
  std::string forty;
  for (int i = 0; i < 40; i++) {
    forty += std::to_string(i);
    forty += " ";
  }
  // Forty words go in and 32 are kept: "0" to "31" fill slots 0 to 31 and the other eight are
  // dropped.
  EXPECT_EQ(SplitWords(forty.c_str(), " ", args), 32);
  EXPECT_STREQ(args[31], "31");
  EXPECT_EQ(SplitWords("one", " ", args), 1);
  // Depends on the call with forty words just before, which filled the slots; without it there
  // would be no leftovers for the one-word call to clear.
  for (int i = 1; i < kMaxWords; i++) EXPECT_STREQ(args[i], "") << i;
  // A word is cut to its buffer.
  const std::string long_word(300, 'x');
  EXPECT_EQ(SplitWords((long_word + " y").c_str(), " ", args), 2);
  // 127 characters plus the terminator are kept. The other 173 are dropped and do not spill into
  // the next slot, which holds "y".
  EXPECT_EQ(std::strlen(args[0]), 127u);
  EXPECT_STREQ(args[1], "y");
  // Zero words is a normal result, both for an empty text and for one made of delimiters only.
  EXPECT_EQ(SplitWords("", " ", args), 0);
  EXPECT_EQ(SplitWords(" ;\t", " \t;", args), 0);
}

// The keyword comes first and the typed word second. The word may stop early but may not run past
// the keyword or differ in case.
TEST(MatchKeyword, WholeWordOrBeginning) {
  EXPECT_EQ(MatchKeyword("display", "d"), 1);
  EXPECT_EQ(MatchKeyword("display", "display"), 1);
  EXPECT_EQ(MatchKeyword("display", "displayx"), 0);
  EXPECT_EQ(MatchKeyword("display", "dx"), 0);
  EXPECT_EQ(MatchKeyword("display", "D"), 0);
}

}  // namespace
