// The opponent and chess-server settings: the six lists and their messages,
// what a listed name changes (in the lists' order), the draw score from the
// ratings, the computer notice, the server levels and the channel title, and
// the auto232 device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "book/book.h"
#include "frontend/frontend.h"
#include "tests/game_test_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The settings under test are globals of the engine, so this fixture gives each test the same
// start: a new game, default settings, no log and five empty name lists. Tests then drive the
// engine through RunCommand and compare its output and the globals. Tests set values between
// commands directly, so a case can start from a state no command produced.
class OpponentTest : public testing::Test {
 protected:
  void SetUp() override {
    StartTestGame();
    display_options = 0xCFF;
    saved_log_ = log_file;
    // With no log open, the commands write nothing there. The rating test opens its own stream,
    // and TearDown puts the saved pointer back.
    log_file = nullptr;
    Defaults();
    // GM is left out on purpose: it holds built-in names such as anand and kasparov that tests
    // look up, and a clear would drop them.
    for (const char* list : {"IM", "S", "C", "B", "AK"})
      RunCommand(std::string("list ") + list + " clear");
  }
  void TearDown() override {
    Defaults();
    // Names come off one by one because the built-in GM names must stay for the tests that follow.
    RunCommand("list GM -a -b -zed");
    log_file = saved_log_;
  }
  // Static and free of list changes, so a test can call it between cases without losing the names
  // it has added. Ratings, tags and display options are not reset here either.
  static void Defaults() {
    book_width = 5;
    kibitz_level = whisper_level = tell_channel = 0;
    channel_title[0] = 0;
    resign_threshold = 9;
    resign_count = 5;
    draw_count = 10;
    accept_draws = 0;
    usage_percent = 0;
    bscale = 100;
    trojan_check = 0;
    tournament_mode = 0;
    computer_opponent = 0;
    drawscore = 0;
    book_weight_freq = 0.5f;
    book_weight_eval = 0.1f;
    book_weight_learn = 1.0f;
    auto232_delay = 0;
  }
  FILE* saved_log_ = nullptr;
};

// The rows run in order on the same lists, so each expected text depends on the rows above it:
// "list B" shows only y because x was added and removed just before. Moving a row changes what
// later ones must print.
TEST_F(OpponentTest, ListsAndTheirMessages) {
  struct Case {
    const char* line;
    const char* out;
  };
  // The last rows mark the length limit: a name of 19 letters is stored, one of 20 is refused, and
  // the final listing proves that the refused one left no trace.
  const Case cases[] = {
      {"list GM +a +a", "a added to GM list.\nWarning: a is already in GM list.\n"},
      {"list C +deep", "deep added to computer list.\n"},
      {"list C", "computer list:\ndeep\n"},
      {"list C clear", ""},
      {"list C", "computer list:\n"},
      {"list B +x +y -x -nobody", "x added to blocker list.\ny added to blocker list.\n"
                                  "x removed from blocker list.\n"},
      {"list B", "blocker List:\ny\n"},
      {"list S +s1", "s1 added to special list.\n"},
      {"list S", "special List:\ns1\n"},
      {"list IM +i1 -i1", "i1 added to IM list.\ni1 removed from IM list.\n"},
      {"list IM", "IM List:\n"},
      {"list AK +k +k", "k added to auto kibitz list.\nWarning: k is already in AK list.\n"},
      {"list AK", "auto kibitz list:\nk\n"},
      {"list GM nosign", "error, name must be preceeded by +/- flag.\n"},
      {"list C nosign", "error, name must be preceeded by +/- flag.\n"},
      // List names are whole words; other names print nothing.
      {"list G +zz", ""},
      {"list XX", ""},
      {"list C +abcdefghijklmnopqrs", "abcdefghijklmnopqrs added to computer list.\n"},
      {"list C +abcdefghijklmnopqrst",
       "ERROR!  abcdefghijklmnopqrst is longer than 19 characters, not added to computer list.\n"},
      {"list C", "computer list:\nabcdefghijklmnopqrs\n"},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(c.line);
    // The result is 1 for refused names and unknown lists too, so only the text tells success from
    // failure.
    EXPECT_EQ(run.result, 1) << c.line;
    EXPECT_EQ(run.out, c.out) << c.line;
  }
  // The GM list starts with built-in names; "a" comes after them.
  const std::string gm = RunCommand("list GM").out;
  // 15 characters are the 9 of the heading line plus the 6 of "anand" and its newline.
  EXPECT_EQ(gm.substr(0, 15), "GM List:\nanand\n");
  EXPECT_EQ(gm.substr(gm.size() - 3), "\na\n");
  // Only the GM list's sign error goes around the display options.
  display_options = 0;
  EXPECT_EQ(RunCommand("list GM nosign").out, "error, name must be preceeded by +/- flag.\n");
  EXPECT_EQ(RunCommand("list C nosign").out, "");
}

