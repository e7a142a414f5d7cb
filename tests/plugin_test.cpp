// The plug-ins as a host sees them: loaded with dlopen into a test host of
// our own, driven through their exports, judged by the messages they send.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "tests/host/test_host.h"

using testhost::LineReport;
using testhost::Message;
using testhost::RunInChild;
using testhost::TestHost;
using testhost::ThinkRequest;

namespace {

struct Build {
  const char* path;
  const char* name;
  int eng12;
};
const Build kBuilds[] = {{TUVRAK_PLUGIN_P4, "Tuvrak 17.14 P4", 41040},
                         {TUVRAK_PLUGIN_ONE, "Tuvrak 17.14", 8272}};

const char* const kMateInOne = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
const char* const kMated = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
const char* const kStalemate = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
const char* const kOneLegalMove = "7k/8/4N3/8/8/8/8/K4R1R b - - 0 1";
const std::set<std::string> kStartMoves = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                           "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                           "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

// The line opens with one of the twenty moves of the start position.
bool OpensWithAStartMove(const LineReport& line) {
  return !line.moves.empty() && kStartMoves.count(line.moves[0]) == 1;
}

const char* const k218Moves = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1";

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), p)) out += buffer;
  pclose(p);
  return out;
}

std::vector<int> MessageKinds(const std::vector<Message>& messages) {
  std::vector<int> kinds;
  for (const Message& m : messages) kinds.push_back(m.message);
  return kinds;
}

// The last line report (message 340) of a search.
LineReport LastLine(const std::vector<Message>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->message == 340) return testhost::DecodeLine(it->record);
  return LineReport{};
}

std::vector<int> ReportedDepths(const std::vector<Message>& messages) {
  std::vector<int> depths;
  for (const Message& m : messages)
    if (m.message == 344) depths.push_back(testhost::Get16(m.record, 0x14));
  return depths;
}

ThinkRequest Depth(const std::string& fen, int depth) {
  ThinkRequest request;
  request.fen = fen;
  request.mode = 2;
  request.depth = depth;
  return request;
}

// An infinite search that the host's second thread stops once ms have
// passed and the search has reported its first depth (so its helpers run),
// calling at_stop just before; returns the milliseconds from the stop to the
// end.
int64_t StopInfiniteSearch(TestHost& host, int ms, const std::function<void()>& at_stop) {
  using Clock = std::chrono::steady_clock;
  ThinkRequest request;
  request.mode = 4;
  std::atomic<int64_t> stopped_at{0};
  const auto start = Clock::now();
  auto since_start = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  const int depths_before = host.CountMessages(344);
  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    while (host.CountMessages(344) == depths_before && !returned)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    at_stop();
    stopped_at = since_start();
    host.eng3();
  });
  host.Think(request);
  const int64_t ended = since_start();
  returned = true;
  stopper.join();
  return ended - stopped_at;
}

// The process's threads, counted once a thread has come and gone: a
// runtime that starts a thread of its own with the first one
// (ThreadSanitizer) has it running by then.
int CountThreadsAtRest() {
  std::thread([] {}).join();
  return testhost::CountProcessThreads();
}

// A loaded and initialised plug-in, shut down after the test.
class LoadedHost {
 protected:
  void LoadAndInitialise(const char* path, int hash_kb) {
    ASSERT_EQ(host_.Load(path), "");
    ASSERT_EQ(host_.Initialise(hash_kb), 0);
  }
  void ShutDown() {
    if (host_.loaded()) host_.eng2();
  }
  TestHost host_;
};

class PluginTest : public ::testing::TestWithParam<Build>, protected LoadedHost {
 protected:
  void SetUp() override { LoadAndInitialise(GetParam().path, 2048); }
  void TearDown() override { ShutDown(); }
};

}  // namespace

// Every symbol a plug-in defines for others to see is an Eng function, and
// an installed plug-in never looks into the tree it was built in for a
// library.
TEST(PluginFiles, ExportOnlyTheEngFunctionsAndNeedTheHostLibrary) {
  std::set<std::string> wanted;
  for (int i = 1; i <= 15; i++) wanted.insert("Eng" + std::to_string(i));
  wanted.insert("Eng19");
  for (const Build& b : kBuilds) {
    std::set<std::string> defined;
    int count = 0;
    const std::string listing =
        RunCommand(std::string("nm -D --defined-only '") + b.path + "'");
    size_t at = 0;
    while (at < listing.size()) {
      const size_t end = listing.find('\n', at);
      const std::string line = listing.substr(at, end - at);
      at = end == std::string::npos ? listing.size() : end + 1;
      char type = 0;
      char name[256];
      unsigned long long address;
      if (sscanf(line.c_str(), "%llx %c %255s", &address, &type, name) != 3) continue;
      count++;
      defined.insert(name);
      EXPECT_EQ(type, 'T') << name << " in " << b.path;
    }
    EXPECT_EQ(defined, wanted) << b.path;
    EXPECT_EQ(count, 16) << b.path;
    const std::string dynamic = RunCommand(std::string("readelf -d '") + b.path + "'");
    EXPECT_NE(dynamic.find("Shared library: [libVelmo32.so]"), std::string::npos) << b.path;
    EXPECT_NE(dynamic.find("SYMBOLIC"), std::string::npos) << b.path;
    for (size_t p = dynamic.find("path: ["); p != std::string::npos;
         p = dynamic.find("path: [", p + 1)) {
      const std::string paths = dynamic.substr(p + 7, dynamic.find(']', p) - p - 7);
      EXPECT_EQ(paths, "$ORIGIN") << b.path;
    }
  }
}

