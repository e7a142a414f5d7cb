#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// Many tests narrow the display, set a clock or name the players for the
// lines they look at; each test starts with the display, the time control
// and the tags a fresh program has, whatever ran before it.
int* const kClockSettings[] = {&tc_moves,      &tc_time,
                               &tc_secondary_moves, &tc_secondary_time,
                               &increment,     &sudden_death,
                               &moves_to_time_control, &time_remaining,
                               &opponent_time_remaining, &operator_time,
                               &usage_percent, &search_time_limit};
constexpr int kClockCount = sizeof(kClockSettings) / sizeof(kClockSettings[0]);

class StartupSettings : public testing::EmptyTestEventListener {
 public:
  StartupSettings() : display_(display_options), tags_(pgn_tags) {
    for (int i = 0; i < kClockCount; i++) clocks_[i] = *kClockSettings[i];
  }
  void OnTestStart(const testing::TestInfo&) override {
    display_options = display_;
    for (int i = 0; i < kClockCount; i++) *kClockSettings[i] = clocks_[i];
    pgn_tags = tags_;
  }

 private:
  int display_;
  int clocks_[kClockCount];
  PGNTags tags_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitializeTestEngine();
  // No numbered log and game files: the tests write nothing beside them.
  log_id = 0;
  testing::UnitTest::GetInstance()->listeners().Append(new StartupSettings);
  return RUN_ALL_TESTS();
}
