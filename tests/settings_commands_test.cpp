// The engine settings commands: hash and pawn hash sizes worked by hand from
// their entry sizes (48 bytes per transposition entry triple, 20 per pawn
// entry), the tables left after a size that cannot be had, the path forms,
// the extension amounts, the null-move reductions, the evaluation scales
// and the small switches with their usage texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "book/book.h"
#include "frontend/frontend.h"
#include "tablebase/tablebase.h"
#include "tests/game_test_util.h"
#include "tests/tb_files_util.h"
#include "tests/test_util.h"

namespace {

// Types commands through RunCommand as a user would and compares both the printed text and the
// engine globals they change. A fixture puts display options, paths and hash tables into a known
// state before a test, and afterwards writes the defaults back by hand, since the settings are
// globals that outlive a test. Most tests walk a table of cases in order without resetting in
// between, so an expected value is often the one left by an earlier line, and refused input shows
// up as an unchanged value. Some tests finish with a real search, which shows that the engine can
// still play with the settings it was given.
class SettingsTest : public testing::Test {
 protected:
  // The paths and the log handle are saved before they are overwritten, so TearDown can put them
  // back. log_file is null during a test because the book and log path commands print an error
  // while a log is open. The arguments 16 and 15 are powers of two: 15 gives the 32768 pawn
  // entries that a later test expects to be kept.
  void SetUp() override {
    StartTestGame();
    AllocateHashTables(16, 15);
    display_options = 0xCFF;
    saved_log_ = log_file;
    log_file = nullptr;
    std::strcpy(saved_book_, bookpath);
    std::strcpy(saved_log_path_, logpath);
    std::strcpy(saved_tb_, tbpath);
    std::strcpy(bookpath, ".");
    std::strcpy(logpath, ".");
    std::strcpy(tbpath, "./TB");
  }
  // Puts back fixed defaults, not saved values. SetUp doesn't set the extension amounts, null
  // depths or scales, so tests that expect 45, 180/240 or 100 at their start rely on these
  // numbers. A new test that changes another global must restore it here or by itself.
  void TearDown() override {
    // Needed even after a test that ended with null tables: it gives whatever runs next tables of
    // the usual size again.
    AllocateHashTables(16, 15);
    incheck = onerep = recapture = pushpp = threat = singular = 45;
    null_depth_min = 180;
    null_depth_max = 240;
    asymmetry = -30;
    bscale = kscale = ppscale = pscale = tropism = 100;
    drawscore = 0;
    noise_level = 100000;
    swindle_mode = 1;
    trace_level = 0;
    std::strcpy(bookpath, saved_book_);
    std::strcpy(logpath, saved_log_path_);
    std::strcpy(tbpath, saved_tb_);
    log_file = saved_log_;
  }
  FILE* saved_log_ = nullptr;
  // Full copies, since the path commands write into the global arrays and a saved pointer would
  // only see the changed text.
  char saved_book_[kPathSize], saved_log_path_[kPathSize], saved_tb_[kPathSize];
  // "tbpath" registers: no decode buffer from compressed files seen before.
  CompressedCountReset compressed_count_;
};

TEST_F(SettingsTest, HashSizes) {
  struct Case {
    const char* line;
    const char* out;
    uint32_t entries;  // depth-preferred entries after the command
  };
  // The cases depend on their order. A refused size keeps the tables of the last accepted one, so
  // every line after "hash 6M" expects 131072, including the hashp lines, which must not touch the
  // transposition table. As a worked refusal, 47K is 48128 bytes or 1002 triples, just short of
  // the 1024 that 48K gives.
  const Case cases[] = {
      {"hash 48K", "hash table memory = 48K bytes.\n", 1024},
      {"hash 1M", "hash table memory = 768K bytes.\n", 16384},
      {"hash 3M", "hash table memory = 3M bytes.\n", 65536},
      {"hash", "hash table memory = 3M bytes.\n", 65536},
      // 100000 bytes give 2083 triples, of which 2048 are used: 96K.
      {"hash 100000", "hash table memory = 96K bytes.\n", 2048},
      // 5M: 109226 triples, 65536 used, 3M; 6M: 131072, exactly 6M.
      {"hash 6m", "hash table memory = 6M bytes.\n", 131072},
      // As users write sizes: the bytes' letter after the unit.
      {"hash 6MB", "hash table memory = 6M bytes.\n", 131072},
      {"hash 48kb", "hash table memory = 48K bytes.\n", 1024},
      {"hash 6M", "hash table memory = 6M bytes.\n", 131072},
      {"hash 47K", "ERROR.  Minimum hash table size is 48K bytes.\n", 131072},
      {"hash 0", "ERROR.  Minimum hash table size is 48K bytes.\n", 131072},
      // A word that is no size: neither a sign nor other letters.
      {"hash -5M", "usage:  hash <size>[K|M]\n", 131072},
      {"hash 64x", "usage:  hash <size>[K|M]\n", 131072},
      {"hash abc", "usage:  hash <size>[K|M]\n", 131072},
      {"hashp 1G", "usage:  hashp <size>[K|M]\n", 131072},
      {"hashp 1MBB", "usage:  hashp <size>[K|M]\n", 131072},
      {"hashp 1BM", "usage:  hashp <size>[K|M]\n", 131072},
      {"hashp 16K", "pawn hash table memory = 10K bytes.\n", 131072},
      {"hashp 15K", "ERROR.  Minimum pawn hash table size is 16K bytes.\n", 131072},
      // 1M: 52428 entries, 32768 used, 640K; 1300K: 65536, 1.25M.
      {"hashp 1M", "pawn hash table memory = 640K bytes.\n", 131072},
      {"hashp 1300K", "pawn hash table memory = 1.2M bytes.\n", 131072},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(c.line);
    // A refused command also returns 1, so the result tells only that the word was recognised;
    // success has to be read from the text and the sizes.
    EXPECT_EQ(run.result, 1) << c.line;
    EXPECT_EQ(run.out, c.out) << c.line;
    EXPECT_EQ(hash_table_size, c.entries) << c.line;
    // Sizes are powers of two, so size - 1 works as an index mask. A triple is one depth-preferred
    // entry and two always-replace entries, hence the second mask: 1024 triples give masks of 1023
    // and 2047.
    EXPECT_EQ(hash_mask_depth, c.entries - 1) << c.line;
    EXPECT_EQ(hash_mask_always, 2 * c.entries - 1) << c.line;
  }
  // Left by "hashp 1300K": 1331200 bytes / 20 = 66560 entries, rounded down to 65536. These take
  // 1310720 bytes, exactly 1.25M, which the command shows as 1.2M.
  EXPECT_EQ(pawn_hash_size, 65536u);
  EXPECT_EQ(pawn_hash_mask, 65535u);
}

// Marks both tables, resizes one and looks for the mark in the other. 96K gives 2048 triples; 32K
// for pawns gives 1638 entries, rounded down to 1024, which is 20K.
TEST_F(SettingsTest, EachHashCommandReplacesOnlyItsOwnTables) {
  RunCommand("hash 96K");
  HashEntry* depth = hash_table_depth;
  // An arbitrary key that the later probes share with this store. Nothing may change the position
  // in between, or a miss would say nothing about the table.
  root_tree->pos.hash_key = 0x123456789ull;
  HashStore(root_tree, 1, 120, 1, 3, 55, 0);
  pawn_hash_table[5].key = 77;
  EXPECT_EQ(RunCommand("hashp 32K").out, "pawn hash table memory = 20K bytes.\n");
  // The same address shows that hashp did not reallocate the transposition table; the probe below
  // shows that its contents survived as well.
  EXPECT_EQ(hash_table_depth, depth);
  int alpha = -100, beta = 100, threat_flag = 0;
  // The probe asks for depth 60, less than the 120 stored, so the entry is deep enough to be used.
  // The 3 returned is the entry type passed to HashStore.
  EXPECT_EQ(HashProbe(root_tree, 1, 60, 1, &alpha, &beta, &threat_flag), 3);
  EXPECT_EQ(pawn_hash_size, 1024u);
  // The key 77 written to entry 5 must be gone as well: the new pawn table is handed over cleared,
  // not with old or random contents.
  for (uint32_t i = 0; i < pawn_hash_size; i++) ASSERT_EQ(pawn_hash_table[i].key, 0u);
  // A new transposition table starts empty; the pawn table goes on.
  pawn_hash_table[5].key = 77;
  // The size is the same as before, yet the table must come back empty; a shortcut that skipped
  // equal sizes would leave the old entry and fail the probe below.
  RunCommand("hash 96K");
  // The probe takes the window by pointer and may have changed it, so the bounds are set again to
  // make the second probe ask the same question.
  alpha = -100;
  beta = 100;
  EXPECT_EQ(HashProbe(root_tree, 1, 60, 1, &alpha, &beta, &threat_flag), 0);
  EXPECT_EQ(pawn_hash_size, 1024u);
}

// A search of White's move to the given depth, its output dropped.
int SearchQuietly(const char* fen, int depth) {
  // Replaces the game in root_tree, so a caller can read the result there after the search. Ply 0
  // is then copied to ply 1, where the search starts.
  LoadFen(fen);
  root_tree->ply_state[1] = root_tree->ply_state[0];
  // Stays 0 after the return; only the next SetUp sets it again. A test that checks printed text
  // after a search has to set display_options itself.
  display_options = 0;
  batch_mode = 1;
  search_depth_limit = depth;
  testing::internal::CaptureStdout();
  const int value = Iterate(1, 1, 0);
  testing::internal::GetCapturedStdout();
  batch_mode = 0;
  // The depth limit and batch mode are cleared again so that they don't restrict a later search in
  // the same process.
  search_depth_limit = 0;
  return value;
}

// A size that no machine has: the sizes and masks read 0 and the search then
// runs without tables.
TEST_F(SettingsTest, SizesThatCannotBeHadLeaveNoTables) {
  // The size is well formed and above the minimum, so it passes the checks and fails only at the
  // allocation. Unlike a refused size, this doesn't keep the old table: pointers, sizes and masks
  // are all cleared together.
  const CommandRun hash = RunCommand("hash 100000M");
  EXPECT_EQ(hash.out, "malloc() failed, not enough memory.\nhash table memory = 0K bytes.\n");
  EXPECT_EQ(hash_table_depth, nullptr);
  EXPECT_EQ(hash_table_always, nullptr);
  EXPECT_EQ(hash_table_size, 0u);
  EXPECT_EQ(hash_mask_depth, 0u);
  EXPECT_EQ(hash_mask_always, 0u);
  EXPECT_EQ(pawn_hash_size, 32768u);  // kept
  const CommandRun pawns = RunCommand("hashp 99999999M");
  EXPECT_EQ(pawns.out,
            "malloc() failed, not enough memory.\npawn hash table memory = 0K bytes.\n");
  EXPECT_EQ(pawn_hash_table, nullptr);
  EXPECT_EQ(pawn_hash_size, 0u);
  EXPECT_EQ(pawn_hash_mask, 0u);
  EXPECT_EQ(RunCommand("hash").out, "hash table memory = 0K bytes.\n");

  // Both tables are null by now. White mates with Ra7, Kg8 (the only legal reply) and Rb8, three
  // plies, so a depth of 4 is enough to find a score above kMateBound.
  EXPECT_GT(SearchQuietly("7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 4), kMateBound);
}

TEST_F(SettingsTest, Paths) {
  // One character over the limit and exactly at it: 127 characters are accepted, 128 are refused.
  const std::string long_path(128, 'p');
  const std::string longest(127, 'q');
  struct Case {
    std::string line;
    std::string out;
    // All three paths are checked after every line, so a command that wrote to the wrong path
    // would be caught. The pointers into longest stay valid because that string is const and
    // outlives the table.
    const char* book, *log, *tb;
  };
  // Paths accumulate down the table. A refused line, whether for a missing parenthesis or for its
  // length, must leave the earlier path whole and not cut it short.
  const Case cases[] = {
      {"bookpath /books", "", "/books", ".", "./TB"},
      {"logpath=/logs", "", "/books", "/logs", "./TB"},
      // A new tablebase list is registered at once.
      {"tbpath (/tb/a;/tb/b)", "0 piece tablebase files found\n", "/books", "/logs", "/tb/a;/tb/b"},
      {"tbpath (/tb/c", "ERROR multiple paths must be enclosed in ( and )\n", "/books", "/logs",
       "/tb/a;/tb/b"},
      // Abbreviations reach the command but set nothing.
      {"boo /elsewhere", "", "/books", "/logs", "/tb/a;/tb/b"},
      {"tb /elsewhere", "", "/books", "/logs", "/tb/a;/tb/b"},
      {"bookpath", "usage:  bookpath|logpath|tbpath <path>\n", "/books", "/logs", "/tb/a;/tb/b"},
      {"bookpath " + longest, "", longest.c_str(), "/logs", "/tb/a;/tb/b"},
      {"tbpath (" + longest + ")", "0 piece tablebase files found\n", longest.c_str(), "/logs",
       longest.c_str()},
      {"logpath " + long_path, "ERROR path longer than 127 characters, not changed\n",
       longest.c_str(), "/logs", longest.c_str()},
      {"tbpath (" + long_path + ")", "ERROR path longer than 127 characters, not changed\n",
       longest.c_str(), "/logs", longest.c_str()},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(c.line);
    EXPECT_EQ(run.out, c.out) << c.line;
    EXPECT_STREQ(bookpath, c.book) << c.line;
    EXPECT_STREQ(logpath, c.log) << c.line;
    EXPECT_STREQ(tbpath, c.tb) << c.line;
  }
  // After start-up the log is open: the book and log paths warn, and are set.
  log_file = tmpfile();
  EXPECT_EQ(RunCommand("logpath /late").out, "ERROR -- this must be used on command line only\n");
  EXPECT_STREQ(logpath, "/late");
  EXPECT_EQ(RunCommand("tbpath /tb").out, "0 piece tablebase files found\n");
  fclose(log_file);
}

// In the order and with the padding in which the command prints them, which is not the field order
// of the test's cases.
const char* const kAmounts[] = {"one-reply", " in-check", "recapture", "   pushpp", "mate thrt",
                                " singular"};

// Builds the whole expected output from six amounts in plies, in the order of kAmounts. The
// command prints all six lines even when only one amount was changed.
std::string ExtensionLines(const double (&values)[6]) {
  std::string text;
  for (int i = 0; i < 6; i++) {
    char line[80];
    snprintf(line, sizeof(line), "%s extension..................%4.2f\n", kAmounts[i], values[i]);
    text += line;
  }
  return text;
}

TEST_F(SettingsTest, Extensions) {
  struct Case {
    const char* line;
    int incheck, onerep, pushpp, recapture, singular, threat;
  };
  // Amounts are typed in plies and stored in sixtieths: 0.5 becomes 30, 0.25 becomes 15 and 0.1
  // becomes 6. A kind may be shortened, a negative amount becomes 0, and a kind without an amount
  // is set to 0 as well. The unknown kind x changes nothing and still shows the list.
  const Case cases[] = {
      // Alone it only shows the amounts.
      {"extensions", 45, 45, 45, 45, 45, 45},
      {"extensions incheck 0.5", 30, 45, 45, 45, 45, 45},
      {"extensions in 2", 60, 45, 45, 45, 45, 45},
      {"extensions incheck -1", 0, 45, 45, 45, 45, 45},
      {"extensions onerep", 0, 0, 45, 45, 45, 45},
      {"extensions r 0.25", 0, 0, 45, 15, 45, 45},
      {"extensions s 1", 0, 0, 45, 15, 60, 45},
      {"extensions p 0.1", 0, 0, 6, 15, 60, 45},
      {"extensions threat 0.75", 0, 0, 6, 15, 60, 45},
      {"extensions x 1", 0, 0, 6, 15, 60, 45},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(c.line);
    EXPECT_EQ(incheck, c.incheck) << c.line;
    EXPECT_EQ(onerep, c.onerep) << c.line;
    EXPECT_EQ(pushpp, c.pushpp) << c.line;
    EXPECT_EQ(recapture, c.recapture) << c.line;
    EXPECT_EQ(singular, c.singular) << c.line;
    EXPECT_EQ(threat, c.threat) << c.line;
    // Reorders the globals to match kAmounts. Dividing by 60.0 turns stored units back into plies,
    // so the default 45 is shown as 0.75.
    const double shown[6] = {onerep / 60.0, incheck / 60.0, recapture / 60.0,
                             pushpp / 60.0, threat / 60.0,  singular / 60.0};
    EXPECT_EQ(run.out, ExtensionLines(shown)) << c.line;
  }
  // The lines belong to the "time" display option.
  display_options = 0xCFE;
  EXPECT_EQ(RunCommand("extensions").out, "");
}

TEST_F(SettingsTest, SelectiveReductions) {
  struct Case {
    const char* line;
    const char* out;
    int min, max;
  };
  // The stored value is (typed + 1) * 60: 2/3 is held as 180/240, and 0 0 gives 60/60. The text
  // shows the typed form. Lines with one number or a negative one print the usage, then the pair
  // still in force, here 0/0 from the line before.
  const Case cases[] = {
      {"selective", "usage: selective min max\nnull depth set to 2/3 (min/max)\n", 180, 240},
      {"selective 1 2", "null depth set to 1/2 (min/max)\n", 120, 180},
      {"selective 0 0", "null depth set to 0/0 (min/max)\n", 60, 60},
      {"selective 3", "usage: selective min max\nnull depth set to 0/0 (min/max)\n", 60, 60},
      {"selective -1 2", "usage: selective min max\nnull depth set to 0/0 (min/max)\n", 60, 60},
      {"selective 2 -3", "usage: selective min max\nnull depth set to 0/0 (min/max)\n", 60, 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
    EXPECT_EQ(null_depth_min, c.min) << c.line;
    EXPECT_EQ(null_depth_max, c.max) << c.line;
  }
}

TEST_F(SettingsTest, EvaluationScales) {
  EXPECT_EQ(RunCommand("evaluation kscale").out,
            "see 'help evaluation' for details on using this command\n");
  // k begins kscale first; the tables are rebuilt for the side not to move.
  const CommandRun k = RunCommand("evaluation k 150");
  EXPECT_EQ(kscale, 150);
  std::string want = "modified king-safety values:\nwhite: ";
  // Rebuilds the printed table from the array after the command has changed it: 16 values a row,
  // with later rows indented to line up under the first.
  for (int i = 0; i < 64; i++) {
    if (i && i % 16 == 0) want += "\n       ";
    char v[8];
    snprintf(v, sizeof(v), "%3d ", white_king_safety_scores[i]);
    want += v;
  }
  EXPECT_NE(k.out.find(want), std::string::npos) << k.out;
  EXPECT_NE(k.out.find("\n\nblack: "), std::string::npos);
  // With White to move the tables are made for Black's search: the
  // asymmetry of -30 applies to White's king, then everything is at 150%.
  for (int i = 0; i < 64; i++) {
    // The order of the integer steps matters, as each division drops its fraction. With an own
    // value of 10, Black's entry is 15; White's is 10 - 3 = 7 first, then 1050 / 100 = 10.
    const int own = king_safety_scores[i];
    EXPECT_EQ(black_king_safety_scores[i], own * 150 / 100) << i;
    EXPECT_EQ(white_king_safety_scores[i], (own + own * -30 / 100) * 150 / 100) << i;
  }
  const CommandRun b = RunCommand("evaluation bscale 200");
  EXPECT_EQ(b.out, "modified blocked_pawn values:\n  0   0  12  48  80 128 160 188 192 \n");
  const CommandRun t = RunCommand("evaluation tropism 100");
  EXPECT_EQ(t.out.substr(0, 30), "modified king-tropism values:\n");
  // Only the heading and the number of lines are checked here, not the tropism values themselves.
  EXPECT_EQ(std::count(t.out.begin(), t.out.end(), '\n'), 3);
  EXPECT_EQ(RunCommand("evaluation ppscale 90").out, "");
  EXPECT_EQ(ppscale, 90);
  EXPECT_EQ(RunCommand("evaluation zz 90").out, "unknown option zz\n");

  // Far larger scales overflow the tables or leave the search without a
  // score it can settle on: they are refused and the setting is kept.
  struct Case {
    const char* line;
    const char* out;
    const int* setting;
    int value;
  };
  // Both limits are inclusive, as the pscale lines show. The refused kscale lines expect 150
  // because "evaluation k 150" above set it; 99999999999 doesn't fit a 32-bit int and must be
  // refused, not wrapped into the range.
  const Case cases[] = {
      {"evaluation k 1001", "ERROR  kscale must be from -1000 to 1000\n", &kscale, 150},
      {"evaluation k 99999999", "ERROR  kscale must be from -1000 to 1000\n", &kscale, 150},
      {"evaluation asymmetry -1001", "ERROR  asymmetry must be from -1000 to 1000\n", &asymmetry,
       -30},
      {"evaluation tropism 99999999999", "ERROR  tropism must be from -1000 to 1000\n", &tropism,
       100},
      {"evaluation pscale 1000", "", &pscale, 1000},
      {"evaluation pscale -1000", "", &pscale, -1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
    EXPECT_EQ(*c.setting, c.value) << c.line;
  }
}

// The largest scales still give a search that ends with a move.
TEST_F(SettingsTest, SearchEndsWithTheLargestScales) {
  for (const char* value : {"1000", "-1000"}) {
    // All six scales are at the same extreme at once. The second round overwrites every one of
    // them, so nothing positive remains when the negative values are searched.
    for (const char* name : {"asymmetry", "kscale", "bscale", "ppscale", "pscale", "tropism"})
      RunCommand(std::string("evaluation ") + name + " " + value);
    SearchQuietly("r1bqk2r/pp3ppp/2n5/2bpP3/8/2P2N2/P4PPP/RNBQKB1R w KQkq - 0 9", 5);
    // A nonzero first move in the best line means that the search settled on a move; which move it
    // is doesn't matter here.
    EXPECT_NE(root_tree->best_line[1].path_moves[1], 0u) << value;
  }
}

TEST_F(SettingsTest, SmallSettingsAndTheirUsage) {
  struct Case {
    const char* line;
    const char* out;
  };
  // Draw scores are typed in hundredths of a pawn, so -125 is shown as -1.25. Without a number the
  // command shows the current value, which is why the shortened "draws" repeats the 0.50 of the
  // line before it.
  const Case cases[] = {
      {"drawscore", "draw score set to    0.00 pawns.\n"},
      {"drawscore 50", "draw score set to    0.50 pawns.\n"},
      {"draws", "draw score set to    0.50 pawns.\n"},
      {"drawscore -125", "draw score set to   -1.25 pawns.\n"},
      {"drawscore 1 2", "usage:  drawscore <n>\n"},
      {"noise", "usage:  noise <n>\n"},
      {"noise 2000", "noise level set to 2000.\n"},
      {"swindle off", ""},
      {"swindle maybe", "usage:  swindle on|off\n"},
      {"trace", "Sorry, but I can't display traces unless compiled with -DTRACE\n"
                "usage:  trace <depth>\n"},
      {"trace 3", "Sorry, but I can't display traces unless compiled with -DTRACE\ntrace=3\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
  // The final values also prove the refusals: -125 outlived "drawscore 1 2", and swindle_mode is
  // still 0 after "swindle maybe".
  EXPECT_EQ(drawscore, -125);
  EXPECT_EQ(noise_level, 2000);
  EXPECT_EQ(swindle_mode, 0);
  EXPECT_EQ(trace_level, 3);
  RunCommand("swindle on");
  EXPECT_EQ(swindle_mode, 1);
}

// Every command that takes a number: a word that is no number, or a number
// outside what the setting can hold (or what makes sense for it), gets the
// usage text and changes nothing.
TEST_F(SettingsTest, NumbersOutOfRangeAreRefused) {
  using Setting = std::function<long double()>;
  // All lines of a case share one expected text and one setting to watch. The setting is a
  // function because it must be read again before and after every line.
  struct Case {
    std::vector<std::string> lines;
    std::string out;
    Setting setting;
  };
  const std::string trace = "Sorry, but I can't display traces unless compiled with -DTRACE\n";
  const std::string selective = "usage: selective min max\nnull depth set to 2/3 (min/max)\n";
  const std::string bad_time = "illegal character in time, please re-enter\n";
  // Where a command takes two values, the getter often packs both: ratings of 2500 and 2500 read
  // as 250002500, so a change to either shows. This matters for lines such as "clock 5 x", where
  // the good first number must not be stored before the second is found bad. The refusals also
  // cover relations between values: "selective 5 1" has its minimum above its maximum.
  const Case cases[] = {
      {{"drawscore 33000", "drawscore -40000", "drawscore 2147483647", "drawscore 501",
        "drawscore abc", "drawscore 12x"},
       "usage:  drawscore <n>\n", [] { return drawscore; }},
      {{"rating 1 -2147483648", "rating 2400 abc", "rating 99999 2400", "rating -1 2400"},
       "usage:  rating <tuvrak> <opponent>\n",
       [] { return program_rating * 100000.0L + opponent_rating; }},
      {{"noise 99999999999", "noise -1", "noise abc"}, "usage:  noise <n>\n",
       [] { return noise_level; }},
      {{"delay -1", "delay abc", "delay 99999999"}, "usage:  delay <n>\n",
       [] { return auto232_delay; }},
      {{"selective 5 1", "selective abc 2", "selective 1 99", "selective -1 2", "selective 1 2x"},
       selective, [] { return null_depth_min * 1000.0L + null_depth_max; }},
      {{"cache", "cache 0", "cache -5", "cache 8K", "cache 8259", "cache abc", "cache 1x"},
       "usage:  cache <size>[K|M] (at least 9K)\n", [] { return tablebase_cache_size; }},
      {{"sd abc", "sd -1", "sd 99", "sd 4x"}, "usage:  sd <depth>\n",
       [] { return search_depth_limit; }},
      {{"depth x"}, "usage:  depth <n>\n", [] { return search_depth_limit; }},
      {{"sn abc", "sn -5", "sn 5x", "sn 99999999999999999999"}, "usage:  sn <nodes>\n",
       [] { return search_nodes_limit; }},
      {{"kibitz abc", "kibitz -1", "kibitz 99999999999"}, "usage:  kibitz <level>\n",
       [] { return kibitz_level; }},
      {{"whisper abc"}, "usage:  whisper <level>\n", [] { return whisper_level; }},
      {{"channel abc", "channel -3"}, "usage:  channel <n> [title]\n", [] { return tell_channel; }},
      {{"learn abc", "learn 8", "learn -1"}, "usage:  learn <n>\n", [] { return learning; }},
      {{"trace abc", "trace -1", "trace 99999999999"}, trace + "usage:  trace <depth>\n",
       [] { return trace_level; }},
      {{"evaluation kscale abc", "evaluation kscale 5x"},
       "ERROR  kscale must be from -1000 to 1000\n", [] { return kscale; }},
      {{"extensions incheck abc"}, "usage:  extensions [<kind> <plies>]\n", [] { return incheck; }},
      {{"mn abc", "mn 0", "mn 3x"}, "usage:  mn <move_number>\n", [] { return move_number; }},
      {{"reset abc", "reset -1"}, "usage:  reset <movenumber>\n", [] { return move_number; }},
      {{"resign 300", "resign abc"}, "usage:  resign <pawns>\n", [] { return resign_threshold; }},
      {{"surplus abc", "surplus 99999999999"}, "usage:  surplus <minutes>\n",
       [] { return safety_margin; }},
      {{"usage abc", "usage 5x"}, "usage:  usage <percentage>\n", [] { return usage_percent; }},
      {{"otime abc", "otime 5x"}, "usage:  otime <time(unit=.01 secs))>\n",
       [] { return opponent_time_remaining; }},
      {{"timeleft 500 abc"}, "usage:  timeleft <wtime> <btime>\n", [] { return time_remaining; }},
      {{"clock abc", "clock 5 x"}, bad_time,
       [] { return time_remaining * 1e10L + opponent_time_remaining; }},
      {{"settc 10 abc 5"}, bad_time, [] { return time_remaining * 1e10L + moves_to_time_control; }},
      {{"level 40 abc 0", "level 40 5 x"}, "usage:  level <nmoves> <stime> <inc>\n",
       [] { return tc_time; }},
      {{"test none.epd abc"}, "usage:  test <filename> [exitcnt]\n", [] { return early_exit; }},
      {{"log abc", "log -2"}, "usage:  log on|off|n [filename]\n", [] { return log_id; }},
      {{"bookw freq abc", "bookw freq"}, "usage:  bookw [freq|eval|learn|CAP <value>]\n",
       [] { return book_weight_freq; }},
      {{"book width abc", "book width -1"}, "usage:  book width <n>\n", [] { return book_width; }},
      {{"book trigger x"}, "usage:  book trigger <n>\n", [] { return book_trigger; }},
      {{"book random x"}, "usage:  book random <n>\n", [] { return book_random; }},
  };
  PlayMoves({"e4", "e5"});
  // Nonzero clocks, so that a bad word read as 0 would show as a change. In units of .01 seconds,
  // 180000 is 30 minutes.
  time_remaining = opponent_time_remaining = 180000;
  for (const Case& c : cases) {
    for (const std::string& line : c.lines) {
      // Read afresh for each line, so the check doesn't depend on what earlier cases left behind.
      const long double before = c.setting();
      const CommandRun run = RunCommand(line);
      EXPECT_EQ(run.result, 1) << line;
      EXPECT_EQ(run.out, c.out) << line;
      EXPECT_EQ(c.setting(), before) << line;
    }
  }
  // An interface's clock that is no number leaves the clock.
  xboard_mode = 1;
  EXPECT_EQ(RunCommand("time abc").out, "usage:  time <time(unit=.01 secs))>\n");
  EXPECT_EQ(time_remaining, 180000);
  // A negative clock is a number and is accepted silently, but stored as 0, unlike the negative
  // values refused above.
  EXPECT_EQ(RunCommand("time -50").out, "");
  EXPECT_EQ(time_remaining, 0);
  xboard_mode = 0;
  // The clock was just driven to 0; the search at the end of this test needs time again.
  time_remaining = 180000;
  // Numbers of the settings' ranges are taken.
  EXPECT_EQ(RunCommand("drawscore -500").out, "draw score set to   -5.00 pawns.\n");
  EXPECT_EQ(RunCommand("delay 0").out, "auto232 delay value set to 0 ms.\n");
  EXPECT_EQ(RunCommand("selective 2 2").out, "null depth set to 2/2 (min/max)\n");
  EXPECT_EQ(RunCommand("cache 9K").out, "EGTB cache memory = 9K bytes.\n");
  EXPECT_EQ(RunCommand("cache 2MB").out, "EGTB cache memory = 2M bytes.\n");
  EXPECT_EQ(RunCommand("cache 1M").out, "EGTB cache memory = 1M bytes.\n");
  RunCommand("rating 2600 2300");
  // The rating command also sets the draw score: 2600 against 2300 gives -30, which replaces the
  // -500 set a few lines earlier.
  EXPECT_EQ(drawscore, -30);
  program_rating = opponent_rating = 2500;
  auto232_delay = 0;
  kibitz_level = whisper_level = 0;
  // After all the refused and accepted lines the engine must still find a move. Ratings, delay and
  // chat levels are reset first, also because TearDown doesn't touch them.
  EXPECT_NE(SearchBriefly(), 0u);
}

}  // namespace