TEST(PluginLifecycle, InitialiseAndShutDownInTheirOrder) {
  for (const Build& b : kBuilds) {
    TestHost host;
    ASSERT_EQ(host.Load(b.path), "");
    EXPECT_EQ(host.eng2(), 0) << "Eng2 before Eng1";
    EXPECT_EQ(host.eng5(), 0);
    EXPECT_EQ(host.Think(Depth(kMateInOne, 1)), 0) << "Eng9 before Eng1";
    EXPECT_EQ(host.TakeMessages().size(), 0u);
    EXPECT_EQ(host.Initialise(1024), 0);
    EXPECT_EQ(host.Initialise(1024), 1) << "a second Eng1";
    EXPECT_EQ(host.eng5(), 1);
    EXPECT_EQ(host.eng4(), 0);
    EXPECT_EQ(host.eng2(), 1);
    EXPECT_EQ(host.eng2(), 0);
    EXPECT_EQ(host.Think(Depth(kMateInOne, 1)), 0) << "Eng9 after Eng2";
    EXPECT_EQ(host.Initialise(1024), 0) << "Eng1 after Eng2 sets up again";
    host.TakeMessages();
    host.eng3();  // a stop before the search is cleared by Eng9 itself
    EXPECT_GT(host.Think(Depth(kMateInOne, 2)), 32000);
    EXPECT_STREQ(host.eng7(), b.name);
    EXPECT_EQ(host.eng8(), 2400);
    EXPECT_EQ(host.eng12(), b.eng12);
    EXPECT_EQ(host.eng10(), 1);
    EXPECT_EQ(host.eng19(3), nullptr);
    const void* picture = host.eng19(1);
    EXPECT_NE(picture, nullptr);
    EXPECT_EQ(host.eng19(1), picture);
    EXPECT_EQ(host.eng19(2), picture);
    EXPECT_EQ(host.eng2(), 1);
  }
}

// Memory of the hash tables: E entries of 48 bytes (E = budget / 58 down to a
// power of two, at least 4096) and P pawn entries of 20 bytes.
TEST(PluginLifecycle, MemoryRecordFollowsTheBudget) {
  const struct {
    int kb;
    uint32_t reported;
  } cases[] = {{32768, 29696}, {2048, 1856}, {1, 272}};
  for (const auto& c : cases) {
    TestHost host;
    ASSERT_EQ(host.Load(kBuilds[1].path), "");
    ASSERT_EQ(host.Initialise(c.kb), 0);
    EXPECT_EQ(testhost::Get32(host.memory_record(), 0x14), c.reported) << c.kb << " KB";
    host.eng2();
  }
}

TEST_P(PluginTest, MateInOneIsReportedAsItDeepens) {
  host_.TakeMessages();
  const int v = host_.Think(Depth(kMateInOne, 3));
  const std::vector<Message> messages = host_.TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().message, 341);
  EXPECT_EQ(ReportedDepths(messages), (std::vector<int>{1, 2, 3}));
  const LineReport last = LastLine(messages);
  ASSERT_FALSE(last.moves.empty());
  EXPECT_EQ(last.moves[0], "a1a8");
  EXPECT_EQ(last.kind, 2);
  EXPECT_EQ(last.value, 1);
  EXPECT_EQ(v, 32766);
  // Every message carries this host's header words back.
  for (const Message& m : messages) EXPECT_EQ(m.word08, host_.id());
  // Root moves and node counts stay silent up to depth 5.
  for (int kind : MessageKinds(messages)) EXPECT_TRUE(kind == 340 || kind == 341 || kind == 344);
}

TEST_P(PluginTest, RootsWithoutMoves) {
  const struct {
    const char* fen;
    int value;
  } cases[] = {{kMated, -32767}, {kStalemate, 0}};
  for (const auto& c : cases) {
    host_.TakeMessages();
    EXPECT_EQ(host_.Think(Depth(c.fen, 4)), c.value) << c.fen;
    const std::vector<Message> messages = host_.TakeMessages();
    int lines = 0;
    for (const Message& m : messages) lines += m.message == 340;
    EXPECT_EQ(lines, 1) << c.fen;
    EXPECT_TRUE(LastLine(messages).moves.empty()) << c.fen;
  }
}

TEST_P(PluginTest, OneLegalMoveEndsAfterDepthFour) {
  ThinkRequest request;
  request.fen = kOneLegalMove;
  request.mode = 0;
  request.time_left = 600;
  host_.TakeMessages();
  host_.Think(request);
  const std::vector<Message> messages = host_.TakeMessages();
  EXPECT_EQ(ReportedDepths(messages), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(LastLine(messages).moves.at(0), "h8g8");
}

// An infinite search that has nothing left to search (one legal move, every
// iteration done) does not answer before the host asks: it waits, without
// searching, for the stop or the ponder hit, and then returns at once.
TEST_P(PluginTest, InfiniteSearchOfOneLegalMoveWaitsForTheHost) {
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* what;
    bool stop;
  } cases[] = {{"Eng3", true}, {"Eng10", false}};
  for (const auto& c : cases) {
    ThinkRequest request;
    request.fen = "k7/8/8/8/8/8/1q6/K7 w - - 0 1";  // Kxb2, then bare kings
    request.mode = 4;
    host_.TakeMessages();
    std::atomic<bool> returned{false};
    std::atomic<int64_t> called_at{0}, cpu_while_waiting{-1};
    const auto start = Clock::now();
    std::thread caller([&] {
      auto depth_60 = [&] {
        for (const Message& m : host_.TakeMessages())
          if (m.message == 344 && testhost::Get16(m.record, 0x14) == 60) return true;
        return false;
      };
      while (!returned && !depth_60()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (returned) return;
      // The last iteration's end and the helpers' leaving come after its
      // report (slowly under ThreadSanitizer): they are no part of the wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      timespec before, after;
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
      cpu_while_waiting = (after.tv_sec - before.tv_sec) * 1000 +
                          (after.tv_nsec - before.tv_nsec) / 1000000;
      EXPECT_FALSE(returned.load()) << c.what;
      EXPECT_EQ(host_.eng4(), 1) << c.what;
      called_at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (c.stop)
        host_.eng3();
      else
        host_.eng10();
    });
    const int v = host_.Think(request);
    const int64_t ended =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    returned = true;
    caller.join();
    ASSERT_GT(called_at.load(), 0) << c.what << ": returned before the host said anything";
    EXPECT_LT(ended - called_at, 500) << c.what;
    EXPECT_LT(cpu_while_waiting.load(), 100) << c.what << ": milliseconds of processor time";
    EXPECT_EQ(v, 0) << c.what;
  }
  EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000);
}


