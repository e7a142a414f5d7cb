// The time-control commands: the texts they print and the clock state they
// leave, with the clock arithmetic worked by hand: primary and secondary
// controls, increments, sudden death, interface clocks, "st" fractions,
// and the inputs that are refused.
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend.h"
#include "tests/game_test_util.h"

namespace {

// Times are in hundredths of a second, so one minute is 6000. The expected states in the cases are
// plain lists in this field order, which ReadClockState has to follow too.
struct ClockState {
  int tc_moves, tc_time, tc_secondary_moves, tc_secondary_time, sudden_death, increment;
  int time_remaining, opponent_time_remaining, moves_to_time_control, safety_margin;
};

ClockState ReadClockState() {
  return {tc_moves,       tc_time,        tc_secondary_moves,        tc_secondary_time,
          sudden_death,   increment,      time_remaining,            opponent_time_remaining,
          moves_to_time_control,          safety_margin};
}

// The starting point of the cases: 60 moves in 30 minutes, then 30 moves in 15. It leaves
// operator_time, search_time_limit, usage_percent and the mode flags alone, so a test that changes
// those sets them back itself.
void SetDefaults() {
  tc_moves = 60;
  tc_time = 180000;
  tc_secondary_moves = 30;
  tc_secondary_time = 90000;
  sudden_death = 0;
  increment = 0;
  time_remaining = opponent_time_remaining = 180000;
  moves_to_time_control = 60;
  safety_margin = 0;
  whisper_level = 0;
}

// States are compared as text so that a failed check prints every field by name.
std::string Text(const ClockState& s) {
  char text[256];
  snprintf(text, sizeof(text), "tc %d/%d sec %d/%d sd %d inc %d clocks %d %d left %d margin %d",
           s.tc_moves, s.tc_time, s.tc_secondary_moves, s.tc_secondary_time, s.sudden_death,
           s.increment, s.time_remaining, s.opponent_time_remaining, s.moves_to_time_control,
           s.safety_margin);
  return text;
}

// Each line starts from the defaults, so a field that a command fails to set shows up as a
// leftover default. For "time 40 120", 120 minutes are 720000, and the expected margin is a sixth
// of that, 120000; the "level" lines expect a margin of 0.
TEST(TimeCommands, ControlsAndTheirArithmetic) {
  struct Case {
    const char* line;
    const char* out;
    ClockState want;
  };
  // In the expected states sudden death counts as 1000 moves. The sd field is 1 when it applies
  // from the first control and 2 when only the secondary control is sudden death. "level 0 2:30
  // 0.5" gives 150 seconds, so 15000, and an increment of 50.
  const Case cases[] = {
      {"time 40 120",
       "40 moves/120 minutes primary time control\n40 moves/120 minutes secondary time control\n",
       {40, 720000, 40, 720000, 0, 0, 720000, 720000, 40, 120000}},
      {"time sd 30", " game/30 minutes primary time control\n",
       {1000, 180000, 1000, 180000, 1, 0, 180000, 180000, 1000, 30000}},
      {"time 60/30/sd/30",
       "60 moves/30 minutes primary time control\ngame/30 minutes secondary time control\n",
       {60, 180000, 1000, 180000, 2, 0, 180000, 180000, 60, 30000}},
      {"time 40 120 20 60 5",
       "40 moves/120 minutes primary time control\n20 moves/60 minutes secondary time control\n"
       "increment 5 seconds.\n",
       {40, 720000, 20, 360000, 0, 500, 720000, 720000, 40, 120000}},
      // A move count of 0 is sudden death.
      {"time 0 30", " game/30 minutes primary time control\n",
       {1000, 180000, 1000, 180000, 1, 0, 180000, 180000, 1000, 30000}},
      {"level 0 5 3", " game/5 minutes primary time control\nincrement 3 seconds.\n",
       {1000, 30000, 1000, 30000, 1, 300, 30000, 30000, 1000, 0}},
      {"level 40 5 0",
       "40 moves/5 minutes primary time control\n40 moves/5 minutes secondary time control\n",
       {40, 30000, 40, 30000, 0, 0, 30000, 30000, 40, 0}},
      // Interfaces send minutes:seconds and fractional increments.
      {"level 40 0:30 0",
       "40 moves/0:30 minutes primary time control\n40 moves/0:30 minutes secondary time control\n",
       {40, 3000, 40, 3000, 0, 0, 3000, 3000, 40, 0}},
      {"level 0 2:30 0.5", " game/2:30 minutes primary time control\nincrement 0.5 seconds.\n",
       {1000, 15000, 1000, 15000, 1, 50, 15000, 15000, 1000, 0}},
      {"level 0 1 1.25", " game/1 minutes primary time control\nincrement 1.25 seconds.\n",
       {1000, 6000, 1000, 6000, 1, 125, 6000, 6000, 1000, 0}},
  };
  for (const Case& c : cases) {
    SetDefaults();
    const CommandRun run = RunCommand(c.line);
    EXPECT_EQ(run.result, 1) << c.line;
    EXPECT_EQ(run.out, c.out) << c.line;
    EXPECT_EQ(Text(ReadClockState()), Text(c.want)) << c.line;
  }
  SetDefaults();
}

// Covers negative numbers, words in place of numbers, missing arguments and a seconds part above
// 59. The result is still 1: the command was recognised, and the refusal shows only in the usage
// text and the unchanged clocks.
TEST(TimeCommands, RefusedControlsChangeNothing) {
  const char* const lines[] = {"time -40 30", "time 40 -30", "time 40 30 -20 10", "time 40 x",
                               "level -40 5 0", "level 40 5", "level 40 5 -1", "level 40 0:75 0",
                               "level 40 five 0", "settc -1 5 5", "settc 10 5"};
  for (const char* line : lines) {
    SetDefaults();
    const ClockState before = ReadClockState();
    const CommandRun run = RunCommand(line);
    EXPECT_EQ(run.result, 1) << line;
    // A result of 0 from rfind with start 0 means that the output begins with the usage text.
    EXPECT_EQ(run.out.rfind("usage:  ", 0), 0u) << line << ": " << run.out;
    EXPECT_EQ(Text(ReadClockState()), Text(before)) << line;
  }
  SetDefaults();
}

TEST(TimeCommands, WhisperingOnlyBetweenTheBounds) {
  struct Case {
    const char* line;
    int whisper_after;
  };
  // The pairs sit on both sides of the bounds: 5 minutes with 3 seconds and 3 minutes with 1
  // second keep the level, while 6 minutes, a bare 1 minute, or a 4 second increment turn it off.
  const Case cases[] = {{"level 0 5 3", 1}, {"level 0 1 0", 0}, {"level 0 6 0", 0},
                        {"level 0 3 4", 0}, {"level 0 3 1", 1}};
  for (const Case& c : cases) {
    SetDefaults();
    // Has to follow SetDefaults, which sets the level to 0; otherwise a case that expects 0 would
    // pass without the command doing anything.
    whisper_level = 1;
    RunCommand(c.line);
    EXPECT_EQ(whisper_level, c.whisper_after) << c.line;
  }
  SetDefaults();
}

TEST(TimeCommands, SearchTimeFractionsAreDecimalSeconds) {
  struct Case {
    const char* word;
    int limit;
    const char* out;
  };
  // "2.5" and "2.05" tell a true decimal fraction from digits read as a plain number: they must
  // give 250 and 205. A third decimal is dropped, so 2.123 becomes 212.
  const Case cases[] = {
      {"2.5", 250, "search time set to 2.50.\n"},   {"2.05", 205, "search time set to 2.05.\n"},
      {"2.25", 225, "search time set to 2.25.\n"},  {"2.123", 212, "search time set to 2.12.\n"},
      {"10", 1000, "search time set to 10.00.\n"},  {"0.5", 50, "search time set to 0.50.\n"},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(std::string("st ") + c.word);
    EXPECT_EQ(search_time_limit, c.limit) << c.word;
    EXPECT_EQ(run.out, c.out) << c.word;
  }
  EXPECT_EQ(RunCommand("st").out, "usage:  st <time>\n");
  EXPECT_EQ(RunCommand("st 2x").out, "usage:  st <time>\n");
  search_time_limit = 0;
}

TEST(TimeCommands, ClocksFromAnInterface) {
  SetDefaults();
  // In this mode "time" carries one number, the program's own clock in hundredths, instead of a
  // time control.
  xboard_mode = 1;
  EXPECT_EQ(RunCommand("time 12345").result, 1);
  EXPECT_EQ(time_remaining, 12345);
  EXPECT_EQ(RunCommand("otime 2345").out, "");
  EXPECT_EQ(opponent_time_remaining, 2345);
  // The interface's "time" is taken also while the program searches.
  pondering = 1;
  EXPECT_EQ(RunCommand("time 500").result, 1);
  EXPECT_EQ(time_remaining, 500);
  pondering = 0;
  // "timeleft" names White's clock first and Black's second, so which one is the program's own
  // depends on its colour; the same line is sent for both colours.
  program_wtm = 1;
  RunCommand("timeleft 700 800");
  EXPECT_EQ(time_remaining, 700);
  EXPECT_EQ(opponent_time_remaining, 800);
  program_wtm = 0;
  RunCommand("timeleft 700 800");
  EXPECT_EQ(time_remaining, 800);
  EXPECT_EQ(opponent_time_remaining, 700);
  // The opponent's flag, when forfeits end games.
  time_forfeit_ends_game = 1;
  // The program has White here, so the opponent who runs out is Black. A clock of 0 or 1 hundredth
  // counts as run out, 2 does not.
  program_wtm = 1;
  EXPECT_EQ(RunCommand("otime 0").out, "1-0 {Black ran out of time}\n");
  program_wtm = 0;
  EXPECT_EQ(RunCommand("otime 1").out, "0-1 {White ran out of time}\n");
  EXPECT_EQ(RunCommand("otime 2").out, "");
  time_forfeit_ends_game = 0;
  EXPECT_EQ(RunCommand("otime 0").out, "");
  // Interface mode has to be off before the console cases below, where "time" is read as a control
  // again.
  xboard_mode = 0;
  program_wtm = 1;
  SetDefaults();
  // At the console "time" waits for the search to end.
  thinking = 1;
  // The result 2, unlike the 1 of a handled command, marks a line that has to wait; under the
  // interface above the same word was handled at once.
  EXPECT_EQ(RunCommand("time 40 5").result, 2);
  thinking = 0;
  EXPECT_EQ(RunCommand("time cpu").out, "using cpu time\n");
  EXPECT_EQ(time_type, 0);
  EXPECT_EQ(RunCommand("time elapsed").out, "using elapsed time\n");
  EXPECT_EQ(time_type, 1);
  EXPECT_EQ(RunCommand("time wall").out, "usage:  time cpu|elapsed|<controls>\n");
}

TEST(TimeCommands, ClockSettcAndTheAllocationSettings) {
  SetDefaults();
  operator_time = 0;
  // "clock" reads hours:minutes, so 1:30 is 90 minutes; a bare number is minutes. The opponent's
  // 0:30 is the untouched default of 180000.
  EXPECT_EQ(RunCommand("clock 1:30").out,
            "time remaining   1:30 (Tuvrak)    0:30 (opponent).\n"
            "60 moves to next time control (Tuvrak)\n");
  EXPECT_EQ(time_remaining, 90 * 6000);
  EXPECT_EQ(RunCommand("clock 2:00 45").out,
            "time remaining   2:00 (Tuvrak)    0:45 (opponent).\n"
            "60 moves to next time control (Tuvrak)\n");
  EXPECT_EQ(opponent_time_remaining, 45 * 6000);
  // 100000 is more than the 6000 that "clock 0:01" leaves, which forces the reserve back to 0.
  operator_time = 100000;
  EXPECT_EQ(RunCommand("clock 0:01").out,
            "ERROR:  remaining time less than operator time\n"
            "ERROR:  resetting operator time to 0:00.\n"
            "ERROR:  use \"operator n\" command to correct after time control\n"
            "time remaining   0:01 (Tuvrak)    0:45 (opponent).\n"
            "60 moves to next time control (Tuvrak)\n");
  EXPECT_EQ(operator_time, 0);

  // The arguments are moves, the program's time and the opponent's time. 5:30 is again
  // hours:minutes, 330 minutes, but this command prints minutes:seconds, hence 330:00.
  EXPECT_EQ(RunCommand("settc 12 10 5:30").out,
            "time remaining:  10:00 (tuvrak).\ntime remaining: 330:00 (opponent).\n"
            "12 moves to next time control (Tuvrak)\n");
  EXPECT_EQ(moves_to_time_control, 12);
  EXPECT_EQ(time_remaining, 60000);
  EXPECT_EQ(opponent_time_remaining, 330 * 6000);
  // 0 moves: the rest of the game.
  RunCommand("settc 0 10 10");
  EXPECT_EQ(moves_to_time_control, 1000);
  EXPECT_EQ(sudden_death, 1);

  // Here the colon separates minutes and seconds, unlike in "clock": 1:30 is 90 seconds, or 9000.
  EXPECT_EQ(RunCommand("operator 1:30").out, "reserving 90 seconds per move for operator overhead.\n");
  EXPECT_EQ(operator_time, 9000);
  // A time with a bad character is refused whole.
  EXPECT_EQ(RunCommand("operator 0x10").out, "illegal character in time, please re-enter\n");
  EXPECT_EQ(operator_time, 9000);
  operator_time = 0;
  EXPECT_EQ(RunCommand("surplus 2").out, "time surplus set to   2:00.\n");
  EXPECT_EQ(safety_margin, 12000);
  EXPECT_EQ(RunCommand("surplus").out, "time surplus set to   2:00.\n");
  // The percentage is limited to the range -50 to 50, so 80 becomes 50 and -70 becomes -50.
  EXPECT_EQ(RunCommand("usage 80").out,
            "time usage up front set to 50 percent increase/(-)decrease.\n");
  EXPECT_EQ(usage_percent, 50);
  EXPECT_EQ(RunCommand("usage -70").out,
            "time usage up front set to -50 percent increase/(-)decrease.\n");
  EXPECT_EQ(RunCommand("usage 10").out,
            "time usage up front set to 10 percent increase/(-)decrease.\n");
  usage_percent = 0;
  EXPECT_EQ(RunCommand("flag on").out, "end game on time forfeits\n");
  // An unknown word leaves the flag as it was and prints the current setting, so this shows "on"
  // only because of the line before.
  EXPECT_EQ(RunCommand("flag maybe").out, "end game on time forfeits\n");
  EXPECT_EQ(RunCommand("flag off").out, "ignore time forfeits\n");
  EXPECT_EQ(RunCommand("flag").out, "usage:  flag on|off\n");
  EXPECT_EQ(RunCommand("mode tournament").out,
            "use 'settc' command if a game is restarted after tuvrak\n"
            "has been terminated for any reason.\ntournament mode.\n");
  EXPECT_EQ(tournament_mode, 1);
  EXPECT_EQ(RunCommand("mode").out, "tournament mode.\n");
  // Sent while tournament mode is on, so the check below shows that an unknown word ends in normal
  // mode, besides printing the usage.
  EXPECT_EQ(RunCommand("mode fast").out, "usage:  mode normal|tournament\nnormal mode.\n");
  EXPECT_EQ(tournament_mode, 0);
  SetDefaults();
}

TEST(TimeCommands, TimeTestEndsWithItsInput) {
  // "tt" reads its answers through the console input; the end of an input
  // file ends it.
  SetDefaults();
  FILE* answers = tmpfile();
  fputs("150\n", answers);
  // Writing left the file position at the end; without this the first read would find no answer.
  rewind(answers);
  ASSERT_TRUE(PushInputStream(answers));
  // SetDefaults does not cover the move number, and "tt" advances it, so it is put back by hand.
  const int saved_move_number = move_number;
  const CommandRun run = RunCommand("tt");
  EXPECT_EQ(run.result, 1);
  // The file has run out and the console input is current again, so later reads do not go to the
  // temporary file.
  EXPECT_EQ(input_stream, stdin);
  EXPECT_EQ(move_number, saved_move_number + 1);
  // The single answer, 150, is taken from both clocks and uses up one of the 60 moves.
  EXPECT_EQ(time_remaining, 180000 - 150);
  EXPECT_EQ(opponent_time_remaining, 180000 - 150);
  EXPECT_EQ(moves_to_time_control, 59);
  EXPECT_NE(run.out.find("time used? time remaining"), std::string::npos) << run.out;
  move_number = saved_move_number;
  SetDefaults();
}

// Controls, clocks and operator times as large as the commands accept: the
// allocation works in 64 bits and its limits fit their fields (the sanitizer
// build fails on any overflow). Figures worked by hand.
TEST(TimeCommands, AllocationOfLargeClocksAndReserves) {
  // The short fields are the time control's moves and time, the clock, the increment, the moves
  // left and the operator reserve, copied into the globals below; limit is the time_limit
  // expected, in hundredths.
  struct Case {
    const char* what;
    int sudden, tc_m, tc_t, tr, inc, m, op;
    int limit;
  };
  // The largest 32-bit int, so adding anything to it in that type would overflow.
  constexpr int kMost = 2147483647;
  // In the second case the average is 180000 / 60 = 3000, and twice that is 6000. In the third,
  // 61357175 equals 2147483647 / 35 rounded down, 61356675, plus the increment of 500.
  const Case cases[] = {
      // The reserve of 100 moves (3.6e9) is more than the clock: the least.
      {"level 100 1 0, operator 357913", 0, 100, 6000, 6000, 0, 100, 35791300, 5},
      // (clock + 60 increments) / 60 passes the int range; twice the average wins.
      {"time 2147483647 with an increment", 0, 60, 180000, kMost, 500, 60, 0, 6000},
      {"sudden death on the largest clock", 1, 60, 180000, kMost, 500, 60, 0, 61357175},
      {"largest counts and reserve", 0, kMost, 180000, 180000, 0, kMost, kMost, 1},
  };
  for (const Case& c : cases) {
    SetDefaults();
    sudden_death = c.sudden;
    tc_moves = c.tc_m;
    tc_time = c.tc_t;
    time_remaining = opponent_time_remaining = c.tr;
    increment = c.inc;
    moves_to_time_control = c.m;
    operator_time = c.op;
    // These three are not part of SetDefaults and are fixed here so that each limit depends on the
    // figures of its case alone, with no search time left over from "st".
    moves_out_of_book = 10;
    search_time_limit = 0;
    move_number = 1;
    // Keeps anything the allocation prints out of the test report; the captured text is dropped,
    // as only the limit is checked.
    testing::internal::CaptureStdout();
    AllocateTime(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(time_limit, c.limit) << c.what;
  }
  operator_time = 0;
  SetDefaults();
}

}  // namespace
