// Time-control commands: the control itself ("time", "level"), the clocks
// an interface or a server sends ("time", "otime", "timeleft") or a person
// sets ("clock", "settc"), and how the allocation spends the clock.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"

// Turns the words of a time command into the clock state that the time allocation reads, with
// times held in centiseconds. The handlers take their words from args and nargs. Those that set
// clocks or controls read all they need before storing it, so a refused word leaves the earlier
// times in place. The controls fill the tc_ values, sudden_death and increment, while
// time_remaining, opponent_time_remaining and moves_to_time_control hold the running state. A
// handler returns 1 when it is done with the command, even after a usage message, and HandleTime
// returns 2 when a search forbids the change.
int time_forfeit_ends_game = 0;

namespace {

// Stands in for a move count of 0, so the move counters hold a positive number in sudden death
// too.
constexpr int kSuddenDeathMoves = 1000;
// The largest number of minutes whose centiseconds fit an int: 357913 * 6000 is 2147478000, and
// one minute more would overflow.
constexpr int kMostMinutes = INT_MAX / 6000;

// A count or a time that is no less than 0.
int ReadWholeNumber(const char* word, int* value) {
  return ReadIntInRange(word, 0, INT_MAX, value);
}

// A clock an interface sends (centiseconds): 0 when it says less (a clock
// that ran out). 0 when the word is no number.
int ReadCentiseconds(const char* word, int* value) {
  int n = 0;
  // A failed read returns before value is written, which lets callers pass a global clock
  // directly. The range goes down to INT_MIN so that "-250" is read and becomes 0 instead of being
  // refused.
  if (!ReadIntInRange(word, INT_MIN, INT_MAX, &n)) return 0;
  *value = n < 0 ? 0 : n;
  return 1;
}

// A time in minutes, or hours and minutes ("1:30"), as "clock" and "settc"
// take it, in centiseconds; 0 (with the message) when a character is none
// of the digits and ':'.
int ReadClockMinutes(const char* word, int* value) {
  // strspn gives the index of the first character outside the set, which is the terminating null
  // when all are allowed. An empty word would pass that test too, so it is refused first.
  if (!word[0] || word[std::strspn(word, "0123456789:")]) {
    PrintAndLog(4095, "illegal character in time, please re-enter\n");
    return 0;
  }
  *value = ParseClockText(word) * 6000;
  return 1;
}

// A base time in minutes ("5") or minutes and seconds ("0:30", as
// interfaces send it), in centiseconds; -1 when it is neither.
int ReadBaseTime(const char* word) {
  const char* colon = std::strchr(word, ':');
  int minutes = 0;
  if (!colon) {
    if (!ReadWholeNumber(word, &minutes)) return -1;
    // Too many minutes are lowered to the limit, not refused, so the product stays within an int.
    return (minutes > kMostMinutes ? kMostMinutes : minutes) * 6000;
  }
  char head[kWordSize];
  // Copies only the part before the colon: "0:30" leaves "0" in head, and the seconds are read
  // from behind the colon.
  snprintf(head, sizeof(head), "%.*s", static_cast<int>(colon - word), word);
  int seconds = 0;
  if (!ReadWholeNumber(head, &minutes) || !ReadWholeNumber(colon + 1, &seconds) || seconds > 59)
    return -1;
  // One minute below the limit leaves room for the seconds: 357912 * 6000 + 5900 is 2147477900,
  // while 357913 minutes and 59 seconds would pass INT_MAX.
  if (minutes > kMostMinutes - 1) minutes = kMostMinutes - 1;
  return minutes * 6000 + seconds * 100;
}

// Minutes of a control as the control texts show them: whole minutes as
// a number, a control given in minutes and seconds as "m:ss".
const char* MinutesText(int centiseconds, char* text, size_t size) {
  // 30000 gives "5" and 9000 gives "1:30".
  if (centiseconds % 6000 == 0)
    snprintf(text, size, "%d", centiseconds / 6000);
  else
    snprintf(text, size, "%d:%02d", centiseconds / 6000, centiseconds / 100 % 60);
  return text;
}

// The moves and times come as arguments, but sudden_death and increment are read from the globals,
// so a caller must set both before the call. With sudden_death 1 the whole game is one control,
// with 2 only the secondary one is, and with 0 both have move counts.
void PrintControl(int primary_moves, int primary_time, int secondary_moves, int secondary_time) {
  char primary[32], secondary[32];
  MinutesText(primary_time, primary, sizeof(primary));
  MinutesText(secondary_time, secondary, sizeof(secondary));
  if (sudden_death == 1) {
    PrintAndLog(4095, " game/%s minutes primary time control\n", primary);
  } else {
    PrintAndLog(4095, "%d moves/%s minutes primary time control\n", primary_moves, primary);
    if (sudden_death == 2)
      PrintAndLog(4095, "game/%s minutes secondary time control\n", secondary);
    else
      PrintAndLog(4095, "%d moves/%s minutes secondary time control\n", secondary_moves, secondary);
  }
  if (increment == 0) return;
  // The shortest exact form is printed: 200 as "2", 250 as "2.5" and 205 as "2.05", where the
  // padding keeps the zero.
  if (increment % 100 == 0)
    PrintAndLog(4095, "increment %d seconds.\n", increment / 100);
  else if (increment % 10 == 0)
    PrintAndLog(4095, "increment %d.%d seconds.\n", increment / 100, increment / 10 % 10);
  else
    PrintAndLog(4095, "increment %d.%02d seconds.\n", increment / 100, increment % 100);
}

void LogClock(const char* whose, int centiseconds) {
  if (!log_file) return;
  fprintf(log_file, "time remaining: %s (%s).\n", FormatTime(centiseconds), whose);
  FlushLog();
}

// "time" at the console: the controls, "time 60 30 sd 30 5" or the same
// with '/'. A move count of 0 is sudden death, as "sd" is.
int SetConsoleControl() {
  static const char kUsage[] = "usage:  time cpu|elapsed|<controls>\n";
  const int count = nargs - 1;
  char* const* word = args + 1;
  // These defaults apply when the words are left out: a bare "time" sets 60 moves in 30 minutes
  // without increment.
  int moves = 60, minutes = 30, inc = 0;
  int sd = 0;
  if (count >= 1 && !std::strcmp(word[0], "sd")) {
    sd = 1;
    moves = kSuddenDeathMoves;
  }
  if (count >= 2) {
    int n = 0;
    if (std::strcmp(word[0], "sd")) {
      if (!ReadWholeNumber(word[0], &n)) {
        printf(kUsage);
        return 1;
      }
      if (n == 0) {
        sd = 1;
        moves = kSuddenDeathMoves;
      } else {
        moves = n;
      }
    }
    if (!ReadWholeNumber(word[1], &n)) {
      printf(kUsage);
      return 1;
    }
    minutes = n > kMostMinutes ? kMostMinutes : n;
  }
  // The secondary control starts as a copy of the primary, so "time 40 60" repeats 40 moves in 60
  // minutes. The words that follow replace its parts.
  int secondary_moves = moves, secondary_minutes = minutes;
  // With "sd" as the last word the secondary control keeps the minutes of the primary.
  if (count >= 3 && !std::strcmp(word[2], "sd")) {
    sd = 2;
    secondary_moves = kSuddenDeathMoves;
  }
  if (count >= 4) {
    int n = 0;
    if (std::strcmp(word[2], "sd")) {
      if (!ReadWholeNumber(word[2], &n)) {
        printf(kUsage);
        return 1;
      }
      if (n == 0) {
        sd = 2;
        secondary_moves = kSuddenDeathMoves;
      } else {
        secondary_moves = n;
      }
    }
    if (!ReadWholeNumber(word[3], &n)) {
      printf(kUsage);
      return 1;
    }
    secondary_minutes = n > kMostMinutes ? kMostMinutes : n;
  }
  if (count >= 5) {
    inc = ParseDecimalSeconds(word[4]);
    if (inc < 0) {
      printf(kUsage);
      return 1;
    }
  }
  // No return with a usage message follows from here on, so the globals change together or not at
  // all. For "time 60 30 sd 30 5" sd is 2, inc is 500 and both times are 180000.
  sudden_death = sd;
  increment = inc;
  tc_moves = moves;
  tc_secondary_moves = secondary_moves;
  moves_to_time_control = moves;
  PrintControl(moves, minutes * 6000, secondary_moves, secondary_minutes * 6000);
  tc_time = minutes * 6000;
  time_remaining = opponent_time_remaining = tc_time;
  tc_secondary_time = secondary_minutes * 6000;
  // A sixth of the primary time: 30 minutes give 30000, which is five minutes. "surplus"
  // overwrites the same value.
  safety_margin = tc_time / 6;
  return 1;
}

}  // namespace

