// The plug-ins in a host whose memory runs out: this program's own malloc
// refuses the allocations of a plug-in call from a chosen one on (or only
// that one), as a process at its limit of memory does. The plug-in may give
// up its tables, its hash or its helpers, never its host; once memory is
// back it searches again. Every case runs in a child process of its own.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/velmo32.h"
#include "tests/host/test_host.h"
#include "tests/tb_encoder.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* memory);
}

namespace {

std::atomic<long> allocations{0};
// No refusal while negative.
std::atomic<long> first_refused{-1};
std::atomic<bool> only_one{false};

bool Refuse() {
  const long first = first_refused.load(std::memory_order_relaxed);
  if (first < 0) return false;
  const long n = allocations.fetch_add(1);
  if (only_one ? n != first : n < first) return false;
  errno = ENOMEM;
  return true;
}

void Arm(long first, bool one) {
  allocations = 0;
  only_one = one;
  first_refused = first;
}

long Disarm() {
  first_refused = -1;
  return allocations.load();
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return Refuse() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return Refuse() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* memory, size_t size) { return Refuse() ? nullptr : __libc_realloc(memory, size); }
void free(void* memory) { __libc_free(memory); }
void* memalign(size_t alignment, size_t size) {
  return Refuse() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  return Refuse() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void** memory, size_t alignment, size_t size) {
  if (Refuse()) return ENOMEM;
  *memory = __libc_memalign(alignment, size);
  return *memory ? 0 : ENOMEM;
}
}

namespace {

using testhost::TestHost;
using testhost::ThinkRequest;

const char* const kMateInOne = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";

// The host's callback takes nothing from the heap, so that every refusal
// falls on the plug-in.
int DropMessage(void*, int, int, int, void*) { return 0; }

ThinkRequest Depth(const char* fen, int depth) {
  ThinkRequest request;
  request.fen = fen;
  request.mode = 2;
  request.depth = depth;
  return request;
}

enum Call { kSetUp, kSearch };

struct Trial {
  const char* plugin;
  Call call;
  const char* folder;  // the working directory at Eng1 (its Quormlin.ini)
  long first;          // the first allocation refused; negative: none (counting)
  bool only_one;
};

// In the child: the call with allocations refused, then a search, a
// shutdown, a new set-up and a search with memory back. 0 when the host
// got through; with no refusal the number of the call's allocations is
// told on standard error.
int RunTrial(const Trial& t) {
  // What the plug-in prints goes with the child's report.
  dup2(2, 1);
  if (chdir(t.folder) != 0) return 17;
  TestHost host;
  if (!host.Load(t.plugin).empty()) return 10;
  VelmoSetMessageSink(DropMessage, nullptr);
  const std::vector<uint8_t> search = testhost::BuildThinkRecord(Depth("", 7));
  const std::vector<uint8_t> mate = testhost::BuildThinkRecord(Depth(kMateInOne, 4));
  if (t.call == kSearch && host.Initialise(2048) != 0) return 11;
  Arm(t.first < 0 ? 1L << 60 : t.first, t.only_one);
  const int result = t.call == kSetUp ? host.Initialise(2048) : host.ThinkRecord(search);
  const long made = Disarm();
  if (t.first < 0) fprintf(stderr, "allocations %ld\n", made);
  if (t.call == kSetUp && result != 0 && result != 2) return 12;
  if (host.eng5() && host.ThinkRecord(mate) != 32766) return 13;
  host.eng2();
  if (host.Initialise(2048) != 0) return 14;
  if (host.ThinkRecord(mate) != 32766) return 15;
  return host.eng2() == 1 ? 0 : 16;
}

// Every refusal among the first ones (the engine's tables, the square maps),
// then one in every step.
std::vector<long> RefusalsToTry(long made, long step) {
  std::vector<long> firsts;
  for (long n = 0; n <= made; n += n < 160 ? 1 : step) firsts.push_back(n);
  return firsts;
}

}  // namespace

// A folder whose Quormlin.ini names tables of two kinds: krk plain, kqk
// compressed.
class PluginMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/tuvrak_plugin_memory_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    tables = folder;
    const std::string command = std::string("'") + TUVRAK_TBGEN + "' " + tables + " kqk krk >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string plain = tables + "/kqk.nbw";
    WriteWholeFile(plain + ".emd", EncodeTable(ReadWholeFile(plain)));
    ASSERT_EQ(std::remove(plain.c_str()), 0);
    FILE* ini = fopen((tables + "/Quormlin.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    fprintf(ini, "[Tablebase]\nPath=%s\n", tables.c_str());
    ASSERT_EQ(fclose(ini), 0);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + tables + "'").c_str()); }
  static std::string tables;
};
std::string PluginMemory::tables;

TEST_F(PluginMemory, AllocationsRefusedInSetUpOrSearchLeaveTheHostRunning) {
  const struct {
    const char* what;
    Call call;
    const char* folder;
  } calls[] = {{"Eng1", kSetUp, tables.c_str()}, {"Eng9", kSearch, "/"}};
  for (const char* plugin : {TUVRAK_PLUGIN_P4, TUVRAK_PLUGIN_ONE}) {
    for (const auto& c : calls) {
      std::string said;
      ASSERT_EQ(testhost::RunInChild(
                    60, [&] { return RunTrial({plugin, c.call, c.folder, -1, false}); }, &said),
                "")
          << c.what << " of " << plugin << "\n" << said;
      const size_t at = said.find("allocations ");
      ASSERT_NE(at, std::string::npos) << c.what << " of " << plugin << "\n" << said;
      const long made = std::atol(said.c_str() + at + 12);
      int failures = 0;
      for (const bool one : {false, true}) {
        for (const long first : RefusalsToTry(made, 53)) {
          const std::string outcome = testhost::RunInChild(
              60, [&] { return RunTrial({plugin, c.call, c.folder, first, one}); }, &said);
          if (outcome.empty()) continue;
          // The first few say enough.
          if (++failures <= 3)
            ADD_FAILURE() << c.what << " of " << plugin << " with allocation " << first
                          << (one ? " refused: " : " and all after it refused: ") << outcome
                          << "\n" << said;
        }
      }
      EXPECT_EQ(failures, 0) << c.what << " of " << plugin << ", " << made << " allocations";
    }
  }
}
