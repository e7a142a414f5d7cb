// Registration, the block cache and the value lookup, on table files
// written here: directory order and file names, the fatal registration
// errors, cache geometry and eviction, dropped sides, short blocks, the value
// scale, and sparse files past 2^31 entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <cstring>
#include <string>

#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"
#include "tests/tb_encoder.h"
#include "tests/tb_files_util.h"

namespace {

// Ids are positions in the catalogue, so these numbers must follow if kinds are inserted or
// reordered.
constexpr int kKqk = 5, kKrk = 4, kKrkr = 15, kKqkr = 19, kKppkp = 36;
constexpr int kKbnknn = 147, kKrnknn = 151;

// Counts entries, not bytes; a kind with 16-bit entries has a file twice this long.
uint32_t Size(int id, int side) { return tablebase_kinds[id].expected_size[side]; }
std::string Path(int id, int side) {
  // A side without a file has a null path, which must not reach the std::string constructor.
  const char* p = tablebase_catalogue[id].file_path[side];
  return p ? p : "";
}
// Holds for bytes 1 to 126 only, for example 5 gives 32645. Zero, 127 and the negative bytes
// follow other rules, which the value scale test lists.
int Expected(uint8_t b) { return static_cast<int8_t>(b) + 32640; }

class TablebaseFiles : public testing::Test {
 protected:
  // Registration is global, so it is cleared after a test by registering a directory that holds
  // nothing. TearDown runs before the members are destroyed, so dir still exists at that point.
  void TearDown() override { RegisterWithCache("/nonexistent", 0); }
  ScratchDir dir;
};

// The bytes 1 to 4 tell which file answered. White's kqk must come from A although B has one too,
// while Black's comes from B, so the search goes by side and not by kind.
TEST_F(TablebaseFiles, DirectoriesInOrderEachSideFromTheFirstThatHoldsIt) {
  std::filesystem::create_directory(dir / "A");
  std::filesystem::create_directory(dir / "B");
  WritePlainTable(dir / "A/kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 1; });
  WritePlainTable(dir / "B/kqk.nbw", Size(kKqk, 0), [](uint64_t) { return 2; });
  WritePlainTable(dir / "B/kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 3; });
  WritePlainTable(dir / "B/krk.nbb", Size(kKrk, 1), [](uint64_t) { return 4; });
  EXPECT_EQ(RegisterWithCache(dir / "A" + "," + dir / "B", 100000), 3);
  EXPECT_EQ(Path(kKqk, 0), dir / "A/kqk.nbw");
  EXPECT_EQ(Path(kKqk, 1), dir / "B/kqk.nbb");
  EXPECT_EQ(Path(kKrk, 0), "");
  EXPECT_EQ(Path(kKrk, 1), dir / "B/krk.nbb");
  EXPECT_EQ(LookupTableValue(kKqk, 0, 7), Expected(1));
  EXPECT_EQ(LookupTableValue(kKqk, 1, 7), Expected(3));
  EXPECT_EQ(LookupTableValue(kKrk, 0, 7), kUnknownValue);

  // ';' separates too; an empty element is the current directory.
  const std::filesystem::path here = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is changed only around the
  // registration. The path found this way is relative, and no value is looked up through it after
  // the change back.
  std::filesystem::current_path(dir / "A");
  EXPECT_EQ(RegisterWithCache(";" + dir / "B", 100000), 3);
  std::filesystem::current_path(here);
  EXPECT_EQ(Path(kKqk, 0), "kqk.nbw");
  EXPECT_EQ(Path(kKqk, 1), dir / "B/kqk.nbb");
  EXPECT_EQ(RegisterWithCache(dir / "none", 100000), 0);
}

// The result is the number of men in the largest kind found. Earlier files stay in the directory,
// so it climbs from 4 to 6 as larger kinds join them.
TEST_F(TablebaseFiles, PieceCountOfTheLargestKind) {
  WritePlainTable(dir / "kqkr.nbb", Size(kKqkr, 1), PatternByte);
  EXPECT_EQ(RegisterWithCache(dir.path.string(), 100000), 4);
  WriteSparseTable(dir / "kppkp.nbw", Size(kKppkp, 0), {});
  EXPECT_EQ(RegisterWithCache(dir.path.string(), 100000), 5);
  WriteSparseTable(dir / "kbnknn.nbb", Size(kKbnknn, 1), {});
  EXPECT_EQ(RegisterWithCache(dir.path.string(), 100000), 6);
}

TEST_F(TablebaseFiles, SymmetricKindsUseOneFile) {
  WritePlainTable(dir / "krkr.nbw", Size(kKrkr, 0), PatternByte);
  // Full of zeros, so a lookup that used this file would return 0 instead of the pattern value.
  WritePlainTable(dir / "krkr.nbb", Size(kKrkr, 1), [](uint64_t) { return 0; });
  RegisterWithCache(dir.path.string(), 100000);
  EXPECT_EQ(Path(kKrkr, 0), dir / "krkr.nbw");
  EXPECT_EQ(Path(kKrkr, 1), "");
  EXPECT_EQ(LookupTableValue(kKrkr, 1, 12345), Expected(PatternByte(12345)));
}

TEST_F(TablebaseFiles, CompressedFileNamesAndValues) {
  std::vector<uint8_t> plain(Size(kKqkr, 0));
  for (size_t i = 0; i < plain.size(); i++) plain[i] = PatternByte(i / 3);
  const Bytes packed = EncodeTable(plain);
  for (const char* name : {"kqkr.nbw.emd", "kqkr_nbw.emd", "kqkrnbw.emd"}) {
    // A fresh directory per name, so that only one spelling can be found at a time.
    ScratchDir d;
    WriteWholeFile(d / name, packed);
    RegisterWithCache(d.path.string(), 3 * 8260);
    EXPECT_EQ(Path(kKqkr, 0), d / name);
    EXPECT_GT(decode_memory_bytes, 20620u);
    int wrong = 0;
    // A step of 97 is far smaller than a block of 8192 entries, so the lookups reach every full
    // block. The last entry is asked for separately below.
    for (uint32_t i = 0; i < plain.size(); i += 97) wrong += LookupTableValue(kKqkr, 0, i) != Expected(plain[i]);
    EXPECT_EQ(LookupTableValue(kKqkr, 0, Size(kKqkr, 0) - 1), Expected(plain.back()));
    EXPECT_EQ(wrong, 0) << name;
  }
}

// A fatal registration error prints its text and ends the program with 1.
void RegisterInChild(const std::string& directory) {
  // Death tests match their text against standard error, so standard output is sent there too.
  dup2(2, 1);
  RegisterWithCache(directory, 100000);
  // Reached only if registration returns. The exit code 0 then makes the expectation of 1 fail.
  std::exit(0);
}

TEST_F(TablebaseFiles, RegistrationFailuresEndTheProgram) {
  // In this style the child runs the test program anew instead of going on from a fork, so the
  // code before the death test is executed again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> plain(Size(kKqk, 0), 5);
  EncodeOptions small_blocks;
  // 2^12 is the 4096 that the error text names.
  small_blocks.block_bits = 12;
  Bytes bad_signature = EncodeTable(plain);
  bad_signature[0] ^= 1;
  Bytes broken = EncodeTable(plain);
  broken[70] = 17;
  // Packs correctly but unpacks to one entry too few, so only the comparison with the catalogue
  // size can reject it.
  std::vector<uint8_t> short_plain(plain.begin(), plain.end() - 1);
  struct Case {
    const char* file;
    Bytes bytes;
    std::string message;
  };
  const Case cases[] = {
      {"kqk.nbw", Bytes(Size(kKqk, 0) + 1, 0), "\\*\\*\\* .*/kqk.nbw corrupted"},
      {"kqk.nbw.emd", EncodeTable(plain, small_blocks), "\\*\\*\\* .*/kqk.nbw.emd: Unsupported block size 4096"},
      {"kqk_nbw.emd", bad_signature, "\\*\\*\\* Unable to read .*/kqk_nbw.emd - read error"},
      {"kqknbw.emd", broken, "\\*\\*\\* Unable to read .*/kqknbw.emd - file broken"},
      {"kqk.nbw.emd", EncodeTable(short_plain), "\\*\\*\\* .*/kqk.nbw.emd corrupted"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    WriteWholeFile(d / c.file, c.bytes);
    EXPECT_EXIT(RegisterInChild(d.path.string()), testing::ExitedWithCode(1), c.message) << c.file;
  }
}

// Only regular files are tables: a FIFO named like one would block
// registration, a directory has no size, and a file that cannot be opened
// is named instead of being silently absent. Each is passed over.
TEST_F(TablebaseFiles, NamesThatAreNoReadableTablesAreReportedAndPassedOver) {
  ASSERT_EQ(mkfifo((dir / "kqk.nbw").c_str(), 0600), 0);
  WritePlainTable(dir / "kqk.nbb", Size(kKqk, 1), [](uint64_t) { return 3; });
  std::filesystem::create_directory(dir / "krk.nbw");
  WritePlainTable(dir / "krk.nbb", Size(kKrk, 1), [](uint64_t) { return 4; });
  // kqkr.nbw is missing: the compressed names are tried, and one is a FIFO.
  ASSERT_EQ(mkfifo((dir / "kqkr.nbw.emd").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "kqkr_nbw.emd");
  // A link that leads nowhere but to itself cannot be opened.
  std::filesystem::create_symlink(dir / "kpk.nbw", dir / "kpk.nbw");
  const bool as_root = geteuid() == 0;  // root reads any file
  WritePlainTable(dir / "knk.nbw", Size(2, 0), [](uint64_t) { return 5; });
  chmod((dir / "knk.nbw").c_str(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RegisterWithCache(dir.path.string(), 100000), 3);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const std::string& line :
       {dir / "kqk.nbw" + " is not a regular file, not read.\n", dir / "krk.nbw" + " is a directory, not read.\n",
        dir / "kqkr.nbw.emd" + " is not a regular file, not read.\n",
        dir / "kqkr_nbw.emd" + " is a directory, not read.\n",
        dir / "kpk.nbw" + " cannot be opened (Too many levels of symbolic links), not read.\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  if (!as_root) {
    EXPECT_NE(out.find(dir / "knk.nbw" + " cannot be opened (Permission denied), not read.\n"), std::string::npos)
        << out;
  }
  EXPECT_EQ(Path(kKqk, 0), "");
  EXPECT_EQ(Path(kKqk, 1), dir / "kqk.nbb");
  EXPECT_EQ(Path(kKrk, 0), "");
  EXPECT_EQ(Path(kKrk, 1), dir / "krk.nbb");
  EXPECT_EQ(Path(kKqkr, 0), "");
  EXPECT_EQ(LookupTableValue(kKqk, 1, 7), Expected(3));
  EXPECT_EQ(LookupTableValue(kKrk, 1, 7), Expected(4));
}

// tbgen builds each table beside its final name: a run that cannot write
// a table whole (here a file size limit) leaves no short table behind,
// which registration would find fatal.
TEST_F(TablebaseFiles, TbgenLeavesNoShortTableWhenAWriteFails) {
  const std::string out = dir / "tables";
  const pid_t pid = fork();
  if (pid == 0) {
    // kpk.nbw (81664 bytes) fits, kpk.nbb (84012 bytes) does not.
    const rlimit limit{82000, 82000};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(TUVRAK_TBGEN, TUVRAK_TBGEN, out.c_str(), "kpk", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The smaller kinds that kpk promotes into are written first; every file
  // there is a whole table, and kpk.nbb is not there at all.
  int tables = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    const std::string name = entry.path().filename();
    int id = 0;
    for (int k = 1; k <= 5; k++)
      if (name == std::string(tablebase_kinds[k].name) + ".nbw" || name == std::string(tablebase_kinds[k].name) + ".nbb")
        id = k;
    ASSERT_NE(id, 0) << name;
    EXPECT_EQ(entry.file_size(), Size(id, name.back() == 'b' ? 1 : 0)) << name;
    tables++;
  }
  EXPECT_EQ(tables, 9);
  EXPECT_TRUE(std::filesystem::exists(out + "/kpk.nbw"));
  EXPECT_FALSE(std::filesystem::exists(out + "/kpk.nbb"));
  EXPECT_EQ(RegisterWithCache(out, 100000), 3);
  EXPECT_EQ(Path(1, 1), "");
}

TEST_F(TablebaseFiles, ValueScaleOfEightBitEntries) {
  // The byte is read as signed and moved 32640 away from zero: 126 gives 32766 and 0x82, which is
  // -126, gives -32766. Zero stays 0 and 127 means unknown. 0x81 and 0x80 leave the rule and give
  // -32640 and 32640.
  const std::pair<uint8_t, int> cases[] = {
      {0, 0},          {1, 32641},       {126, 32766},      {127, kUnknownValue},
      {0xFF, -32641},  {0x82, -32766},   {0x81, -32640},    {0x80, 32640}};
  std::vector<std::pair<uint64_t, uint8_t>> bytes;
  for (size_t i = 0; i < std::size(cases); i++) bytes.push_back({i, cases[i].first});
  WriteSparseTable(dir / "kqk.nbw", Size(kKqk, 0), bytes);
  RegisterWithCache(dir.path.string(), 100000);
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(LookupTableValue(kKqk, 0, static_cast<uint32_t>(i)), cases[i].second) << int(cases[i].first);
}

// For these indexes with side 1 to move, the lookup returns -32639 whatever the file holds. The
// stored 5 would give 32645, and 71071628 is left unwritten. The neighbouring index and side 0
// show that nothing else is affected.
TEST_F(TablebaseFiles, SevenKppkpPositionsAreFixedLosses) {
  const uint32_t special = 56802428;
  WriteSparseTable(dir / "kppkp.nbw", Size(kKppkp, 0), {{special, 5}});
  WriteSparseTable(dir / "kppkp.nbb", Size(kKppkp, 1), {{special, 5}, {special + 1, 5}});
  RegisterWithCache(dir.path.string(), 100000);
  EXPECT_EQ(LookupTableValue(kKppkp, 1, special), -32639);
  EXPECT_EQ(LookupTableValue(kKppkp, 1, 71071628), -32639);
  EXPECT_EQ(LookupTableValue(kKppkp, 1, special + 1), Expected(5));
  EXPECT_EQ(LookupTableValue(kKppkp, 0, special), Expected(5));
}

TEST_F(TablebaseFiles, SparseFilesPastTwoToThe31Entries) {
  // 8-bit six-man kind: entries past 2^31; 16-bit kind: byte offsets past 2^32.
  const uint32_t far8 = (1u << 31) + 12345, last8 = Size(kKbnknn, 0) - 1;
  WriteSparseTable(dir / "kbnknn.nbw", Size(kKbnknn, 0), {{far8, 17}, {last8, 0xF0}});
  // The byte offset of mid16 is 2^32 + 6. It is computed with 2ull because a 32-bit product would
  // wrap to 6.
  const uint32_t far16 = Size(kKrnknn, 0) - 1, mid16 = (1u << 31) + 3;
  WriteSparseTable(dir / "krnknn.nbw", 2ull * Size(kKrnknn, 0),
                   {{2ull * far16, 0x34}, {2ull * far16 + 1, 0x12}, {2ull * mid16, 0xFE}, {2ull * mid16 + 1, 0xFF}});
  ASSERT_EQ(RegisterWithCache(dir.path.string(), 100000), 6);
  EXPECT_EQ(LookupTableValue(kKbnknn, 0, far8), Expected(17));
  // 0xF0 is -16 as a signed byte, and a negative byte moves down by 32640.
  EXPECT_EQ(LookupTableValue(kKbnknn, 0, last8), -16 - 32640);
  EXPECT_EQ(LookupTableValue(kKbnknn, 0, far8 + 1), 0);
  // A 16-bit entry is stored low byte first and returned without the 32640 shift: 0x34, 0x12 gives
  // 0x1234.
  EXPECT_EQ(LookupTableValue(kKrnknn, 0, far16), 0x1234);
  EXPECT_EQ(LookupTableValue(kKrnknn, 0, mid16), -2);
}

TEST_F(TablebaseFiles, CacheSizes) {
  WritePlainTable(dir / "kqkr.nbw", Size(kKqkr, 0), PatternByte);
  RegisterWithCache(dir.path.string(), 31);
  EXPECT_EQ(LookupTableValue(kKqkr, 0, 5), kUnknownValue);  // cache off
  // Static because TearDown runs after the test body has ended, and the cache is still set up on
  // this memory until then.
  static uint8_t buffer[8260];
  EXPECT_EQ(SetupBlockCache(31, buffer), 0);
  // One entry takes 8260 bytes. A size of 8259 is accepted but holds no entry, so lookups stay
  // unknown, while 31 is refused with 0.
  EXPECT_EQ(SetupBlockCache(8259, buffer), 1);
  EXPECT_EQ(LookupTableValue(kKqkr, 0, 5), kUnknownValue);  // no entry
  ASSERT_EQ(SetupBlockCache(8260, buffer), 1);
  // One entry: every miss evicts the block before, values stay right.
  int wrong = 0;
  // The blocks asked for are 0, 1, 0, 190, 0, 1, 12 and 0, so each lookup needs another block than
  // the one before. 8191 and 8192 are the two sides of a block border.
  for (uint32_t i : {5u, 9000u, 5u, 1563734u, 8191u, 8192u, 100000u, 5u})
    wrong += LookupTableValue(kKqkr, 0, i) != Expected(PatternByte(i));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Path(kKqkr, 0), dir / "kqkr.nbw");
}

// Reads that a cache answers without its file: the file is gone and the
// handles closed, so a miss drops the side.
TEST_F(TablebaseFiles, EvictionLeastRecentlyUsedAcrossKinds) {
  WritePlainTable(dir / "kqkr.nbw", Size(kKqkr, 0), PatternByte);
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), PatternByte);
  static uint8_t buffer[3 * 8260];
  InitializeTablebases(dir.path.string().c_str());
  ASSERT_EQ(SetupBlockCache(sizeof buffer, buffer), 1);
  const uint32_t b5 = 5 * 8192 + 1, b37 = 37 * 8192 + 2;  // both in bucket 5
  EXPECT_EQ(LookupTableValue(kKqk, 0, 3), Expected(PatternByte(3)));
  EXPECT_EQ(LookupTableValue(kKqkr, 0, b5), Expected(PatternByte(b5)));
  EXPECT_EQ(LookupTableValue(kKqkr, 0, b37), Expected(PatternByte(b37)));
  // Uses block 5 again, which leaves the kqk block as the least recently used of the three
  // entries.
  EXPECT_EQ(LookupTableValue(kKqkr, 0, b5 + 1), Expected(PatternByte(b5 + 1)));
  EXPECT_EQ(LookupTableValue(kKqkr, 0, 7), Expected(PatternByte(7)));  // evicts kqk's block
  std::filesystem::remove(dir / "kqkr.nbw");
  std::filesystem::remove(dir / "kqk.nbw");
  // An open handle can still read a file that has been removed, so the handles must be closed
  // before a miss really fails.
  CloseAllTableFiles();
  EXPECT_EQ(LookupTableValue(kKqkr, 0, b37 + 5), Expected(PatternByte(b37 + 5)));
  EXPECT_EQ(LookupTableValue(kKqkr, 0, b5 + 9), Expected(PatternByte(b5 + 9)));
  // The kqk block was evicted, so this lookup has to open the file. That fails, and the side loses
  // its path.
  EXPECT_EQ(LookupTableValue(kKqk, 0, 4), kUnknownValue);
  EXPECT_EQ(Path(kKqk, 0), "");  // dropped for good
  EXPECT_EQ(Path(kKqkr, 0), dir / "kqkr.nbw");
}

TEST_F(TablebaseFiles, ShortLastBlockGivesNoStaleBytes) {
  // kqk side 0: three full blocks and 1053 entries; with one entry the area
  // last held block 0.
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), PatternByte);
  RegisterWithCache(dir.path.string(), 8260);
  EXPECT_EQ(LookupTableValue(kKqk, 0, 2000), Expected(PatternByte(2000)));
  const uint32_t last = Size(kKqk, 0) - 1;
  EXPECT_EQ(LookupTableValue(kKqk, 0, last), Expected(PatternByte(last)));
  // Block 3 has only 1053 entries, so offset 2000 is past its end. The byte left there by block 0
  // must not be returned.
  EXPECT_EQ(FetchTableByte(kKqk, 0, 3, 2000), kUnknownValue);
  EXPECT_EQ(FetchTableByte(kKqk, 0, 3, 1052), PatternByte(last));
  EXPECT_EQ(Path(kKqk, 0), dir / "kqk.nbw");  // past the end is no read error
}

TEST_F(TablebaseFiles, RegisteringAgainAfterReadsResetsTheCache) {
  WritePlainTable(dir / "kqk.nbw", Size(kKqk, 0), PatternByte);
  RegisterWithCache(dir.path.string(), 5 * 8260);
  EXPECT_EQ(LookupTableValue(kKqk, 0, 9000), Expected(PatternByte(9000)));
  // The cached nodes pointed into bucket arrays that registration frees.
  InitializeTablebases(dir.path.string().c_str());
  // Index 9001 lies in block 1, which was cached before the second registration, and 20000 in
  // block 2, which was not. Both must be right, so old nodes may be neither used nor followed.
  EXPECT_EQ(LookupTableValue(kKqk, 0, 9001), Expected(PatternByte(9001)));
  EXPECT_EQ(LookupTableValue(kKqk, 0, 20000), Expected(PatternByte(20000)));
}

TEST_F(TablebaseFiles, CountTreeFindsRegisteredKindsBothWays) {
  for (int id : {kKqk, kKqkr, kKrkr, kKppkp, 23, kKbnknn})
    WriteSparseTable(dir / (std::string(tablebase_kinds[id].name) + ".nbw"), Size(id, 0), {});
  // Ids are found from the piece counts alone, so no cache is needed.
  RegisterWithCache(dir.path.string(), 0);
  struct Case {
    int counts[10];  // White p n b r q, Black p n b r q
    int id;
  };
  // The sign tells which colour holds the first side of the kind: a White rook against a Black
  // queen is -19, kqkr with Black as the stronger side. A symmetric kind such as krkr gives a
  // positive id. Zero stands for bare kings and also for counts that match no registered kind.
  const Case cases[] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 5},    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, -5},
      {{0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, 19},   {{0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, -19},
      {{0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 15},   {{2, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 36},
      {{0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 23},   {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},    {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 0},
      {{0, 1, 1, 0, 0, 0, 2, 0, 0, 0}, 147},  {{0, 2, 0, 0, 0, 0, 1, 1, 0, 0}, -147},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupTableId(c.counts), c.id) << c.id;
  int counts[5];
  // Reading stops at the king and returns the rest from there, so the pawn after it is not
  // counted. The counts run p, n, b, r, q, which puts the queen at 4 and the rook at 3.
  EXPECT_STREQ(ParsePieceCounts("qrkp", counts), "kp");
  EXPECT_EQ(counts[4], 1);
  EXPECT_EQ(counts[3], 1);
}

}  // namespace