// An interface sends its clock at any moment, so that branch comes before the search test and is
// accepted while the program thinks. Changing the controls at the console is not.
int HandleTime(SearchTree*) {
  if (xboard_mode || ics_mode) {
    if (!ReadCentiseconds(args[1], &time_remaining)) {
      printf("usage:  time <time(unit=.01 secs))>\n");
      return 1;
    }
    // At 99 or below the clock is stored but not logged.
    if (time_limit > 99) LogClock("tuvrak", time_remaining);
    return 1;
  }
  if (thinking || pondering) return 2;
  // A single word can only choose the kind of time; controls need at least two words, so "time 60"
  // prints the usage.
  if (nargs == 2) {
    if (!std::strcmp(args[1], "cpu")) {
      time_type = 0;
      PrintAndLog(4095, "using cpu time\n");
    } else if (!std::strcmp(args[1], "elapsed")) {
      time_type = 1;
      PrintAndLog(4095, "using elapsed time\n");
    } else {
      printf("usage:  time cpu|elapsed|<controls>\n");
    }
    return 1;
  }
  return SetConsoleControl();
}

int HandleLevel(SearchTree*) {
  static const char kUsage[] = "usage:  level <nmoves> <stime> <inc>\n";
  if (nargs < 4) {
    printf(kUsage);
    return 1;
  }
  int moves = 0;
  const int base = ReadBaseTime(args[2]);
  const int inc = ParseDecimalSeconds(args[3]);
  // ReadBaseTime and ParseDecimalSeconds return -1 for a bad word, so a negative value here means
  // refused input.
  if (!ReadWholeNumber(args[1], &moves) || base < 0 || inc < 0) {
    printf(kUsage);
    return 1;
  }
  // increment and sudden_death must be set before PrintControl, which reads them.
  increment = inc;
  if (moves == 0) {
    tc_moves = kSuddenDeathMoves;
    sudden_death = 1;
  } else {
    tc_moves = moves;
    sudden_death = 0;
  }
  tc_secondary_moves = tc_moves;
  moves_to_time_control = tc_moves;
  PrintControl(tc_moves, base, tc_moves, base);
  tc_time = base;
  tc_secondary_time = base;
  time_remaining = opponent_time_remaining = base;
  // Only games between the two limits keep whisper_level. A base of 5 minutes without increment
  // keeps it, since 30000 is not above the limit; 5 minutes with 12 seconds, or 1 minute with
  // none, sets it to 0.
  if (tc_time > 30000 || increment > 300) whisper_level = 0;
  if (tc_time <= 6000 && increment <= 100) whisper_level = 0;
  return 1;
}

