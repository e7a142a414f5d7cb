// The plug-in's conversions and arithmetic, linked in directly: host scores
// and moves, table sizes from the memory budget, the cache size, the clock,
// the position of a think record, and the depth gate of the reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/velmo32.h"
#include "plugin/plugin.h"

namespace {

struct Sent {
  int message;
};
// Shared by the whole suite and only ever appended to by Capture, so a test has to clear it before
// the calls whose messages it wants to count.
std::vector<Sent> sent;

// Matches the sink signature that VelmoSetMessageSink takes. It keeps the message number alone, so
// tests can check which messages went out and in what order, but not their arguments.
int Capture(void*, int message, int, int, void*) {
  sent.push_back(Sent{message});
  return 0;
}

class PluginUnitTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one set of engine tables and globals. A test that
  // changes a global such as host_stop must put it right itself.
  static void SetUpTestSuite() {
    InstallPluginSearchHost();
    ASSERT_EQ(InitializeEngine(1024), 1);
  }
  static void TearDownTestSuite() { FreeEngineTables(); }
  void SetUp() override { drawscore = 0; }

  // A think record with the board of the start position laid out square by
  // square (host codes), White to move.
  static std::vector<uint8_t> ThinkWithBoard(const char* rows[8]) {
    // All fields start at zero, so a test sets just those it cares about.
    std::vector<uint8_t> think(0x878, 0);
    // The order of the letters is the host's piece code less one: K 1, Q 2, N 3, B 4, R 5, P 6.
    // Black men add 8.
    const char* letters = "KQNBRP";
    for (int rank = 0; rank < 8; rank++)
      for (int file = 0; file < 8; file++) {
        // rows[0] is rank 8, as a board is printed, while rank counts up from 0.
        const char c = rows[7 - rank][file];
        if (c == '.') continue;
        // The rows may hold only dots and these six letters in either case; for any other
        // character strchr returns null and the subtraction below has no meaning.
        const char* p = strchr(letters, toupper(c));
        // Host squares run up each file in turn. A black king on e8 has file 4 and rank 7, so the
        // value 1 + 8 = 9 goes to offset 0x18 + 39.
        think[0x18 + file * 8 + rank] =
            static_cast<uint8_t>((p - letters) + 1 + (islower(c) ? 8 : 0));
      }
    return think;
  }
};

}  // namespace

TEST_F(PluginUnitTest, HostScores) {
  const struct {
    // Expected values of kind 2 are half the distance to 32768, rounded down, with the score's
    // sign: 32000 gives 768 / 2 = 384 and -32765 gives -1. 31999 is the last score passed through
    // as kind 1. A score equal to drawscore becomes 0, but its negative, -20 against 20, is left
    // alone.
    int score, draw, value, kind;
  } cases[] = {{32766, 0, 1, 2},   {-32765, 0, -1, 2}, {31999, 0, 31999, 1}, {32000, 0, 384, 2},
               {-32767, 0, 0, 2},  {32769, 0, 0, 2},   {-40000, 0, 0, 2},    {20, 20, 0, 1},
               {-20, 20, -20, 1}, {0, 0, 0, 1}};
  for (const auto& c : cases) {
    drawscore = c.draw;
    int value, kind;
    ToHostScore(c.score, &value, &kind);
    EXPECT_EQ(value, c.value) << c.score;
    EXPECT_EQ(kind, c.kind) << c.score;
  }
}

TEST_F(PluginUnitTest, HostMovesAndSquares) {
  uint8_t m[4];
  // The host square is file * 8 + rank, so e7 is 4 * 8 + 6 = 38 and e8 is 39. The last byte holds
  // the promotion piece in the same codes as the board.
  ToHostMove(MakeMoveWord(E7, E8, pawn, 0, knight), m);
  EXPECT_EQ(m[0], 38);
  EXPECT_EQ(m[1], 39);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], 3);
  const struct {
    int promote, code;
  } promotions[] = {{queen, 2}, {knight, 3}, {bishop, 4}, {rook, 5}, {0, 0}};
  for (const auto& p : promotions) {
    ToHostMove(MakeMoveWord(B2, A1, pawn, rook, p.promote), m);
    EXPECT_EQ(m[3], p.code);
    EXPECT_EQ(m[0], 9);
    EXPECT_EQ(m[1], 0);
  }
  // The round trip alone would pass for any pair of inverse mappings; the two corners below pin
  // down the direction, with files as the major step.
  for (int s = 0; s < 64; s++) EXPECT_EQ(HostToEngineSquare(EngineToHostSquare(s)), s);
  EXPECT_EQ(EngineToHostSquare(H1), 56);
  EXPECT_EQ(EngineToHostSquare(A8), 7);
}