// A ponder search to a fixed depth ends there, as the host asked, without
// waiting for its stop or ponder hit.
TEST_P(PluginTest, PonderSearchToAFixedDepthEndsThere) {
  for (const int variations : {1, 3}) {
    ThinkRequest request = Depth(kMateInOne, 3);
    request.ponder = true;
    request.variations = variations;
    std::atomic<bool> returned{false}, stopped{false};
    std::thread host_side([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!returned && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (returned) return;
      stopped = true;
      host_.eng3();
    });
    host_.TakeMessages();
    host_.Think(request);
    returned = true;
    host_side.join();
    EXPECT_FALSE(stopped.load()) << variations << " variations: waited for the host";
    const std::vector<Message> messages = host_.TakeMessages();
    EXPECT_EQ(ReportedDepths(messages).back(), 3) << variations << " variations";
    EXPECT_EQ(LastLine(messages).moves.at(0), "a1a8") << variations << " variations";
  }
}
TEST_P(PluginTest, GameMovesAreReplayedBeforeTheSearch) {
  // Fool's mate: after f3 e5 g4 Black mates with Qh4.
  ThinkRequest request = Depth("", 3);
  request.moves = {"f2f3", "e7e5", "g2g4"};
  host_.TakeMessages();
  EXPECT_EQ(host_.Think(request), 32766);
  const LineReport last = LastLine(host_.TakeMessages());
  EXPECT_EQ(last.moves.at(0), "d8h4");
}

TEST_P(PluginTest, StopFromTheSecondThreadEndsAnInfiniteSearch) {
  EXPECT_LT(StopInfiniteSearch(host_, 300, [&] { EXPECT_EQ(host_.eng4(), 1); }), 1000);
  EXPECT_EQ(host_.eng4(), 0);
  // The stop does not carry over into the next search.
  EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000);
}

// A ponder hit (Eng10 from the second thread) turns the infinite search into
// a timed one, which then ends on its own clock without a stop.
TEST_P(PluginTest, PonderHitMakesTheSearchTimed) {
  ThinkRequest request;
  request.mode = 4;
  request.ponder = true;
  request.time_left = 10;
  const auto start = std::chrono::steady_clock::now();
  std::thread hit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(host_.eng10(), 1);
  });
  host_.TakeMessages();
  host_.Think(request);
  hit.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.3);
  EXPECT_LT(seconds, 4.0);
  EXPECT_TRUE(OpensWithAStartMove(LastLine(host_.TakeMessages())));
}