int HandleOtime(SearchTree*) {
  if (nargs < 2 || !ReadCentiseconds(args[1], &opponent_time_remaining)) {
    printf("usage:  otime <time(unit=.01 secs))>\n");
    return 1;
  }
  if (time_limit > 99) LogClock("opponent", opponent_time_remaining);
  // A clock below 0 has been stored as 0 by ReadCentiseconds, so this test catches it as well.
  if (time_forfeit_ends_game && xboard_mode && opponent_time_remaining <= 1) {
    if (program_wtm)
      PrintAndLog(4095, "1-0 {Black ran out of time}\n");
    else
      PrintAndLog(4095, "0-1 {White ran out of time}\n");
  }
  return 1;
}

int HandleTimeleft(SearchTree*) {
  int white = 0, black = 0;
  if (nargs < 3 || !ReadCentiseconds(args[1], &white) || !ReadCentiseconds(args[2], &black)) {
    printf("usage:  timeleft <wtime> <btime>\n");
    return 1;
  }
  // The words come in the order white, black, whichever side the program plays.
  time_remaining = program_wtm ? white : black;
  opponent_time_remaining = program_wtm ? black : white;
  LogClock("tuvrak", time_remaining);
  LogClock("opponent", opponent_time_remaining);
  return 1;
}