// Lines of 25 names: a line holds 32 words.
void FillList(const char* list, const char* prefix, int count) {
  // Names are the prefix plus a running number. A count of 64 gives three commands, for 0-24,
  // 25-49 and 50-63; with "list" and the list name, a full line has 27 words.
  for (int block = 0; block < count; block += 25) {
    std::string add = std::string("list ") + list;
    for (int i = block; i < block + 25 && i < count; i++) {
      add += " +";
      add += prefix;
      add += std::to_string(i);
    }
    RunCommand(add);
  }
}

TEST_F(OpponentTest, FullLists) {
  FillList("AK", "n", 64);
  EXPECT_EQ(RunCommand("list AK +more").out, "ERROR!  AK list is full at 64 entries\n");
  // A duplicate does not end the handling of a name: the warning is followed by the check for a
  // full list, so both messages appear.
  EXPECT_EQ(RunCommand("list AK +n5").out,
            "Warning: n5 is already in AK list.\nERROR!  AK list is full at 64 entries\n");
  // Words are handled from left to right, so the removal frees the place that the next name takes.
  // In the other order the addition would be refused.
  EXPECT_EQ(RunCommand("list AK -n0 +more").out,
            "n0 removed from auto kibitz list.\nmore added to auto kibitz list.\n");
  // The later names moved up one place.
  const std::string listed = RunCommand("list AK").out;
  EXPECT_EQ(listed.substr(0, 24), "auto kibitz list:\nn1\nn2\n");
  EXPECT_EQ(listed.substr(listed.size() - 9), "n63\nmore\n");
  FillList("B", "b", 512);
  EXPECT_EQ(RunCommand("list B +late").out, "ERROR!  blocker list is full at 512 entries\n");
}

// The case table and Current() fill this by position and every field is an int, so a reordered
// field would compile and compare the wrong values.
struct Settings {
  int book_width, resign_threshold, resign_count, draw_count, accept_draws, kibitz_level;
  int bscale, trojan_check, computer_opponent;
};

Settings Current() {
  return {book_width,   resign_threshold, resign_count,  draw_count,       accept_draws,
          kibitz_level, bscale,           trojan_check,  computer_opponent};
}

// Comparing text instead of fields makes a failure print all nine values with their labels, so one
// message shows the whole difference.
std::string Text(const Settings& s) {
  char text[160];
  snprintf(text, sizeof(text), "width %d resign %d/%d draw %d accept %d kibitz %d bscale %d "
           "trojan %d computer %d", s.book_width, s.resign_threshold, s.resign_count,
           s.draw_count, s.accept_draws, s.kibitz_level, s.bscale, s.trojan_check,
           s.computer_opponent);
  return text;
}

