// The line reader over the pending-input buffer: line ends, several lines in
// one read, the unterminated last line of a file, overlong lines, binary
// bytes, nested input files and "exit", and the non-blocking input test.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "tests/test_util.h"

namespace {

// A stream whose whole content is already there (a pipe whose writer has
// closed), so that a read past it finds the end rather than waiting.
FILE* StreamOf(const std::string& text) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  return fdopen(fds[0], "rb");
}

struct Read {
  int result;
  std::string line;
};

Read Next() {
  char buffer[kInputLineSize];
  const int result = ReadInputLine(buffer, 1);
  return {result, buffer};
}

// Every test starts and ends reading standard input with nothing pending.
class InputTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(input_stream, stdin); }
  void TearDown() override {
    while (input_stream != stdin) PopInputStream();
    EmptyPendingInput();
  }
};

TEST_F(InputTest, LinesAndLineEnds) {
  ASSERT_TRUE(PushInputStream(StreamOf("one\r\ntwo\nthree\n\nx\ry\r\n")));
  const Read expected[] = {{1, "one "}, {1, "two"}, {1, "three"}, {1, ""}, {1, "x y\r"}};
  for (const Read& e : expected) {
    const Read got = Next();
    EXPECT_EQ(got.result, e.result);
    EXPECT_EQ(got.line, e.line);
  }
  // The file's end hands back to standard input without a line.
  const Read end = Next();
  EXPECT_EQ(end.result, 0);
  EXPECT_EQ(end.line, "");
  EXPECT_EQ(input_stream, stdin);
}

TEST_F(InputTest, UnterminatedLastLineRunsOnItsOwn) {
  // The outer stream has read two lines at once; a file given to "input"
  // then runs before the second one.
  ASSERT_TRUE(PushInputStream(StreamOf("outer1\nouter2\n")));
  EXPECT_EQ(Next().line, "outer1");
  FILE* const inner = StreamOf("inner1\ninner2");
  ASSERT_TRUE(PushInputStream(inner));
  EXPECT_EQ(Next().line, "inner1");
  const Read last = Next();
  EXPECT_EQ(last.result, 1);
  EXPECT_EQ(last.line, "inner2");
  const Read outer = Next();
  EXPECT_EQ(outer.result, 1);
  EXPECT_EQ(outer.line, "outer2");
  EXPECT_EQ(Next().result, 0);
  EXPECT_EQ(input_stream, stdin);
}

TEST_F(InputTest, ExitLeavesTheFileAndRestoresWhatWasPending) {
  ASSERT_TRUE(PushInputStream(StreamOf("outer1\nouter2\n")));
  EXPECT_EQ(Next().line, "outer1");
  ASSERT_TRUE(PushInputStream(StreamOf("inner1\nexit\ninner3\n")));
  EXPECT_EQ(Next().line, "inner1");
  const Read exit_line = Next();
  std::strcpy(input_line, exit_line.line.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExecuteCommand(root_tree), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
  EXPECT_EQ(Next().line, "outer2");
}

TEST_F(InputTest, OverlongLineIsCutAndItsRestDropped) {
  const std::string text = std::string(700, 'a') + "\nafter\n" + std::string(1500, 'b') + "\nlast\n";
  ASSERT_TRUE(PushInputStream(StreamOf(text)));
  testing::internal::CaptureStdout();
  const Read first = Next();
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.line, std::string(511, 'a'));
  EXPECT_EQ(Next().line, "after");
  EXPECT_EQ(Next().line, std::string(511, 'b'));
  EXPECT_EQ(Next().line, "last");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR!  input line longer than 511 characters, cut.\n"
            "ERROR!  input line longer than 511 characters, cut.\n");
}

TEST_F(InputTest, LinesOfTheFullLengthAreNotCut) {
  const std::string full(511, 'c'), with_cr = std::string(510, 'd') + "\r";
  ASSERT_TRUE(PushInputStream(StreamOf(full + "\n" + with_cr + "\n" + "next\n")));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Next().line, full);
  EXPECT_EQ(Next().line, std::string(510, 'd') + " ");
  EXPECT_EQ(Next().line, "next");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(InputTest, BinaryBytesReadAsText) {
  ASSERT_TRUE(PushInputStream(StreamOf(std::string("a\0b\xff\n", 5))));
  EXPECT_EQ(Next().line, "a b\xff");
}

TEST_F(InputTest, NestingIsBounded) {
  int pushed = 0;
  for (;;) {
    FILE* f = StreamOf("x\n");
    if (!PushInputStream(f)) {
      fclose(f);
      break;
    }
    pushed++;
  }
  EXPECT_EQ(pushed, 8);
  // Each file gives its line, then its end hands back to the one below.
  int lines = 0;
  while (input_stream != stdin) {
    const Read r = Next();
    if (r.result == 1) {
      EXPECT_EQ(r.line, "x");
      lines++;
    } else {
      EXPECT_EQ(r.result, 0);
    }
  }
  EXPECT_EQ(lines, 8);
}

TEST_F(InputTest, PollSeesPendingLinesUnlessBatch) {
  ASSERT_TRUE(PushInputStream(StreamOf("a\nb\n")));
  EXPECT_EQ(Next().line, "a");
  xboard_mode = 1;
  EXPECT_EQ(PollInput(), 1);
  batch_mode = 1;
  EXPECT_EQ(PollInput(), 0);
  batch_mode = 0;
  xboard_mode = 0;
  // Without waiting, a complete pending line is still delivered.
  char buffer[kInputLineSize];
  EXPECT_EQ(ReadInputLine(buffer, 0), 1);
  EXPECT_STREQ(buffer, "b");
}

}  // namespace