int HandleClock(SearchTree*) {
  // A bad character refuses both times; the clocks stay as they were.
  int own = time_remaining, opponent = opponent_time_remaining;
  if ((nargs > 1 && !ReadClockMinutes(args[1], &own)) ||
      (nargs > 2 && !ReadClockMinutes(args[2], &opponent)))
    return 1;
  time_remaining = own;
  // The reserve has to stay below the time left; an equal one is reset too. This also runs for a
  // bare "clock", which otherwise only shows the times.
  if (time_remaining <= operator_time) {
    PrintAndLog(4095, "ERROR:  remaining time less than operator time\n");
    PrintAndLog(4095, "ERROR:  resetting operator time to 0:00.\n");
    PrintAndLog(4095, "ERROR:  use \"operator n\" command to correct after time control\n");
    operator_time = 0;
  }
  opponent_time_remaining = opponent;
  PrintAndLog(4095, "time remaining %s (Tuvrak)", FormatHoursMinutes(time_remaining));
  PrintAndLog(4095, "  %s (opponent).\n", FormatHoursMinutes(opponent_time_remaining));
  PrintAndLog(4095, "%d moves to next time control (Tuvrak)\n", moves_to_time_control);
  return 1;
}

int HandleSettc(SearchTree*) {
  static const char kUsage[] = "usage:  settc <moves> <ctime> <otime>\n";
  int moves = 0;
  int own = 0, opponent = 0;
  if (nargs < 4 || !ReadWholeNumber(args[1], &moves)) {
    printf(kUsage);
    return 1;
  }
  // ReadClockMinutes has already printed its message, so no usage follows.
  if (!ReadClockMinutes(args[2], &own) || !ReadClockMinutes(args[3], &opponent)) return 1;
  // Only the running count and clocks are set here; tc_moves and tc_time keep the control that was
  // chosen earlier.
  if (moves == 0) {
    moves_to_time_control = kSuddenDeathMoves;
    sudden_death = 1;
  } else {
    moves_to_time_control = moves;
  }
  time_remaining = own;
  opponent_time_remaining = opponent;
  PrintAndLog(4095, "time remaining: %s (tuvrak).\n", FormatTime(time_remaining));
  PrintAndLog(4095, "time remaining: %s (opponent).\n", FormatTime(opponent_time_remaining));
  PrintAndLog(4095, "%d moves to next time control (Tuvrak)\n", moves_to_time_control);
  return 1;
}

int HandleOperator(SearchTree*) {
  if (nargs < 2) {
    printf("usage:  operator <seconds>\n");
    return 1;
  }
  // A bad character refuses the whole time; the reserve stays as it was.
  if (args[1][std::strspn(args[1], "0123456789:")]) {
    PrintAndLog(4095, "illegal character in time, please re-enter\n");
    return 1;
  }
  // The parsed number counts as seconds here, where ReadClockMinutes takes it as minutes: 5 is
  // stored as 500.
  operator_time = ParseClockText(args[1]) * 100;
  PrintAndLog(4095, "reserving %d seconds per move for operator overhead.\n", operator_time / 100);
  return 1;
}

