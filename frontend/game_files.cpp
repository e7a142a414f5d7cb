// The reset between games (with the settings snapshot and the numbering of
// log.NNN and game.NNN), the clock bookkeeping after a move, the "mm:ss"
// reader and the auto232 delay.
#include <climits>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "frontend/frontend.h"
#include "platform/platform.h"

int cpu_count = 0;

namespace {

void RestoreSettingsSnapshot() {
  book_width = settings_snapshot.book_width;
  whisper_level = settings_snapshot.whisper_level;
  kibitz_level = settings_snapshot.kibitz_level;
  tell_channel = settings_snapshot.tell_channel;
  resign_threshold = static_cast<int8_t>(settings_snapshot.resign_threshold);
  resign_count = static_cast<uint8_t>(settings_snapshot.resign_count);
  draw_count = static_cast<uint8_t>(settings_snapshot.draw_count);
  learning = settings_snapshot.learning;
  accept_draws = settings_snapshot.accept_draws;
}

// 1 when the game file holds no move: the game never began.
int GameFileIsEmpty() {
  if (!history_file || fflush(history_file) != 0 || fseek(history_file, 0, SEEK_END) != 0) return 0;
  return ftell(history_file) == 0;
}

// Closes the finished game's files and creates the next game's. The number
// moves on also while logging is off, so that the finished game's record is
// kept and not created anew; a game that never began keeps its files for
// the next (an interface sends "new" more than once before the first move).
void OpenNextGameFiles() {
  char name[kPathSize + 32];
  if (log_id != 0 && GameFileIsEmpty()) {
    GameFileName(name, sizeof(name), "start", log_id);
    std::remove(name);
    return;
  }
  const int had_log = log_file != nullptr;
  if (log_file) fclose(log_file);
  if (history_file) fclose(history_file);
  log_file = nullptr;
  history_file = nullptr;
  // Without numbered files (every number was taken) the game is kept in an
  // unnamed file.
  if (log_id == 0) {
    history_file = tmpfile();
    return;
  }
  // A number that an earlier run left files under is passed over.
  const int next = FindFreeLogId(log_id + 1);
  if (next == 0) {
    printf("log.%03d was the last free number: running without a log.\n", log_id);
    log_id = 0;
    history_file = tmpfile();
    return;
  }
  log_id = next;
  if (had_log) {
    GameFileName(name, sizeof(name), "log", log_id);
    log_file = fopen(name, "w+");
  }
  GameFileName(name, sizeof(name), "start", log_id);
  std::remove(name);
  GameFileName(name, sizeof(name), "game", log_id);
  history_file = fopen(name, "w+");
  if (!history_file) printf("unable to create %s, the game's moves are not recorded.\n", name);
}

}  // namespace

void StartNewGame(int save_flag) {
  if (save_flag) {
    SaveSettingsSnapshot();
    return;
  }
  new_game_pending = 0;
  if ((learning & 1) && moves_out_of_book)
    LearnBook(1, root_tree, program_wtm, previous_value, 0, 0);
  if (ics_mode) printf("*whisper Hello from Tuvrak v%s !\n", kVersionText);
  if (xboard_mode) {
    printf("tellics set 1 Tuvrak v%s (%d cpus)\n", kVersionText, cpu_count > 0 ? cpu_count : 1);
    printf("kibitz Hello from Tuvrak v%s!\n", kVersionText);
  }
  fflush(stdout);
  game_over = 0;
  moves_out_of_book = 0;
  previous_value = 0;
  ResetPGNTags();
  ResetGameToStart();
  time_remaining = tc_time;
  opponent_time_remaining = tc_time;
  moves_to_time_control = tc_moves;
  force_mode = 0;
  trojan_check = 0;
  computer_opponent = 0;
  selection_book_file = books_file;
  draw_score[0] = draw_score[1] = 0;
  OpenNextGameFiles();
  RestoreSettingsSnapshot();
  root_tree->nodes_searched = 0;
  root_tree->fail_high = 0;
  root_tree->fail_high_first = 0;
  resign_counter = 0;
  draw_counter = 0;
  usage_percent = 0;
  predicted = 0;
  best_line_depth = 0;
  best_line_value = 0;
  cpu_percent = 0;
  kibitz_text[0] = 0;
  lazy_eval_margin = 100;
  display_position = root_tree->pos;
}

namespace {

// Clocks never go below zero, and clocks set from an interface may hold any
// number: adding to them stops at the largest.
int AddTime(int clock, long long more) {
  const long long sum = clock + more;
  return sum > INT_MAX ? INT_MAX : sum < 0 ? 0 : static_cast<int>(sum);
}

}  // namespace

void UpdateClocks(int whose, int used) {
  if (whose == 0) {
    moves_to_time_control--;
    time_remaining = AddTime(time_remaining, -static_cast<long long>(used));
    if (moves_to_time_control == 0) {
      if (sudden_death == 2) sudden_death = 1;
      moves_to_time_control = tc_secondary_moves;
      time_remaining = AddTime(time_remaining, tc_secondary_time);
      opponent_time_remaining = AddTime(opponent_time_remaining, tc_secondary_time);
      PrintAndLog(4095, "time control reached\n");
    }
    if (increment) time_remaining = AddTime(time_remaining, increment);
  } else {
    opponent_time_remaining = AddTime(opponent_time_remaining, -static_cast<long long>(used));
    if (increment) opponent_time_remaining = AddTime(opponent_time_remaining, increment);
  }
}

int ParseClockText(const char* text) {
  // Callers scale the result by up to 6000: it is kept where that cannot
  // overflow.
  constexpr long long kMost = INT_MAX / 6000;
  long long total = 0, field = 0;
  for (const char* c = text; *c; c++) {
    if (*c >= '0' && *c <= '9') {
      field = field * 10 + (*c - '0');
      if (field > kMost) field = kMost;
    } else if (*c == ':') {
      total = total * 60 + field;
      if (total > kMost) total = kMost;
      field = 0;
    } else {
      PrintAndLog(4095, "illegal character in time, please re-enter\n");
    }
  }
  total = total * 60 + field;
  return static_cast<int>(total > kMost ? kMost : total);
}

void DelayMilliseconds(int milliseconds) {
  const uint32_t start = ReadClock();
  const uint32_t wait = static_cast<uint32_t>(milliseconds > 0 ? milliseconds / 10 : 0);
  while (ReadClock() - start < wait) {
  }
}