// A host that sees Eng4 say busy and stops the search, or tells it of the
// ponder hit, at once: the call is never lost, or the search (one legal
// move, searched out in a moment) would wait for the host for ever.
TEST_P(PluginTest, StopOrPonderHitRightAfterTheStartCounts) {
  const struct {
    const char* what;
    bool ponder;
  } cases[] = {{"Eng3", false}, {"Eng10", true}};
  for (const auto& c : cases) {
    ThinkRequest request;
    request.fen = kOneLegalMove;
    request.mode = 4;
    request.ponder = c.ponder;
    int lost = 0;
    for (int run = 0; run < 200; run++) {
      std::atomic<bool> returned{false};
      std::thread caller([&] {
        while (!host_.eng4() && !returned) {
        }
        if (c.ponder)
          host_.eng10();
        else
          host_.eng3();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!returned && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (returned) return;
        lost++;
        while (!returned) {
          host_.eng3();
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
      host_.Think(request);
      returned = true;
      caller.join();
      host_.TakeMessages();
    }
    EXPECT_EQ(lost, 0) << c.what << " lost in 200 searches";
  }
  EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000);
}
TEST_P(PluginTest, SuddenDeathSearchKeepsToItsClock) {
  ThinkRequest request;
  request.mode = 0;
  request.time_left = 10;
  const auto start = std::chrono::steady_clock::now();
  host_.Think(request);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count() / 1000.0;
  EXPECT_LT(seconds, 3.0);
  EXPECT_FALSE(LastLine(host_.TakeMessages()).moves.empty());
}

TEST_P(PluginTest, ThreeVariationsFromTheStart) {
  ThinkRequest request = Depth("", 4);
  request.variations = 3;
  host_.TakeMessages();
  host_.Think(request);
  const LineReport last = LastLine(host_.TakeMessages());
  EXPECT_EQ(last.flags, 0x30013u);
  ASSERT_EQ(last.variation_count, 3);
  std::set<std::string> first_moves;
  for (const auto& line : last.variations) {
    ASSERT_FALSE(line.empty());
    first_moves.insert(line[0]);
  }
  EXPECT_EQ(first_moves.size(), 3u);
  for (int i = 1; i < 3; i++) EXPECT_GE(last.variation_values[i - 1], last.variation_values[i]);
  EXPECT_EQ(last.moves, last.variations[0]);
}

// Both kept lines are mates (either rook to the back rank): the analysis
// stops after its second iteration whatever the depth asked.
TEST_P(PluginTest, VariationsThatAllMateStopAfterTwoIterations) {
  ThinkRequest request = Depth("7k/6pp/8/8/8/8/8/RR4K1 w - - 0 1", 10);
  request.variations = 2;
  host_.TakeMessages();
  EXPECT_EQ(host_.Think(request), 32766);
  const std::vector<Message> messages = host_.TakeMessages();
  EXPECT_EQ(ReportedDepths(messages), (std::vector<int>{1, 2}));
  const LineReport last = LastLine(messages);
  ASSERT_EQ(last.variation_count, 2);
  const std::set<std::string> firsts = {last.variations[0].at(0), last.variations[1].at(0)};
  EXPECT_EQ(firsts, (std::set<std::string>{"a1a8", "b1b8"}));
  EXPECT_EQ(last.variation_kinds, (std::vector<int>{2, 2}));
}

TEST_P(PluginTest, AHundredVariationsAreCappedAtSixtyFour) {
  ThinkRequest request = Depth(k218Moves, 2);
  request.variations = 100;
  host_.TakeMessages();
  host_.Think(request);
  const std::vector<Message> messages = host_.TakeMessages();
  int most = 0;
  for (const Message& m : messages)
    if (m.message == 340) most = std::max(most, testhost::DecodeLine(m.record).variation_count);
  EXPECT_EQ(most, 64);
  EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000);
}

// The clock's stop during the analysis takes the root move back and ends the
// search: the move being searched gets no node report after it.
TEST_P(PluginTest, TimedOutAnalysisReportsNothingAfterItsLastRootMove) {
  ThinkRequest request;
  // One move in 5 s: the hard limit (half the clock) falls before the
  // iteration's soft one, so the clock stops a search below the root.
  request.mode = 0;
  request.time_left = 5;
  request.moves_to_go = 1;
  // Every root move a kept line: none is searched with a null window first,
  // whose fail high would be reported before its re-search.
  request.variations = 64;
  request.fen = "8/5pk1/6p1/8/3R4/6P1/5PK1/1r6 w - - 0 1";
  host_.TakeMessages();
  host_.Think(request);
  const std::vector<Message> messages = host_.TakeMessages();
  const std::vector<int> depths = ReportedDepths(messages);
  ASSERT_FALSE(depths.empty());
  size_t last_root_move = 0;
  for (size_t i = 0; i < messages.size(); i++)
    if (messages[i].message == 342) last_root_move = i;
  ASSERT_GT(last_root_move, 0u);
  const std::vector<uint8_t>& r = messages[last_root_move].record;
  // Node reports start at depth 6; a clock that ran out between iterations
  // says nothing here.
  if (depths.back() < 6 || testhost::Get16(r, 0x14) == testhost::Get16(r, 0x16))
    GTEST_SKIP() << "the search did not time out inside an iteration from depth 6 on";
  for (size_t i = last_root_move + 1; i < messages.size(); i++)
    EXPECT_NE(messages[i].message, 343) << "message " << i << " of " << messages.size();
  EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000);
}

// Host input outside what the records can mean is refused (Eng9 returns 0
// and sends nothing) or clamped, and the engine still searches afterwards. A
// game with a move that is not legal is refused whole: the position before
// that move has the other side to move.
TEST_P(PluginTest, MalformedThinkRecordsAreRefusedOrClamped) {
  enum Outcome { kRefused, kMateFound, kSearched };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    Outcome outcome;
  };
  auto put_move = [](std::vector<uint8_t>& t, int i, int from, int to) {
    t[0x5c + 4 * i] = static_cast<uint8_t>(from);
    t[0x5c + 4 * i + 1] = static_cast<uint8_t>(to);
  };
  auto start_game = [](std::vector<std::string> moves) {
    ThinkRequest request = Depth("", 2);
    request.moves = std::move(moves);
    std::vector<uint8_t> t = testhost::BuildThinkRecord(request);
    return t;
  };
  const Case cases[] = {
      // The record holds 512 moves (kings to and fro); what lies after them
      // (the count itself, read as a move from square 88) is not a move.
      {"game-move count beyond the record",
       [&](std::vector<uint8_t>& t) {
         const int host_squares[4][2] = {{6 * 8, 5 * 8}, {6 * 8 + 7, 5 * 8 + 7},
                                         {5 * 8, 6 * 8}, {5 * 8 + 7, 6 * 8 + 7}};
         for (int i = 0; i < 512; i++) put_move(t, i, host_squares[i % 4][0], host_squares[i % 4][1]);
         testhost::Put16(t, 0x85c, 600);
       },
       kSearched},
      {"negative game-move count", [](std::vector<uint8_t>& t) { testhost::Put16(t, 0x85c, -3); },
       kMateFound},
      {"squares above 63",
       [&](std::vector<uint8_t>& t) {
         put_move(t, 0, 200, 201);
         testhost::Put16(t, 0x85c, 1);
       },
       kRefused},
      {"a move from an empty square",
       [&](std::vector<uint8_t>& t) {
         put_move(t, 0, 4 * 8 + 3, 4 * 8 + 4);  // e4-e5
         testhost::Put16(t, 0x85c, 1);
       },
       kRefused},
      {"a pawn pushed into the pawn before it",
       [&](std::vector<uint8_t>& t) { t = start_game({"e2e4", "e7e5", "g1f3", "e5e4"}); },
       kRefused},
      {"the other side's piece moved",
       [&](std::vector<uint8_t>& t) { t = start_game({"e2e4", "d2d4"}); }, kRefused},
      {"en-passant file 9", [](std::vector<uint8_t>& t) { t[0x5a] = 9; }, kMateFound},
      {"two white kings", [](std::vector<uint8_t>& t) { t[0x18 + 0] = 1; }, kRefused},
      {"no black king", [](std::vector<uint8_t>& t) { t[0x18 + 6 * 8 + 7] = 0; }, kRefused},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> think = testhost::BuildThinkRecord(Depth(kMateInOne, 2));
    c.spoil(think);
    host_.TakeMessages();
    const int v = host_.ThinkRecord(think);
    const std::vector<Message> messages = host_.TakeMessages();
    switch (c.outcome) {
      case kRefused:
        EXPECT_EQ(v, 0) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        break;
      case kMateFound:
        EXPECT_EQ(v, 32766) << c.what;
        EXPECT_EQ(LastLine(messages).moves.at(0), "a1a8") << c.what;
        break;
      case kSearched:
        EXPECT_FALSE(LastLine(messages).moves.empty()) << c.what;
        break;
    }
    EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000) << "after " << c.what;
  }
  // The refused game's legal part is searched for its side to move: Black,
  // whose men stand on the fifth rank and beyond.
  ThinkRequest game = Depth("", 3);
  game.moves = {"e2e4", "e7e5", "g1f3"};
  host_.TakeMessages();
  host_.Think(game);
  const LineReport line = LastLine(host_.TakeMessages());
  ASSERT_FALSE(line.moves.empty());
  EXPECT_GE(line.moves[0][1], '5') << line.moves[0];
}

