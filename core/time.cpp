// The clock, the time allocation before a search and the time check during
// it. All times are in centiseconds.
#include <climits>

#include "core/core.h"
#include "platform/platform.h"

// Turns clock state and time controls into two search limits, and tells a running search when they
// are used up. AllocateTime runs before a search and sets time_limit, the soft target, and
// absolute_time_limit, the hard one. TimeCheck then compares the time since start_time with both,
// and lets the score decide how far past the soft limit the search may go. The variables here are
// the settings the two share.
int time_type = 1;
int moves_to_time_control = 60;
int sudden_death = 0;
int operator_time = 0;
int safety_margin = 0;
// A signed percentage added to the soft limit only: -50 turns 3000 into 1500. AllocateTime zeroes
// it when the limit ends up below 2.
int usage_percent = 0;
int search_time_limit = 0;
int tournament_mode = 0;
int computer_opponent = 0;
int absolute_time_limit = 0;
int next_progress_time = 1500;
int tc_moves = 60;
int tc_time = 180000;
int tc_secondary_moves = 30;
int tc_secondary_time = 90000;
int increment = 0;
int opponent_time_remaining = 180000;

namespace {

// Move counts come from the user ("time 0 30", "settc 0 ..."): a count below
// one would divide by zero.
inline int AtLeastOne(int n) { return n < 1 ? 1 : n; }

// Times in the allocation stay within this bound, far beyond any int, so
// that sums of a few of them cannot overflow 64 bits.
constexpr long long kTimeBound = 1LL << 50;

long long Bounded(long long v) { return v > kTimeBound ? kTimeBound : v < -kTimeBound ? -kTimeBound : v; }

// Two bounded factors can still multiply to 2^100, so overflow is tested as well; the signs then
// pick the bound to return.
long long Product(long long a, long long b) {
  long long p;
  if (__builtin_mul_overflow(Bounded(a), Bounded(b), &p)) return (a < 0) != (b < 0) ? -kTimeBound : kTimeBound;
  return Bounded(p);
}

int ClampToInt(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

// seconds_form must take one double and minutes_form two unsigned values. 5999 still prints as
// seconds, 12345 as 2 minutes 3 seconds. A negative time takes the seconds form, so the unsigned
// casts see only 6000 and up.
const char* TimeText(char* text, size_t size, int centiseconds, const char* seconds_form,
                     const char* minutes_form) {
  if (centiseconds < 6000)
    snprintf(text, size, seconds_form, centiseconds / 100.0);
  else
    snprintf(text, size, minutes_form, static_cast<unsigned>(centiseconds) / 6000u,
             static_cast<unsigned>(centiseconds) / 100u % 60u);
  return text;
}

}  // namespace

// The text lives in a static buffer, so it holds only until the next call of this function.
const char* FormatTime(int centiseconds) {
  static char text[32];
  return TimeText(text, sizeof(text), centiseconds, "%6.2f", "%3u:%02u");
}

const char* FormatTimeShort(int centiseconds) {
  static char text[32];
  return TimeText(text, sizeof(text), centiseconds, "%.2f", "%u:%02u");
}

// Type 0 reads CPU time, any other type the platform clock. Only readings of the same type can be
// subtracted, so start_time has to come from the clock time_type selects.
int ReadClock(int type) {
  return static_cast<int>(type == 0 ? ReadCpuTime() : ReadClock());
}

void AllocateTime(int search_type) {
  // Clocks, operator times and move counts can each be as large as an int
  // holds: the sums and products are taken in 64 bits, bounded, and the
  // limits clamped to the int fields they go into.
  const long long tr = time_remaining;
  const long long m = moves_to_time_control;
  const long long op = operator_time;
  const long long inc = increment;
  const long long reserve = Product(m, op);
  long long surplus = 0;
  long long limit;

  if (sudden_death == 1) {
    if (inc > 0) {
      limit = (tr - reserve) / 35 + inc;
      if (tr < 3000) limit = inc;
      if (tr < 1500) limit = inc / 2;
    } else {
      limit = tr / 40;
    }
  } else {
    // The share per move comes from the whole control, not from what is left on the clock: 180000
    // for 60 moves without operator time gives 3000.
    const long long average = move_number > tc_moves
                                  ? (tc_secondary_time - reserve) / AtLeastOne(tc_secondary_moves)
                                  : (tc_time - reserve) / AtLeastOne(tc_moves);
    surplus = tr - Product(average + op, m);
    if (surplus < 0) surplus = 0;
    const long long alternative = (tr + Product(m, inc - op)) / AtLeastOne(moves_to_time_control);
    // A surplus below the margin holds the move to the average, otherwise it may take double. With
    // 200000 left for 60 moves at an average of 3000, surplus is 20000, the even share 3333 and
    // the cap 6000, so limit is 3333.
    const long long cap = surplus < safety_margin ? average : 2 * average;
    limit = alternative < cap ? alternative : cap;
  }
  if (inc > 200 && moves_out_of_book < 2) limit = static_cast<long long>(limit * 1.2);
  if (limit <= 0) limit = 5;

  // For limit 3000, 180000 left and no surplus or reserve this gives 48000, which the next line
  // cuts to 18000. Half the remaining clock is the last bound and may fall below the soft limit.
  long long absolute = limit + (tr - reserve) / 4 + surplus / 2;
  if (absolute > 6 * limit) absolute = 6 * limit;
  if (absolute > tr / 2) absolute = tr / 2;
  time_limit = ClampToInt(limit);
  absolute_time_limit = ClampToInt(absolute);

  if (usage_percent)
    time_limit = ClampToInt(static_cast<long long>((1 + usage_percent * 0.01) * time_limit));

  if (!(tournament_mode == 1 || computer_opponent)) {
    static const float factors[6] = {32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.5f};
    static const int divisors[6] = {96, 48, 24, 12, 6, 3};
    // The factors fall, so the first match is the largest lag. With 1000 against 5000, factor 8
    // fails and 4 matches, dividing the limit by 12.
    for (int i = 0; i < 6; i++) {
      if (static_cast<float>(tr) * factors[i] < static_cast<float>(opponent_time_remaining)) {
        time_limit /= divisors[i];
        PrintAndLog(0x80, "tuvrak is behind %4.1f on time, reducing by 1/%d.\n",
                    static_cast<double>(factors[i]), divisors[i]);
        break;
      }
    }
    if (inc == 0 && opponent_time_remaining > tr) {
      if (tr < 3000) time_limit /= 2;
      if (tr < 2000) time_limit /= 2;
      if (tr < 1000) time_limit = 1;
    }
  }

  if (search_time_limit) time_limit = absolute_time_limit = search_time_limit;
  // Comes after the fixed limit, so that one is cut too: 3000 becomes 300 soft and 900 hard.
  if (search_type == 2 || booking) {
    time_limit /= 10;
    absolute_time_limit = ClampToInt(3LL * time_limit);
  }
  if (sudden_death == 0 && !search_time_limit) {
    const long long most = 3LL * tc_time / AtLeastOne(tc_moves);
    if (time_limit > most) time_limit = ClampToInt(most);
  }

  if (search_type != 2) {
    if (sudden_death)
      PrintAndLog(0x80, "              ");
    else
      PrintAndLog(0x80, "              time surplus %s  ", FormatTime(ClampToInt(surplus)));
    PrintAndLog(0x80, "time limit %s", FormatTimeShort(time_limit));
    PrintAndLog(0x80, " (%s)", FormatTimeShort(absolute_time_limit));
    if (usage_percent) {
      PrintAndLog(0x80, "/");
      PrintAndLog(0x80, "(%d)", usage_percent);
    }
    if (easy_move) PrintAndLog(0x80, " [easy move]");
    PrintAndLog(0x80, "\n");
  }
  if (time_limit < 2) {
    time_limit = 1;
    usage_percent = 0;
  }
}

// Returns 1 to stop the search, 0 to go on. may_stop is the caller's consent, which counts only
// where the score gives no clear reason to continue or stop.
int TimeCheck(int may_stop) {
  const SearchTree* tree = root_tree;
  if (search_nodes_limit && static_cast<int64_t>(tree->nodes_searched) > search_nodes_limit)
    return 1;
  if (root_move_count == 1 && !booking && !annotate_mode && !pondering && iteration_depth > 4)
    return 1;
  const int n = CountHandedOutRootMoves();
  // While the first root move is searched a soft limit stops at once.
  if (n == 1) may_stop = 1;
  if (iteration_depth <= 2) return 0;
  const int e = ReadClock(time_type) - start_time;

  // Other search threads may be adding their counts to the root's.
  const uint64_t nodes = __atomic_load_n(&tree->nodes_searched, __ATOMIC_RELAXED);
  if (nodes > static_cast<uint64_t>(noise_level) && e > next_progress_time) {
    if (search_host.show_progress) search_host.show_progress(root_tree, root_wtm, e);
    // Moves to the next multiple of 1500 above e, so 3200 gives 4500 and a late check skips the
    // missed reports.
    next_progress_time = (e / 1500 + 1) * 1500;
  }

  if (pondering || analyze_mode) return 0;
  if (e > absolute_time_limit) return 1;
  // An easy move reaches the score tests after a third of the limit, or at once if the limit is
  // 100 or less.
  if (easy_move && !search_time_limit) {
    if (time_limit > 100 && e < time_limit / 3) return 0;
  } else {
    if (e < time_limit) return 0;
    if (search_time_limit) return 1;
  }

  const int v = root_value;
  const int w = iteration_value;
  const int failed_low = root_moves[0].status & 1;
  if (v == root_alpha && !failed_low && n == 1) return 1;
  if ((v >= w - 24 && !failed_low) || (v > 350 && v >= w - 50))
    return e > 2 * time_limit ? 1 : may_stop;
  // The score has dropped. With time_limit 3000, w 20 and v -40 the search runs on to 7500, and
  // then may_stop decides, as the drop is within 67. A larger drop extends this to 18000. Both
  // extensions end 500 before the clock runs out.
  if (e < 2.5 * time_limit && e + 500 < time_remaining) return 0;
  if ((v >= w - 67 && !failed_low) || v > 550) return may_stop;
  if (e < 6 * time_limit && e + 500 < time_remaining) return 0;
  return 1;
}