// E = budget / 58 down to a power of two (at least 4096); P = what is left
// / 20, down to a power of two, between 2048 and E. Budgets past 2 GiB need
// more than 32 bits.
TEST_F(PluginUnitTest, HashSizesFromTheBudget) {
  // Worked through for 32768 KB: 33554432 / 58 is 578524, so E is 524288. At 48 bytes each these
  // take 25165824, leaving 8388608; a twentieth is 419430, so P is 262144. Both tables then need
  // 25165824 + 5242880 bytes, or 29696 KB. For 0 and 1 the minimum sizes win and the 272 KB exceed
  // the budget.
  const struct {
    uint64_t kb;
    uint32_t e, p;
    uint64_t memory;
  } cases[] = {{32768, 524288, 262144, 29696},   {1, 4096, 4096, 272},
               {2048, 32768, 16384, 1856},       {0, 4096, 4096, 272},
               {3000000, 33554432, 33554432, 2228224},
               {4194303, 67108864, 33554432, 3801088}};
  for (const auto& c : cases) {
    const HashSizes s = ComputeHashSizes(c.kb);
    EXPECT_EQ(s.entries, c.e) << c.kb;
    EXPECT_EQ(s.pawn_entries, c.p) << c.kb;
    EXPECT_EQ(HashMemoryKB(s), c.memory) << c.kb;
  }
}

// Sizes past 1 GB are cut to it (and said to be): every block of the cache
// is written, so a size the system grants all becomes resident.
TEST_F(PluginUnitTest, TablebaseCacheSize) {
  constexpr uint64_t kLargest = 1ull << 30;
  const struct {
    // The text is a number of kilobytes. Whatever is unreadable, negative or below 1024 comes out
    // as 1 MiB without the capped flag. 1099511627776 is 2 to the 40th, which would turn into 0 if
    // cut to 32 bits, and the last text does not fit 64 bits either.
    const char* text;
    uint64_t bytes;
    int capped;
  } cases[] = {{"", 1048576, 0},          {"512", 1048576, 0},        {"4096", 4194304, 0},
               {"abc", 1048576, 0},       {"1023", 1048576, 0},       {"1024", 1048576, 0},
               {"-5", 1048576, 0},        {"-4096", 1048576, 0},      {" 2048", 2097152, 0},
               {"1048576", kLargest, 0},  {"1048577", kLargest, 1},   {"5000000", kLargest, 1},
               {"1099511627776", kLargest, 1}, {"99999999999999999999999", kLargest, 1}};
  for (const auto& c : cases) {
    // Neither expected flag is -1, so a call that leaves the output unwritten fails the check.
    int capped = -1;
    EXPECT_EQ(TablebaseCacheBytes(c.text, &capped), c.bytes) << c.text;
    EXPECT_EQ(capped, c.capped) << c.text;
  }
}

