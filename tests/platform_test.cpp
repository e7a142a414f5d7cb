// The platform layer's file identity: one file under any spelling of its
// path, through a hard or symbolic link, and as an open stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The one opener of files the program reads: it never waits in open() for a
// FIFO's writer, takes regular files only, and refuses the program's own open
// files (by identity, whatever the name and after a reopen).
TEST(OpenFileToRead, TakesRegularFilesAndRefusesTheRest) {
  char name[] = "/tmp/tuvrak_opener_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  const std::string plain = (dir / "plain.pgn").string(), own = (dir / "log.001").string();
  for (const std::string& path : {plain, own}) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("[Event \"x\"]\n", f);
    fclose(f);
  }
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(own, dir / "link.txt");
  FILE* own_stream = fopen(own.c_str(), "a");
  ASSERT_NE(own_stream, nullptr);
  RegisterOwnStream(&own_stream, "log or game file");

  struct Case {
    std::string name;
    unsigned flags;
    int kind;
    std::string reason;
  };
  const Case cases[] = {
      {plain, 0, kReadOpened, ""},
      {(dir / "missing").string(), 0, kReadMissing, "does not exist"},
      {(dir / "plain.pgn" / "x").string(), 0, kReadMissing, "does not exist"},
      {dir.string(), 0, kReadRefused, "is a directory"},
      {(dir / "fifo").string(), 0, kReadRefused, "is not a regular file"},
      {"/dev/zero", 0, kReadRefused, "is not a regular file"},
      {"/dev/null", kReadAllowTerminal, kReadRefused, "is not a regular file"},
      {own, 0, kReadRefused, "is this program's own log or game file"},
      {(dir / "link.txt").string(), 0, kReadRefused, "is this program's own log or game file"},
      {own, kReadAllowOwn, kReadOpened, ""},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"rb", "rb+"}) {
      ReadRefusal refusal;
      FILE* f = OpenFileToRead(c.name.c_str(), mode, c.flags, &refusal);
      EXPECT_EQ(refusal.kind, c.kind) << c.name << " " << mode;
      EXPECT_EQ(refusal.reason, c.reason) << c.name << " " << mode;
      EXPECT_EQ(f != nullptr, c.kind == kReadOpened) << c.name << " " << mode;
      if (f) {
        char line[32] = "";
        EXPECT_NE(fgets(line, sizeof line, f), nullptr);
        EXPECT_STREQ(line, "[Event \"x\"]\n");
        fclose(f);
      }
    }
  }
  EXPECT_STREQ(FindOwnFile((dir / "link.txt").c_str()), "log or game file");
  EXPECT_EQ(FindOwnFile(plain.c_str()), nullptr);
  EXPECT_EQ(FindOwnFile((dir / "missing").c_str()), nullptr);
  // The slot is read afresh: a reopened own file is still known, a closed one
  // is not.
  fclose(own_stream);
  own_stream = fopen(plain.c_str(), "a");
  EXPECT_EQ(FindOwnFile(own.c_str()), nullptr);
  EXPECT_STREQ(FindOwnFile(plain.c_str()), "log or game file");
  fclose(own_stream);
  own_stream = nullptr;
  EXPECT_EQ(FindOwnFile(plain.c_str()), nullptr);
  UnregisterOwnStream(&own_stream);
  // A file without read permission says why (root reads everything).
  if (geteuid() != 0) {
    fs::permissions(plain, fs::perms::none);
    ReadRefusal refusal;
    EXPECT_EQ(OpenFileToRead(plain.c_str(), "r", 0, &refusal), nullptr);
    EXPECT_EQ(refusal.kind, kReadRefused);
    EXPECT_EQ(std::string(refusal.reason), "cannot be opened (Permission denied)");
  }
  fs::remove_all(dir);
}

}  // namespace
