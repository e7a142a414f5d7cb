// The platform layer's file identity: one file under any spelling of its
// path, through a hard or symbolic link, and as an open stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(SameFile, ByNameAndAsStream) {
  char name[] = "/tmp/tuvrak_platform_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  const std::string a = (dir / "a.epd").string(), b = (dir / "b.epd").string();
  for (const std::string& path : {a, b}) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("4k3/8/8/8/8/8/8/4K3 w - -\n", f);
    fclose(f);
  }
  fs::create_hard_link(a, dir / "hard.epd");
  fs::create_symlink(a, dir / "soft.epd");
  const std::string missing = (dir / "missing.epd").string();

  struct Case {
    std::string name;
    int same_as_a;
  };
  const Case cases[] = {
      {a, 1},
      {(dir / "." / "a.epd").string(), 1},
      {(dir / ".." / dir.filename() / "a.epd").string(), 1},
      {(dir / "hard.epd").string(), 1},
      {(dir / "soft.epd").string(), 1},
      {b, 0},
      {missing, 0},
      {dir.string(), 0},
  };
  FILE* stream = fopen(a.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(SameFileByName(c.name.c_str(), a.c_str()), c.same_as_a) << c.name;
    EXPECT_EQ(SameFileByName(a.c_str(), c.name.c_str()), c.same_as_a) << c.name;
    EXPECT_EQ(SameFileAsStream(c.name.c_str(), stream), c.same_as_a) << c.name;
    EXPECT_EQ(SameFileAsStream(c.name.c_str(), nullptr), 0) << c.name;
  }
  // Two names of no file are not one file.
  EXPECT_EQ(SameFileByName(missing.c_str(), missing.c_str()), 0);
  fclose(stream);
  fs::remove_all(dir);
}

}  // namespace