TEST_F(PluginUnitTest, ClockFromTheThinkRecord) {
  const struct {
    // The limits are in hundredths of a second. 600 seconds less 100 hundredths is 59900; with
    // moves_to_go at 0x7fff and no increment a 35th of it is 1711, and six times that is the
    // absolute limit, 10266. With 40 moves to go it is 59900 / 40 = 1497 and 8982. Modes 2 and 3
    // lift both limits and bound the depth instead, mode 3 to 1 although the record says 0.
    int seconds, increment, moves_to_go, mode, depth;
    int limit, absolute, depth_limit;
  } cases[] = {
      {600, 0, 0, 0, 0, 59900, 29950, 0},       {600, 0, 0x7fff, 0, 0, 1711, 10266, 0},
      {600, 10, 0x7fff, 0, 0, 2996, 29950, 0},  {20, 10, 0x7fff, 0, 0, 1000, 950, 0},
      {10, 10, 0x7fff, 0, 0, 500, 450, 0},      {600, 0, 40, 0, 0, 1497, 8982, 0},
      {0, 0, 0x7fff, 0, 0, 1, 6, 0},            {600, 0, 0x7fff, 2, 7, 0x40000000, 0x40000000, 7},
      {600, 0, 0x7fff, 3, 0, 0x40000000, 0x40000000, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> think(0x878, 0);
    host::Put32(think.data(), host::kThinkTimeLeft, static_cast<uint32_t>(c.seconds));
    host::Put32(think.data(), host::kThinkIncrement, static_cast<uint32_t>(c.increment));
    host::Put16(think.data(), host::kThinkMovesToGo, c.moves_to_go);
    host::Put16(think.data(), host::kThinkMode, c.mode);
    host::Put16(think.data(), host::kThinkDepth, c.depth);
    SetHostTimeControl(think.data());
    EXPECT_EQ(time_limit, c.limit) << c.seconds << " " << c.moves_to_go;
    EXPECT_EQ(absolute_time_limit, c.absolute) << c.seconds << " " << c.moves_to_go;
    EXPECT_EQ(search_depth_limit, c.depth_limit);
  }
}

TEST_F(PluginUnitTest, CastlingAndEnPassantNeedTheirMen) {
  const char* king_on_f1[8] = {"r...k..r", "pppp.ppp", "........", "........",
                               "........", "........", "PPPPPPPP", "R....K.R"};
  std::vector<uint8_t> think = ThinkWithBoard(king_on_f1);
  // All four rights are claimed, but White's king stands on f1, so only Black's survive.
  think[host::kThinkCastling] = 15;
  // Files count from 1 here: 5 is the e-file, and the square it yields further down is E6.
  think[host::kThinkEnPassantFile] = 5;
  ASSERT_EQ(LoadHostPosition(think.data()), 1);
  EXPECT_EQ(root_tree->ply_state[0].w_castle, 0);
  EXPECT_EQ(root_tree->ply_state[0].b_castle, 3);
  EXPECT_EQ(root_tree->ply_state[0].enpassant, 0) << "no Black pawn on e5";

  const char* after_e5[8] = {"r...k..r", "pppp.ppp", "........", "....p...",
                             "........", "........", "PPPPPPPP", "R...K..R"};
  think = ThinkWithBoard(after_e5);
  // One right for each side shows how the host's bits map to the engine's; the 15 above gives 3
  // for a side in whatever order its bits come.
  think[host::kThinkCastling] = 2 | 4;
  think[host::kThinkEnPassantFile] = 5;
  ASSERT_EQ(LoadHostPosition(think.data()), 1);
  EXPECT_EQ(root_tree->ply_state[0].w_castle, 1);
  EXPECT_EQ(root_tree->ply_state[0].b_castle, 2);
  EXPECT_EQ(root_tree->ply_state[0].enpassant, E6);
  EXPECT_EQ(wtm, 1);
  // The loaded position is consistent: keys match a fresh computation.
  EXPECT_EQ(root_tree->pos.hash_key, ComputeHashKey(&root_tree->pos, &root_tree->ply_state[0]));
}

TEST_F(PluginUnitTest, RootMovesAndNodesWaitForDepthSix) {
  std::vector<uint8_t> depth(0x20, 0), nodes(0x20, 0), root(0x20, 0);
  // The report functions write through these globals into the local vectors, so the pointers must
  // be cleared before the vectors are destroyed.
  depth_record = depth.data();
  nodes_record = nodes.data();
  root_move_record = root.data();
  VelmoSetMessageSink(Capture, nullptr);
  host_stop = 0;
  const struct {
    int depth;
    std::vector<int> messages;
  } cases[] = {{5, {344}}, {6, {344, 342, 343}}};
  for (const auto& c : cases) {
    sent.clear();
    // Must come first: the two reports after it are given no depth of their own and are held back
    // or sent according to this one.
    ReportDepth(c.depth);
    ReportRootMove(MakeMoveWord(E2, E4, pawn), 1, 20);
    ReportNodes(1000);
    std::vector<int> got;
    for (const Sent& s : sent) got.push_back(s.message);
    EXPECT_EQ(got, c.messages) << c.depth;
  }
  // A stopped search reports nothing at all.
  host_stop = 1;
  sent.clear();
  // Depth 7 is past the gate, so silence here can only come from host_stop.
  ReportDepth(7);
  ReportNodes(1);
  EXPECT_TRUE(sent.empty());
  host_stop = 0;
  VelmoSetMessageSink(nullptr, nullptr);
  depth_record = nodes_record = root_move_record = nullptr;
}

TEST(PluginPaths, FolderAfterEnginesOrTheOwnFolder) {
  const struct {
    const char* path;
    const char* folder;
    const char* module;
  } cases[] = {
      {"/opt/Host/Engines/Tuvrak 17-14.eng", "/opt/Host/Engines/", "Tuvrak 17-14.eng"},
      {"/a/engines/b/ENGINES/x.eng", "/a/engines/b/ENGINES/", "x.eng"},
      {"/a/engines/sub/x.eng", "/a/engines/", "sub/x.eng"},
      {"/home/u/plugins/Tuvrak 17-14 P4.eng", "/home/u/plugins/", "Tuvrak 17-14 P4.eng"},
      {"x.eng", "", "x.eng"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // placeholder
    char folder[511], module[511];
    SplitPluginPath(c.path, folder, sizeof(folder), module, sizeof(module));
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(module, c.module) << c.path;
  }
}

// The settings file reader: sections and keys in any case, blanks trimmed,
// comments skipped, the default for what is missing.
TEST(PluginSettings, IniTextWithItsDefaults) {
  char name[] = "/tmp/tuvrak_ini_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const char text[] =
      "; host settings\n[Engine]\nPath = /wrong\n\n[ tablebase ]\n"
      "# comment\n  path =  /tb/dir/  \ncachesizekb=4096\nEmpty=\n";
  ASSERT_EQ(write(fd, text, sizeof(text) - 1), static_cast<ssize_t>(sizeof(text) - 1));
  close(fd);
  const struct {
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {{name, "Tablebase", "Path", "/tb/dir/"},
               {name, "Tablebase", "CacheSizeKB", "4096"},
               {name, "Tablebase", "Empty", ""},
               {name, "Tablebase", "Missing", "fallback"},
               {name, "Other", "Path", "fallback"},
               {"/nonexistent/Quormlin.ini", "Tablebase", "Path", "fallback"}};
  for (const auto& c : cases) {
    char buffer[510];
    ReadIniText(c.file, c.section, c.key, "fallback", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
  }
  char small[5];
  EXPECT_EQ(ReadIniText(name, "Tablebase", "Path", "", small, sizeof(small)), 4);
  EXPECT_STREQ(small, "/tb/");
  unlink(name);
}

// A settings file that is no regular file gives the defaults at once: a FIFO
// with no writer would hold Eng1, and the host with it, until one came.
TEST(PluginSettings, IniThatIsNoRegularFileGivesTheDefaults) {
  char folder[] = "/tmp/tuvrak_ini_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/Quormlin.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {fifo, std::string(folder)}) {
    char buffer[64] = "";
    std::atomic<bool> done{false};
    std::thread reader([&] {
      ReadIniText(name.c_str(), "Tablebase", "Path", "fallback", buffer, sizeof(buffer));
      done = true;
    });
    for (int waited = 0; !done && waited < 5000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool in_time = done;
    // A writer that comes and goes lets a blocked reader see the end.
    if (!in_time) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    reader.join();
    EXPECT_TRUE(in_time) << name;
    EXPECT_STREQ(buffer, "fallback") << name;
  }
  unlink(fifo.c_str());
  rmdir(folder);
}

// A ponder search that the host stops is remembered with the game's length;
// one that ends on its own depth is not.
TEST_F(PluginUnitTest, HostStoppedPonderSearchIsRemembered) {
  std::vector<uint8_t> think(0x878, 0);
  think[host::kThinkStartPosition] = 1;
  host::Put16(think.data(), host::kThinkMovesToGo, 0x7fff);
  host::Put32(think.data(), host::kThinkTimeLeft, 600);
  host::Put16(think.data(), host::kThinkPonder, 2);
  host::Put16(think.data(), host::kThinkGameMoveCount, 2);
  const uint8_t e2e4[4] = {4 * 8 + 1, 4 * 8 + 3, 0, 0}, e7e5[4] = {4 * 8 + 6, 4 * 8 + 4, 0, 0};
  std::memcpy(&think[host::kThinkGameMoves], e2e4, 4);
  std::memcpy(&think[host::kThinkGameMoves + 4], e7e5, 4);
  stopped_ponder_plies = -100;
  host_stop = 0;
  ASSERT_EQ(LoadHostPosition(think.data()), 1);
  SetHostTimeControl(think.data());
  int value = 0;
  std::thread search([&] { value = StartHostSearch(think.data()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  host_stop = 1;
  search.join();
  EXPECT_EQ(stopped_ponder_plies, 2);
  EXPECT_EQ(stopped_ponder_value, value);
  EXPECT_EQ(value, iteration_value);

  stopped_ponder_plies = -100;
  host_stop = 0;
  host::Put16(think.data(), host::kThinkPonder, 0);
  host::Put16(think.data(), host::kThinkMode, 2);
  host::Put16(think.data(), host::kThinkDepth, 3);
  ASSERT_EQ(LoadHostPosition(think.data()), 1);
  SetHostTimeControl(think.data());
  StartHostSearch(think.data());
  EXPECT_EQ(stopped_ponder_plies, -100);
}