TEST_P(PluginTest, OverlappingCallsWaitOrRefuse) {
  ThinkRequest infinite;
  infinite.mode = 4;
  std::thread searcher([&] { host_.Think(infinite); });
  while (!host_.eng4()) std::this_thread::yield();
  EXPECT_EQ(host_.Think(Depth(kMateInOne, 2)), 0) << "Eng9 during another Eng9";
  host_.eng15();  // idle clean-up does nothing while the search runs
  EXPECT_EQ(host_.eng4(), 1);
  // Eng2 stops the running search and waits for it before freeing.
  EXPECT_EQ(host_.eng2(), 1);
  searcher.join();
  EXPECT_EQ(host_.eng4(), 0);
  EXPECT_EQ(host_.Initialise(2048), 0);
  EXPECT_GT(host_.Think(Depth(kMateInOne, 2)), 32000);
}

TEST_P(PluginTest, OptionsRecordAndContempt) {
  EngineOptions* own = host_.eng13();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->record_size, 32u);
  EXPECT_EQ(own->count, 2u);
  EXPECT_EQ(own->header08, host_.id());
  const struct {
    const char* name;
    uint32_t length, type;
    int32_t minimum, maximum;
  } expected[] = {{"Trojan check", 13, 1, 0, 1}, {"Contempt value", 15, 2, -200, 200}};
  for (int i = 0; i < 2; i++) {
    const EngineOption& o = own->options[i];
    EXPECT_STREQ(o.name, expected[i].name);
    EXPECT_EQ(o.name_length, expected[i].length);
    EXPECT_EQ(o.type, expected[i].type);
    EXPECT_EQ(o.entry_size, 48u);
    EXPECT_EQ(o.minimum, expected[i].minimum);
    EXPECT_EQ(o.maximum, expected[i].maximum);
  }
  EXPECT_EQ(host_.eng14(nullptr), 0);

  // The host's copy with a contempt of 50: a stalemate is then worth 50 to
  // the side to move, reported to the host as a draw (0).
  EngineOption entries[2] = {own->options[0], own->options[1]};
  EngineOptions copy = *own;
  copy.options = entries;
  entries[1].current = 50;
  EXPECT_EQ(host_.eng14(&copy), 96);
  EXPECT_EQ(own->options[1].changed, 1u);
  host_.TakeMessages();
  EXPECT_EQ(host_.Think(Depth(kStalemate, 2)), 50);
  const LineReport line = LastLine(host_.TakeMessages());
  EXPECT_EQ(line.kind, 1);
  EXPECT_EQ(line.value, 0);

  // Entries listed in the other order have other types: nothing is copied.
  EngineOption swapped[2] = {entries[1], entries[0]};
  swapped[0].current = 0;
  copy.options = swapped;
  host_.eng14(&copy);
  EXPECT_EQ(static_cast<int32_t>(own->options[1].current), 50);

  entries[1].current = 0;
  copy.options = entries;
  host_.eng14(&copy);
  EXPECT_EQ(host_.Think(Depth(kStalemate, 2)), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& build) {
                           return std::string(build.param.eng12 == 41040 ? "P4" : "One");
                         });

