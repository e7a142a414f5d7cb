#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// Many tests narrow the display to the lines they look at; each test starts
// with the display a fresh program has, whatever ran before it.
class StartupDisplay : public testing::EmptyTestEventListener {
 public:
  StartupDisplay() : display_(display_options) {}
  void OnTestStart(const testing::TestInfo&) override { display_options = display_; }

 private:
  int display_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitializeTestEngine();
  // No numbered log and game files: the tests write nothing beside them.
  log_id = 0;
  testing::UnitTest::GetInstance()->listeners().Append(new StartupDisplay);
  return RUN_ALL_TESTS();
}
