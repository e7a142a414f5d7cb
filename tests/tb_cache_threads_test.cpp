// The four-processor build's shared block cache, linked in directly: search
// threads reading plain and compressed tables at once through caches of one
// block and a few, so that evictions race; sides whose files fail under
// them; and the files closed while they read.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"
#include "tests/tb_encoder.h"
#include "tests/tb_files_util.h"

namespace {

constexpr int kKpk = 1, kKqk = 5, kKqkr = 19;
constexpr uint32_t kEntryBytes = 8260;

uint32_t Size(int id, int side) { return tablebase_kinds[id].expected_size[side]; }
int Expected(uint8_t b) { return static_cast<int8_t>(b) + 32640; }
// Runs of three, so that the compressed blocks are made of copies too.
uint8_t RunByte(uint64_t i) { return PatternByte(i / 3); }

// A table side as the test wrote it.
struct TableSide {
  int id, side;
  uint8_t (*byte)(uint64_t);
  bool compressed;
};
// Plain sides of many blocks and of a few, compressed ones of a few: the
// kqk sides are the ones the failure test breaks.
const TableSide kSides[] = {{kKqkr, 0, PatternByte, false},
                            {kKpk, 1, RunByte, true},
                            {kKqk, 0, RunByte, false},
                            {kKqk, 1, PatternByte, true}};

std::string FileName(const TableSide& t) {
  return std::string(tablebase_kinds[t.id].name) + (t.side ? ".nbb" : ".nbw") +
         (t.compressed ? ".emd" : "");
}

void WriteSides(const std::filesystem::path& dir) {
  for (const TableSide& t : kSides) {
    if (!t.compressed) {
      WritePlainTable(dir / FileName(t), Size(t.id, t.side), t.byte);
      continue;
    }
    Bytes plain(Size(t.id, t.side));
    for (uint64_t i = 0; i < plain.size(); i++) plain[i] = t.byte(i);
    WriteWholeFile(dir / FileName(t), EncodeTable(plain));
  }
}

// Lookups of one thread: mostly within a few blocks of each side, so that
// hits and evictions mix, now and then anywhere. Counts the values that
// differ from the file's; a broken side must give no value at all.
struct Reader {
  uint64_t seed;
  int lookups;
  std::vector<bool> broken;  // by kSides entry
  int wrong = 0;
  void operator()() {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (int i = 0; i < lookups; i++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const size_t s = x % std::size(kSides);
      const TableSide& t = kSides[s];
      const uint32_t size = Size(t.id, t.side);
      const uint64_t near = (x >> 16) % 5 * 8192 + (x >> 32) % 8192;
      const uint32_t index = static_cast<uint32_t>(((x >> 8) % 8 == 0 ? x >> 16 : near) % size);
      const int want = broken[s] ? kUnknownValue : Expected(t.byte(index));
      wrong += LookupTableValue(t.id, t.side, index) != want;
    }
  }
};

// Runs the readers side by side; the number of wrong values of them all.
int ReadTogether(int threads, int lookups, const std::vector<bool>& broken) {
  std::vector<Reader> readers;
  for (int i = 0; i < threads; i++) readers.push_back(Reader{uint64_t(i) + 1, lookups, broken});
  std::vector<std::thread> running;
  for (Reader& r : readers) running.emplace_back(std::ref(r));
  int wrong = 0;
  for (size_t i = 0; i < running.size(); i++) {
    running[i].join();
    wrong += readers[i].wrong;
  }
  return wrong;
}

// The files are written once: encoding them is slow under the sanitizer.
class SharedTablebaseCache : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables = new ScratchDir;
    WriteSides(tables->path);
  }
  static void TearDownTestSuite() {
    delete tables;
    tables = nullptr;
  }
  void TearDown() override { RegisterWithCache("/nonexistent", 0); }
  static ScratchDir* tables;
};
ScratchDir* SharedTablebaseCache::tables = nullptr;

TEST_F(SharedTablebaseCache, ThreadsReadTheFilesValuesThroughEveryCacheSize) {
  // One entry: every miss evicts a block another thread may be reading.
  // Six threads: more than the decode buffers, so some wait for one.
  const struct {
    int threads;
    uint64_t entries;
  } cases[] = {{4, 1}, {4, 2}, {4, 3}, {4, 8}, {6, 64}};
  for (const auto& c : cases) {
    RegisterWithCache(tables->path.string(), c.entries * kEntryBytes);
    EXPECT_EQ(ReadTogether(c.threads, 3000, std::vector<bool>(std::size(kSides))), 0)
        << c.entries << " entries";
    for (const TableSide& t : kSides)
      EXPECT_TRUE(IsSideAvailable(tablebase_catalogue[t.id], t.side)) << FileName(t);
  }
}

// A side whose file is gone, and one whose blocks are cut off, fail under
// the threads: both give no value from then on, the others stay right, and
// the dropped paths, which other threads may still be reading, stay until
// the tables are registered again.
TEST_F(SharedTablebaseCache, FailingSidesAreDroppedAndTheOthersStayRight) {
  ScratchDir dir;
  for (uint64_t entries : {1, 3}) {
    using std::filesystem::copy_options;
    std::filesystem::copy(tables->path, dir.path,
                          copy_options::overwrite_existing | copy_options::recursive);
    RegisterWithCache(dir.path.string(), entries * kEntryBytes);
    std::filesystem::remove(dir / FileName(kSides[2]));
    const DecodeInfo* info = tablebase_catalogue[kKqk].decode_info[1];
    ASSERT_NE(info, nullptr);
    std::filesystem::resize_file(dir / FileName(kSides[3]), info->block_start[0]);
    EXPECT_EQ(ReadTogether(4, 2000, {false, false, true, true}), 0) << entries << " entries";
    EXPECT_FALSE(IsSideAvailable(tablebase_catalogue[kKqk], 0));
    EXPECT_FALSE(IsSideAvailable(tablebase_catalogue[kKqk], 1));
    EXPECT_NE(tablebase_catalogue[kKqk].file_path[0], nullptr);
    EXPECT_TRUE(IsSideAvailable(tablebase_catalogue[kKqkr], 0));
    EXPECT_TRUE(IsSideAvailable(tablebase_catalogue[kKpk], 1));
  }
  // Registered again from whole files, the sides give their values again.
  RegisterWithCache(tables->path.string(), 2 * kEntryBytes);
  EXPECT_EQ(ReadTogether(4, 500, std::vector<bool>(std::size(kSides))), 0);
}

// The files closed again and again while three threads read: each read
// reopens what it needs.
TEST_F(SharedTablebaseCache, FilesClosedWhileThreadsRead) {
  RegisterWithCache(tables->path.string(), 2 * kEntryBytes);
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done.load()) CloseAllTableFiles();
  });
  const int wrong = ReadTogether(3, 3000, std::vector<bool>(std::size(kSides)));
  done = true;
  closer.join();
  EXPECT_EQ(wrong, 0);
  for (const TableSide& t : kSides)
    EXPECT_TRUE(IsSideAvailable(tablebase_catalogue[t.id], t.side)) << FileName(t);
}

}  // namespace