// A process at its limit of threads: the four-processor build searches with
// the helpers it could start (none, or one of three), says so once, and never
// takes its host down. The limit is real: a child of this test becomes a user
// of its own with at most `limit` tasks (itself included) and runs the host.
TEST(PluginProcess, HelpersThatCannotStartLeaveTheHostRunning) {
  const int processors = std::min(4, testhost::CountUsableProcessors());
  if (processors < 2) GTEST_SKIP() << "one processor: no helper is ever started";
  const bool own_user = getuid() == 0;
  for (const int limit : {1, 2}) {
    if (limit > 1 && !own_user) continue;  // this user's other tasks count too
    TestHost host;
    ASSERT_EQ(host.Load(kBuilds[0].path), "");
    std::string said;
    EXPECT_EQ(RunInChild(
                  120,
                  [&] {
                    if (own_user) {
                      const uid_t user = static_cast<uid_t>(20000 + getpid() % 30000);
                      if (setgroups(0, nullptr) || setgid(user) || setuid(user)) return 1;
                    }
                    const rlimit tasks{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                    if (setrlimit(RLIMIT_NPROC, &tasks)) return 2;
                    if (host.Initialise(2048) != 0) return 3;
                    for (int run = 0; run < 2; run++) {
                      host.TakeMessages();
                      host.Think(Depth("", 8));
                      const std::vector<Message> messages = host.TakeMessages();
                      const std::vector<int> depths = ReportedDepths(messages);
                      if (depths.empty() || depths.back() != 8) return 4;
                      if (!OpensWithAStartMove(LastLine(messages))) return 5;
                      if (host.Think(Depth(kMateInOne, 6)) != 32766) return 6;
                    }
                    return host.eng2() == 1 ? 0 : 7;
                  },
                  &said),
              "")
        << "limit " << limit;
    // One line for both searches. A runtime that starts a thread of its own
    // (ThreadSanitizer) may have taken the one task a helper could have had.
    int started = 0, of = 0, length = 0;
    sscanf(said.c_str(), "Tuvrak 17.14 P4: %d of %d search threads could be started\n%n",
           &started, &of, &length);
    EXPECT_EQ(static_cast<size_t>(length), said.size()) << said;
    EXPECT_EQ(of, processors) << said;
    EXPECT_GE(started, 1) << said;
    EXPECT_LE(started, own_user ? limit : 1) << said;
  }
}

// A host that shuts the engine down from its callback, on the thread that
// runs the search: the search stops, Eng9 returns with the engine shut down,
// nothing more is reported, and the engine can be set up again.
TEST(PluginProcess, ShutdownFromTheCallbackEndsTheSearch) {
  for (const Build& b : kBuilds) {
    TestHost host;
    ASSERT_EQ(host.Load(b.path), "");
    std::string said;
    EXPECT_EQ(RunInChild(
                  60,
                  [&] {
                    if (host.Initialise(2048) != 0) return 1;
                    std::vector<int> results;
                    int after = 0;
                    host.SetMessageHook([&](const Message& m) {
                      if (!results.empty()) {
                        after++;
                      } else if (m.message == 344 && testhost::Get16(m.record, 0x14) >= 3) {
                        results.push_back(host.eng2());
                        results.push_back(host.eng2());
                      }
                    });
                    ThinkRequest infinite;
                    infinite.mode = 4;
                    host.Think(infinite);
                    host.SetMessageHook(nullptr);
                    if (results != std::vector<int>{1, 0}) return 2;
                    if (after) return 3;
                    if (host.eng5() != 0 || host.eng4() != 0) return 4;
                    if (host.Initialise(2048) != 0) return 5;
                    if (host.Think(Depth(kMateInOne, 4)) != 32766) return 6;
                    return host.eng2() == 1 ? 0 : 7;
                  },
                  &said),
              "")
        << b.path;
  }
}

TEST(PluginProcess, BothBuildsSearchSideBySide) {
  TestHost four, one;
  ASSERT_EQ(four.Load(kBuilds[0].path), "");
  ASSERT_EQ(one.Load(kBuilds[1].path), "");
  ASSERT_EQ(four.Initialise(4096), 0);
  ASSERT_EQ(one.Initialise(1024), 0);
  EXPECT_STREQ(four.eng7(), kBuilds[0].name);
  EXPECT_STREQ(one.eng7(), kBuilds[1].name);
  int four_value = 0, one_value = 0;
  std::thread a([&] { four_value = four.Think(Depth(kMateInOne, 5)); });
  std::thread b([&] {
    ThinkRequest request = Depth("", 5);
    request.moves = {"f2f3", "e7e5", "g2g4"};
    one_value = one.Think(request);
  });
  a.join();
  b.join();
  EXPECT_EQ(four_value, 32766);
  EXPECT_EQ(one_value, 32766);
  EXPECT_EQ(LastLine(four.TakeMessages()).moves.at(0), "a1a8");
  EXPECT_EQ(LastLine(one.TakeMessages()).moves.at(0), "d8h4");
  EXPECT_EQ(four.eng2(), 1);
  EXPECT_EQ(one.eng5(), 1) << "shutting one build down leaves the other";
  EXPECT_EQ(one.eng2(), 1);
}

// The four-processor build's parallel search.
namespace {

class ParallelTest : public ::testing::Test, protected LoadedHost {
 protected:
  void SetUp() override { LoadAndInitialise(kBuilds[0].path, 8192); }
  void TearDown() override { ShutDown(); }
};

}  // namespace

TEST_F(ParallelTest, StartPositionToDepthNine) {
  host_.TakeMessages();
  host_.Think(Depth("", 9));
  const std::vector<Message> messages = host_.TakeMessages();
  EXPECT_EQ(ReportedDepths(messages).back(), 9);
  EXPECT_TRUE(OpensWithAStartMove(LastLine(messages)));
}

// Repeated searches with shared tables: the known answers come back every
// time and no search hangs (the CI runs this under ThreadSanitizer).
TEST_F(ParallelTest, RepeatedSearchesFindTheKnownAnswers) {
  const struct {
    const char* fen;
    const char* move;
  } cases[] = {{kMateInOne, "a1a8"},
               {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5f7"},
               {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8"}};
  for (int run = 0; run < 20; run++) {
    const auto& c = cases[run % 3];
    host_.TakeMessages();
    const int v = host_.Think(Depth(c.fen, 7));
    const LineReport last = LastLine(host_.TakeMessages());
    ASSERT_FALSE(last.moves.empty()) << c.fen;
    EXPECT_EQ(last.moves[0], c.move) << c.fen;
    EXPECT_GT(v, 32000) << c.fen;
  }
  host_.Think(Depth("", 7));
  EXPECT_TRUE(OpensWithAStartMove(LastLine(host_.TakeMessages())));
}

// Two plies after a ponder search that the host stopped, the root moves are
// shared among the threads too; the searches still find the known answers,
// and the node counts the host is told never go back (the CI runs this under
// ThreadSanitizer).
TEST_F(ParallelTest, RootIsSharedTwoPliesAfterAStoppedPonderSearch) {
  const struct {
    const char* fen;
    std::vector<std::string> ponder_moves, moves;
    const char* best;
    int depth;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/R6K w - - 0 1", {"h1g1", "g8h8"}, {"h1g1", "g8h8", "g1h1", "h8g8"},
       "a1a8", 7},
      {"", {"e2e4", "e7e5"}, {"e2e4", "e7e5", "g1f3", "b8c6"}, nullptr, 8},
  };
  for (int run = 0; run < 3; run++) {
    for (const auto& c : cases) {
      ThinkRequest ponder;
      ponder.fen = c.fen;
      ponder.moves = c.ponder_moves;
      ponder.mode = 4;
      ponder.ponder = true;
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        host_.eng3();
      });
      host_.Think(ponder);
      stopper.join();
      host_.TakeMessages();
      ThinkRequest search = Depth(c.fen, c.depth);
      search.moves = c.moves;
      const int v = host_.Think(search);
      const std::vector<Message> messages = host_.TakeMessages();
      const LineReport last = LastLine(messages);
      ASSERT_FALSE(last.moves.empty()) << c.depth;
      EXPECT_EQ(ReportedDepths(messages).back(), c.depth);
      uint32_t nodes = 0;
      for (const Message& m : messages) {
        if (m.message != 343) continue;
        EXPECT_GE(testhost::Get32(m.record, 0x14), nodes) << c.depth;
        nodes = testhost::Get32(m.record, 0x14);
      }
      if (c.best) {
        EXPECT_EQ(last.moves[0], c.best);
        EXPECT_EQ(v, 32766);
      }
    }
  }
}

TEST_F(ParallelTest, StopEndsAnInfiniteSearchAndLeavesNoHelper) {
  const int before = CountThreadsAtRest();
  std::atomic<int> during{0};
  EXPECT_LT(StopInfiniteSearch(host_, 500, [&] { during = testhost::CountProcessThreads(); }), 1000);
  const int helpers = std::min(4, testhost::CountUsableProcessors()) - 1;
  EXPECT_EQ(during.load(), before + 1 + helpers) << "the stopper and the helpers";
  EXPECT_EQ(testhost::CountProcessThreads(), before);
}

TEST_F(ParallelTest, ShutdownAndUnloadRightAfterASearch) {
  host_.eng2();
  host_.Unload();
  for (int i = 0; i < 100; i++) {
    TestHost host;
    ASSERT_EQ(host.Load(kBuilds[0].path), "");
    ASSERT_EQ(host.Initialise(1024), 0);
    host.Think(Depth("", 1));
    EXPECT_EQ(host.eng2(), 1);
    host.Unload();
  }
}

namespace {

// Runs body with the process bound to the first of its processors, as
// `taskset -c N` would start it.
void WithOneProcessor(const std::function<void()>& body) {
  cpu_set_t saved, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  body();
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

}  // namespace

TEST_F(ParallelTest, OneProcessorStartsNoHelper) {
  host_.eng2();
  host_.Unload();
  WithOneProcessor([] {
    TestHost host;
    ASSERT_EQ(host.Load(kBuilds[0].path), "");
    ASSERT_EQ(host.Initialise(1024), 0);
    const int before = CountThreadsAtRest();
    std::atomic<int> during{0};
    StopInfiniteSearch(host, 300, [&] { during = testhost::CountProcessThreads(); });
    EXPECT_EQ(during.load(), before + 1) << "only the stopper besides the host's thread";
    host.eng2();
  });
}

// Tables built by tbgen, found through the settings file "Quormlin.ini" in
// the working directory at Eng1.
namespace {

class PluginTablebaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tables[] = "/tmp/tuvrak_plugin_tb_XXXXXX";
    char settings[] = "/tmp/tuvrak_plugin_ini_XXXXXX";
    ASSERT_NE(mkdtemp(tables), nullptr);
    ASSERT_NE(mkdtemp(settings), nullptr);
    table_dir = tables;
    settings_dir = settings;
    const std::string command =
        std::string("'") + TUVRAK_TBGEN + "' " + table_dir + " kqk krk >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    FILE* ini = fopen((settings_dir + "/Quormlin.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    fprintf(ini, "[Tablebase]\nPath=%s\nCacheSizeKB=64\n", table_dir.c_str());
    fclose(ini);
  }
  static void TearDownTestSuite() {
    std::system(("rm -rf '" + table_dir + "' '" + settings_dir + "'").c_str());
  }
  // Eng1 in the folder of the settings file.
  static void Initialise(TestHost& host, const Build& build,
                         const std::string& folder = settings_dir) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(host.Load(build.path), "");
    const int r = host.Initialise(4096);
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(r, 0);
  }
  static std::string table_dir, settings_dir;
};
std::string PluginTablebaseTest::table_dir, PluginTablebaseTest::settings_dir;

}  // namespace