TEST_F(OpponentTest, NamesBringTheSettingsOfTheirLists) {
  RunCommand("list C +deep +both");
  RunCommand("list GM +both");
  RunCommand("list S +spec");
  RunCommand("list IM +imp");
  RunCommand("list B +wall");
  RunCommand("list AK +talk +both");
  struct Case {
    const char* name;
    // Set after the defaults to show that a list only lowers the threshold: for a GM 9 falls to 6
    // but 5 stays 5, and for a special player 12 falls to 9.
    int threshold_before;
    const char* out;
    Settings want;
  };
  const Case cases[] = {
      {"Deep", 9, "Tuvrak 17.14 vs Deep\nplaying a computer!\n", {2, 9, 5, 10, 0, 0, 100, 0, 1}},
      // In both lists the GM settings come last; the auto-kibitz level is
      // then cleared again.
      {"both", 9, "Tuvrak 17.14 vs both\nplaying a computer!\nplaying a GM!\n",
       {3, 6, 4, 8, 1, 0, 100, 0, 1}},
      {"kasparov", 5, "Tuvrak 17.14 vs kasparov\nplaying a GM!\n", {3, 5, 4, 8, 1, 0, 100, 0, 0}},
      {"spec", 12, "Tuvrak 17.14 vs spec\nplaying a special player!\n",
       {4, 9, 5, 8, 0, 0, 100, 1, 0}},
      {"imp", 9, "Tuvrak 17.14 vs imp\nplaying an IM!\n", {4, 9, 5, 8, 1, 0, 100, 0, 0}},
      {"wall", 9, "Tuvrak 17.14 vs wall\n", {5, 9, 5, 10, 0, 0, 150, 0, 0}},
      {"talk", 9, "Tuvrak 17.14 vs talk\n", {5, 9, 5, 10, 0, 4, 100, 0, 0}},
      {"nobody", 9, "Tuvrak 17.14 vs nobody\n", {5, 9, 5, 10, 0, 0, 100, 0, 0}},
  };
  for (const Case& c : cases) {
    // Without this reset a case would inherit the settings of the name before it, and "nobody"
    // could not show that an unlisted name changes nothing.
    Defaults();
    resign_threshold = static_cast<int8_t>(c.threshold_before);
    EXPECT_EQ(RunCommand(std::string("name ") + c.name).out, c.out) << c.name;
    EXPECT_EQ(Text(Current()), Text(c.want)) << c.name;
  }
  // The computer list also sets the book weights.
  Defaults();
  RunCommand("name Deep");
  // The defaults are 0.5 for frequency and 1.0 for learning, so these values can only come from
  // the list.
  EXPECT_FLOAT_EQ(book_weight_freq, 1.0f);
  EXPECT_FLOAT_EQ(book_weight_eval, 0.1f);
  EXPECT_FLOAT_EQ(book_weight_learn, 0.2f);
  EXPECT_EQ(usage_percent, 0);
}

// An interface sends the name before every game: a blocker's factor must not
// compound, and the next opponent plays against the scale the user chose.
TEST_F(OpponentTest, BlockerScaleHoldsForOneOpponent) {
  RunCommand("list B +wall");
  struct Case {
    const char* line;
    int bscale;
  };
  // No reset between rows: the sequence is the test. Wall gives 100 * 1.5 = 150, and again 150
  // rather than 225. Setting 120 while wall is the opponent makes 120 the user's scale, so "other"
  // keeps 120 and the next wall gives 180.
  const Case cases[] = {
      {"name wall", 150}, {"name wall", 150},           {"name other", 100},
      {"name wall", 150}, {"evaluation bscale 120", 120}, {"name other", 120},
      {"name wall", 180}, {"name WALL", 180},           {"name nobody", 120},
  };
  for (const Case& c : cases) {
    RunCommand(c.line);
    EXPECT_EQ(bscale, c.bscale) << c.line;
  }
}

