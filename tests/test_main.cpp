#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "tests/test_util.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitializeTestEngine();
  // No numbered log and game files: the tests write nothing beside them.
  log_id = 0;
  return RUN_ALL_TESTS();
}