// Far from mate for a shallow search, known exactly to the tables; the
// four-thread build with its shared cache gives the one-thread values.
TEST_F(PluginTablebaseTest, BothBuildsFindTheTableValues) {
  const char* const fens[] = {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1", "8/8/3k4/8/8/8/8/R3K3 w - - 0 1",
                              "8/8/8/8/3k4/8/8/Q3K3 b - - 0 1"};
  std::vector<int> values[2];
  for (int b = 0; b < 2; b++) {
    TestHost host;
    Initialise(host, kBuilds[b]);
    for (int run = 0; run < 3; run++)
      for (const char* fen : fens) values[b].push_back(host.Think(Depth(fen, 4)));
    host.eng2();
  }
  EXPECT_EQ(values[0], values[1]);
  EXPECT_GT(values[1][0], 32000);
  EXPECT_GT(values[1][1], 32000);
  EXPECT_LT(values[1][2], -32000);
  // Four threads probing the shared cache below the root: the queen wins the
  // knight and the tables take over.
  {
    TestHost host;
    Initialise(host, kBuilds[0]);
    for (int run = 0; run < 3; run++)
      EXPECT_GT(host.Think(Depth("8/8/8/3n4/3k4/8/8/4K2Q w - - 0 1", 8)), 500);
    host.eng2();
  }
  // The node reports (from depth 6) count the table lookups.
  {
    TestHost host;
    Initialise(host, kBuilds[1]);
    host.TakeMessages();
    host.Think(Depth(fens[1], 7));
    uint32_t lookups = 0;
    for (const Message& m : host.TakeMessages())
      if (m.message == 343) lookups = testhost::Get32(m.record, 0x1c);
    EXPECT_GT(lookups, 0u);
    host.eng2();
  }
  // Without the settings file the same search sees no mate.
  TestHost plain;
  ASSERT_EQ(plain.Load(kBuilds[1].path), "");
  ASSERT_EQ(plain.Initialise(4096), 0);
  EXPECT_LT(plain.Think(Depth(fens[0], 4)), 32000);
  plain.eng2();
}