TEST_F(OpponentTest, NameSetsTheTagsOfBothSides) {
  RunCommand("list GM +zed");
  // White to move: the opponent plays White.
  EXPECT_EQ(RunCommand("name Zed").out, "Tuvrak 17.14 vs Zed\nplaying a GM!\n");
  EXPECT_STREQ(pgn_tags.white, "Zed");
  EXPECT_STREQ(pgn_tags.black, "Tuvrak 17.14");
  // After one move Black is to move, so the next name goes into the black tag and the program
  // moves to the white one.
  PlayMoves({"e4"});
  RunCommand("name Other");
  EXPECT_STREQ(pgn_tags.black, "Other");
  EXPECT_STREQ(pgn_tags.white, "Tuvrak 17.14");
  // Capitals in a list entry never match: names are compared in lower case.
  RunCommand("list GM +Upper");
  Defaults();
  EXPECT_EQ(RunCommand("name Upper").out, "Tuvrak 17.14 vs Upper\n");
  // The fixture leaves the GM list uncleared, so this entry has to be removed here.
  RunCommand("list GM -Upper");
  // Tags hold 63 characters.
  const std::string long_name(100, 'n');
  RunCommand("name " + long_name);
  EXPECT_EQ(std::string(pgn_tags.black), long_name.substr(0, 63));
  // In tournament mode only the tags change.
  tournament_mode = 1;
  // zed is still in the GM list, yet neither the GM notice nor the GM book width of 3 appears.
  EXPECT_EQ(RunCommand("name zed").out, "Tuvrak 17.14 vs zed\n");
  EXPECT_EQ(book_width, 5);
  EXPECT_EQ(RunCommand("name").out, "usage:  name <name>\n");
}

TEST_F(OpponentTest, RatingsSetTheDrawScore) {
  struct Case {
    const char* line;
    int program, opponent, drawscore;
  };
  // The score follows opponent minus program: 100 above gives 20, while 99 below gives 0, 100
  // below -20, 300 and 400 below -30, and 500 below -50. Zeros are replaced by 2500 and 2300, not
  // by the ratings of the row before.
  const Case cases[] = {
      {"rating 2400 2500", 2400, 2500, 20}, {"rating 2600 2300", 2600, 2300, -30},
      {"rating 0 0", 2500, 2300, -20},      {"rating 2500 2401", 2500, 2401, 0},
      {"rating 2500 2400", 2500, 2400, -20}, {"rating 2900 2400", 2900, 2400, -50},
      {"rating 2800 2400", 2800, 2400, -30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, "") << c.line;
    EXPECT_EQ(program_rating, c.program) << c.line;
    EXPECT_EQ(opponent_rating, c.opponent) << c.line;
    EXPECT_EQ(drawscore, c.drawscore) << c.line;
  }
  // The same ratings gave 20 in the first row; against a computer the draw score is 0.
  computer_opponent = 1;
  RunCommand("rating 2400 2500");
  EXPECT_EQ(drawscore, 0);
  EXPECT_EQ(RunCommand("rating 2400").out, "usage:  rating <tuvrak> <opponent>\n");
  // The ratings go into the log only.
  log_file = tmpfile();
  EXPECT_EQ(RunCommand("rating 2000 2100").out, "");
  // The stream was just written, so it must be repositioned before it can be read.
  rewind(log_file);
  // Zero filling and reading one byte less than the size keep the text terminated for the string
  // comparison.
  char text[128] = {};
  EXPECT_GT(fread(text, 1, sizeof(text) - 1, log_file), 0u);
  EXPECT_STREQ(text, "Tuvrak's rating: 2000.\nopponent's rating: 2100.\n");
  fclose(log_file);
  log_file = nullptr;
}