int HandleSurplus(SearchTree*) {
  if (nargs == 2) {
    int minutes = 0;
    // The limit on both sides keeps the product with 6000 within an int; a negative surplus is
    // allowed.
    if (!ReadIntInRange(args[1], -kMostMinutes, kMostMinutes, &minutes)) {
      printf("usage:  surplus <minutes>\n");
      return 1;
    }
    safety_margin = minutes * 6000;
  }
  PrintAndLog(4095, "time surplus set to %s.\n", FormatTime(safety_margin));
  return 1;
}

int HandleUsage(SearchTree*) {
  // Beyond half either way the number is taken as half.
  int n = 0;
  if (nargs < 2 || !ReadIntInRange(args[1], INT_MIN, INT_MAX, &n)) {
    printf("usage:  usage <percentage>\n");
    return 1;
  }
  usage_percent = n > 50 ? 50 : n < -50 ? -50 : n;
  PrintAndLog(4095, "time usage up front set to %d percent increase/(-)decrease.\n", usage_percent);
  return 1;
}

int HandleFlag(SearchTree*) {
  if (nargs < 2) {
    printf("usage:  flag on|off\n");
    return 1;
  }
  // Another word changes nothing and just shows the current setting.
  if (!std::strcmp(args[1], "on"))
    time_forfeit_ends_game = 1;
  else if (!std::strcmp(args[1], "off"))
    time_forfeit_ends_game = 0;
  PrintAndLog(4095, time_forfeit_ends_game ? "end game on time forfeits\n" : "ignore time forfeits\n");
  return 1;
}

int HandleMode(SearchTree*) {
  if (nargs > 1) {
    if (!std::strcmp(args[1], "tournament")) {
      tournament_mode = 1;
      printf("use 'settc' command if a game is restarted after tuvrak\n");
      printf("has been terminated for any reason.\n");
    } else if (!std::strcmp(args[1], "normal")) {
      tournament_mode = 0;
    } else {
      printf("usage:  mode normal|tournament\n");
      tournament_mode = 0;
    }
  }
  printf(tournament_mode ? "tournament mode.\n" : "normal mode.\n");
  fflush(stdout);
  return 1;
}

int HandleTimeTest(SearchTree* tree) {
  for (;;) {
    // Each round allocates time for a move, asks how much was used, charges that to both sides and
    // shows the clocks.
    AllocateTime(1);
    printf("time used? ");
    fflush(stdout);
    char answer[kInputLineSize];
    // The end of the input ends the test: no answer can come any more.
    if (ReadInputLine(answer, 1) <= 0) break;
    int used = std::atoi(answer);
    // An empty answer means that the move used just the time allotted to it.
    if (!answer[0]) used = time_limit;
    UpdateClocks(1, used);
    UpdateClocks(0, used);
    // Runs the command without operands, so HandleClock prints the clocks and keeps their values.
    std::strcpy(input_line, "clock");
    ExecuteCommand(tree);
    move_number++;
    if (used < 0) break;
  }
  return 1;
}

int ParseDecimalSeconds(const char* word) {
  const char* c = word;
  long long whole = 0;
  // Counts digits on both sides of the point, so ".5" gives 50 and "5." gives 500, but a lone "."
  // is refused.
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); c++, digits++) {
    whole = whole * 10 + (*c - '0');
    // Capping at every digit keeps a long word from overflowing. The cap is 21474835, and 21474835
    // * 100 + 99 still fits an int.
    if (whole > (INT_MAX - 99) / 100) whole = (INT_MAX - 99) / 100;
  }
  long long fraction = 0;
  if (*c == '.') {
    c++;
    // Digits past the second are read but dropped, not rounded: "1.259" gives 125.
    for (int place = 0; std::isdigit(static_cast<unsigned char>(*c)); c++, place++, digits++)
      if (place < 2) fraction += (*c - '0') * (place == 0 ? 10 : 1);
  }
  // Leftover text refuses the word, and so does a minus sign, since it stops the first loop at
  // once. A valid result is never below 0, so -1 is unambiguous.
  if (*c || digits == 0) return -1;
  return static_cast<int>(whole * 100 + fraction);
}