// A damaged table ends registration, not the host: the plug-in plays on
// without tables.
TEST_F(PluginTablebaseTest, DamagedTableLeavesTheHostRunning) {
  char broken[] = "/tmp/tuvrak_plugin_bad_XXXXXX";
  ASSERT_NE(mkdtemp(broken), nullptr);
  const std::string dir = broken;
  ASSERT_EQ(std::system(("cp '" + table_dir + "'/kqk.* '" + dir + "'/").c_str()), 0);
  ASSERT_EQ(truncate((dir + "/kqk.nbw").c_str(), 100), 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  FILE* ini = fopen("Quormlin.ini", "w");
  ASSERT_NE(ini, nullptr);
  fprintf(ini, "[Tablebase]\nPath=%s\n", dir.c_str());
  fclose(ini);
  TestHost host;
  ASSERT_EQ(host.Load(kBuilds[1].path), "");
  const int r = host.Initialise(1024);
  EXPECT_EQ(r, 0);
  EXPECT_LT(host.Think(Depth("8/8/8/4k3/8/8/8/3QK3 w - - 0 1", 3)), 32000);
  EXPECT_GT(host.Think(Depth(kMateInOne, 2)), 32000);
  host.eng2();
  // Each failed registration gives its table file back: a host that sets
  // the engine up again and again keeps its descriptors.
  auto open_descriptors = [] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.path().empty();
    return n;
  };
  const int open_before = open_descriptors();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(host.Initialise(1024), 0);
    host.eng2();
  }
  EXPECT_EQ(open_descriptors(), open_before);
  ASSERT_EQ(chdir(here), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Table files that go missing after registration, while four threads probe:
// that kind is dropped (its first read closes every file, the others' too),
// the host plays on and the other kind's values stay as they were.
TEST_F(PluginTablebaseTest, MissingTableUnderThreadsLeavesTheOtherValuesRight) {
  const char* const kqk = "8/8/8/4k3/8/8/8/3QK3 w - - 0 1";
  const char* const krk = "8/8/3k4/8/8/8/8/R3K3 w - - 0 1";
  for (const Build& build : kBuilds) {
    char folder[] = "/tmp/tuvrak_plugin_gone_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    ASSERT_EQ(std::system(("cp '" + table_dir + "'/k?k.* '" + dir + "'/").c_str()), 0);
    FILE* ini = fopen((dir + "/Quormlin.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    fprintf(ini, "[Tablebase]\nPath=%s\n", dir.c_str());
    fclose(ini);
    TestHost host;
    Initialise(host, build, dir);
    ASSERT_EQ(std::system(("rm '" + dir + "'/krk.*").c_str()), 0);
    const int before = host.Think(Depth(kqk, 4));
    EXPECT_GT(before, 32000) << build.name;
    for (int run = 0; run < 3; run++) {
      EXPECT_LT(host.Think(Depth(krk, 4)), 32000) << build.name;
      EXPECT_EQ(host.Think(Depth(kqk, 4)), before) << build.name;
    }
    host.TakeMessages();
    host.Think(Depth("", 6));
    EXPECT_TRUE(OpensWithAStartMove(LastLine(host.TakeMessages()))) << build.name;
    EXPECT_EQ(host.eng2(), 1);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// A root the tables decide: the four-processor build probes it once and
// starts no helper for it; the one-processor build has no such probe, so the
// same serial search counts one lookup less.
TEST_F(PluginTablebaseTest, DecidedRootStartsNoHelperAndOnlyTheParallelBuildProbesIt) {
  const char* const fen = "8/8/3k4/8/8/8/8/R3K3 w - - 0 1";
  auto lookups = [&](const Build& build) {
    TestHost host;
    Initialise(host, build);
    host.TakeMessages();
    host.Think(Depth(fen, 7));
    uint32_t n = 0;
    for (const Message& m : host.TakeMessages())
      if (m.message == 343) n = testhost::Get32(m.record, 0x1c);
    host.eng2();
    return n;
  };
  uint32_t four = 0, one = 0;
  WithOneProcessor([&] {
    four = lookups(kBuilds[0]);
    one = lookups(kBuilds[1]);
  });
  EXPECT_GT(one, 0u);
  EXPECT_EQ(four, one + 1);

  TestHost host;
  Initialise(host, kBuilds[0]);
  ThinkRequest request = Depth(fen, 1);
  request.mode = 4;
  const int before = CountThreadsAtRest();
  std::atomic<int> during{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    during = testhost::CountProcessThreads();
    host.eng3();
  });
  host.Think(request);
  stopper.join();
  EXPECT_EQ(during.load(), before + 1) << "only the stopper besides the host's thread";
  host.eng2();
}