TEST_F(OpponentTest, ComputerAndServerLevels) {
  // An empty temporary file is enough, since only the stream pointers are compared and no real
  // computer book is needed.
  FILE* computer_book = tmpfile();
  FILE* saved_computer_book = computer_book_file;
  computer_book_file = computer_book;
  EXPECT_EQ(RunCommand("computer").out, "playing a computer!\n");
  EXPECT_EQ(computer_opponent, 1);
  // The command goes further than a name in the computer list, which leaves accept_draws at 0 and
  // sets the book width to 2.
  EXPECT_EQ(accept_draws, 1);
  EXPECT_EQ(book_width, 1);
  EXPECT_EQ(selection_book_file, computer_book);
  computer_book_file = nullptr;
  // With no computer book the selection falls back to the main book. This also moves
  // selection_book_file off the temporary stream before it is closed.
  RunCommand("computer");
  EXPECT_EQ(selection_book_file, books_file);
  computer_book_file = saved_computer_book;
  fclose(computer_book);

  struct Case {
    const char* line;
    const char* out;
    int kibitz, whisper, channel;
    const char* title;
  };
  // Each row states all the levels, so a command that touches a neighbour's setting fails, and a
  // usage error must leave the earlier values standing. The long title is cut to 31 characters.
  const Case cases[] = {
      {"kibitz 3", "", 3, 0, 0, ""},
      {"kibitz", "usage:  kibitz <level>\n", 3, 0, 0, ""},
      {"whi 2", "", 3, 2, 0, ""},
      {"whisper", "usage:  whisper <level>\n", 3, 2, 0, ""},
      {"channel", "usage:  channel <n> [title]\n", 3, 2, 0, ""},
      {"channel 5", "", 3, 2, 5, ""},
      // 0 keeps the channel; '*' would begin a server line and is left out.
      {"channel 0 chess", "", 3, 2, 5, "chess"},
      {"channel 7 *bo*ok*", "", 3, 2, 7, "book"},
      {"channel 7 abcdefghijklmnopqrstuvwxyz0123456789", "", 3, 2, 7,
       "abcdefghijklmnopqrstuvwxyz01234"},
      {"delay", "usage:  delay <n>\n", 3, 2, 7, "abcdefghijklmnopqrstuvwxyz01234"},
      {"delay 250", "auto232 delay value set to 250 ms.\n", 3, 2, 7,
       "abcdefghijklmnopqrstuvwxyz01234"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(c.line).out, c.out) << c.line;
    EXPECT_EQ(kibitz_level, c.kibitz) << c.line;
    EXPECT_EQ(whisper_level, c.whisper) << c.line;
    EXPECT_EQ(tell_channel, c.channel) << c.line;
    EXPECT_STREQ(channel_title, c.title) << c.line;
  }
  EXPECT_EQ(auto232_delay, 250);
}

TEST_F(OpponentTest, Auto232Device) {
  const fs::path dir = MakeScratchDirectory("tuvrak_auto232_");
  // Stops here on failure, as an empty path would put the device file in the working directory.
  ASSERT_FALSE(dir.empty());
  const std::string device = (dir / "printer").string();
  setenv("TUVRAK_AUTO232_DEVICE", device.c_str(), 1);
  EXPECT_EQ(RunCommand("auto232").out, "auto232 enabled\n");
  EXPECT_EQ(auto232, 1);
  EXPECT_EQ(tournament_mode, 1);
  EXPECT_EQ(book_width, 3);
  // The last argument selects the form of the line: 1 puts a tab before the move, 0 does not. A
  // promotion adds a slash and the piece letter.
  SendAuto232Move(MakeMoveWord(E2, E4, pawn), 0);
  SendAuto232Move(MakeMoveWord(A2, A1, pawn, 0, queen), 1);
  // "DR" reaches the same command, which acts as a switch: the second call turns the device off.
  EXPECT_EQ(RunCommand("DR").out, "auto232 disabled\n");
  EXPECT_EQ(auto232, 0);
  EXPECT_EQ(ReadFileText(device), " e2-e4\n\t a2-a1/Q\n");

  // A device that cannot be opened changes nothing.
  Defaults();
  // The parent directory "no" does not exist, so opening the file for writing cannot create it.
  const std::string missing = (dir / "no" / "such").string();
  setenv("TUVRAK_AUTO232_DEVICE", missing.c_str(), 1);
  EXPECT_EQ(RunCommand("auto232").out,
            "ERROR  unable to open auto232 device " + missing + ", auto232 stays disabled\n");
  EXPECT_EQ(auto232, 0);
  EXPECT_EQ(auto232_file, nullptr);
  EXPECT_EQ(tournament_mode, 0);
  EXPECT_EQ(book_width, 5);
  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests.
  unsetenv("TUVRAK_AUTO232_DEVICE");
  fs::remove_all(dir);
}

}  // namespace
