/*
 * Loads an engine plug-in with dlopen, hands it binary records built byte by byte, and stores
 * copies of the messages it sends back. One process-wide sink receives those messages and finds
 * the TestHost by the id that NewRecord wrote at word 0x08. A test constructs a host, calls Load,
 * Initialise and Think in that order, then reads the results with TakeMessages and DecodeLine.
 * registry_lock guards the id map, while lock_ guards one host's message list. The closing
 * functions count threads and processors and run a test body in a forked child.
 */
#include "tests/host/test_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/velmo32.h"

namespace testhost {

namespace {

// Sink holds this through the whole delivery, hook included, so a host cannot leave the map while
// its message is being recorded. A hook must not create or destroy a TestHost, as both take this
// non-recursive mutex.
std::mutex registry_lock;
std::map<uint32_t, TestHost*> hosts;
std::atomic<uint32_t> next_id{1};

int Sink(void*, int message, int word10, int word08, void* record) {
  std::lock_guard<std::mutex> hold(registry_lock);
  auto it = hosts.find(static_cast<uint32_t>(word08));
  if (it != hosts.end()) it->second->Record(message, static_cast<uint32_t>(word10),
                                            static_cast<uint32_t>(word08), record);
  return 0;
}

// Host piece code of a FEN letter: 1 K, 2 Q, 3 N, 4 B, 5 R, 6 P; 8 for Black.
int HostPiece(char c) {
  // The order of the letters is the code: 'n' is at index 2, so it gives 2 + 1 + 8 = 11, and 'N'
  // gives 3.
  const char* letters = "KQNBRP";
  const char* p = std::strchr(letters, std::toupper(static_cast<unsigned char>(c)));
  if (!p) return 0;
  return static_cast<int>(p - letters) + 1 + (std::islower(static_cast<unsigned char>(c)) ? 8 : 0);
}

// Squares run up each file in turn: e4 is 4 * 8 + 3 = 35.
int HostSquare(char file, char rank) { return (file - 'a') * 8 + (rank - '1'); }

// Record header: word 0x08 names this host, word 0x10 the record.
std::vector<uint8_t> NewRecord(size_t size, uint32_t host_id, uint32_t record_id) {
  std::vector<uint8_t> r(size, 0);
  Put32(r, 0x00, static_cast<uint32_t>(size));
  Put32(r, 0x08, host_id);
  Put32(r, 0x0c, 0x5a5a0000u + record_id);
  Put32(r, 0x10, record_id);
  return r;
}

}  // namespace

// Unsigned and without a bounds check; DecodeLine casts the result to int16_t where a field is
// signed, so 0xffff becomes -1.
uint16_t Get16(const std::vector<uint8_t>& r, int at) {
  return static_cast<uint16_t>(r[at] | r[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& r, int at) {
  return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
         static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& r, int at, int v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& r, int at, uint32_t v) {
  for (int i = 0; i < 4; i++) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string HostMoveText(const uint8_t* m) {
  std::string t;
  for (int i = 0; i < 2; i++) {
    t += static_cast<char>('a' + m[i] / 8);
    t += static_cast<char>('1' + m[i] % 8);
  }
  // The two blanks let the piece code index the string directly, 2 giving 'q' and 5 giving 'r'.
  // Other codes add no suffix.
  static const char promotion[] = "  qnbr";
  if (m[3] >= 2 && m[3] <= 5) t += promotion[m[3]];
  return t;
}

// Reads fixed offsets up to 0x276b, so it needs a full kLineSize record, not a small one.
LineReport DecodeLine(const std::vector<uint8_t>& r) {
  LineReport line;
  line.flags = Get32(r, 0x14);
  const int n = static_cast<int16_t>(Get16(r, 0x5a));
  for (int i = 0; i < n && i < 32; i++) line.moves.push_back(HostMoveText(&r[0x5c + 4 * i]));
  line.value = static_cast<int16_t>(Get16(r, 0x2768));
  line.kind = static_cast<int16_t>(Get16(r, 0x276a));
  line.variation_count = static_cast<int16_t>(Get16(r, 0xe2));
  // The table has 64 slots of 128 bytes: 0x164 + 64 * 128 = 0x2164, where the values begin.
  // variation_count keeps the reported number even when the vectors stop at 64.
  for (int v = 0; v < line.variation_count && v < 64; v++) {
    std::vector<std::string> moves;
    const int count = static_cast<int16_t>(Get16(r, 0xe4 + 2 * v));
    for (int i = 0; i < count && i < 32; i++)
      moves.push_back(HostMoveText(&r[0x164 + 128 * v + 4 * i]));
    line.variations.push_back(moves);
    line.variation_values.push_back(static_cast<int16_t>(Get16(r, 0x2164 + 2 * v)));
    line.variation_kinds.push_back(static_cast<int16_t>(Get16(r, 0x21e4 + 2 * v)));
  }
  return line;
}

std::vector<uint8_t> BuildThinkRecord(const ThinkRequest& request) {
  std::vector<uint8_t> t = NewRecord(kThinkSize, 0, 0);
  if (request.fen.empty()) {
    t[0x58] = 1;
  } else {
    std::istringstream in(request.fen);
    // A FEN that ends after the side leaves both "-" defaults untouched, which gives no castling
    // rights and no en passant file.
    std::string board, side, castle = "-", ep = "-";
    in >> board >> side >> castle >> ep;
    int file = 0, rank = 7;
    for (char c : board) {
      if (c == '/') {
        rank--;
        file = 0;
      } else if (c >= '1' && c <= '8') {
        file += c - '0';
      } else {
        // The index matches HostSquare. Surplus files or ranks are dropped, which keeps the write
        // inside the 64 board bytes.
        if (file < 8 && rank >= 0) t[0x18 + file * 8 + rank] = static_cast<uint8_t>(HostPiece(c));
        file++;
      }
    }
    t[0x59] = side == "b" ? 1 : 0;
    // Stored as 1 to 8, so that 0 can mean none: "e3" gives 5.
    if (ep.size() == 2) t[0x5a] = static_cast<uint8_t>(ep[0] - 'a' + 1);
    uint8_t rights = 0;
    for (char c : castle) {
      if (c == 'Q') rights |= 1;
      if (c == 'K') rights |= 2;
      if (c == 'q') rights |= 4;
      if (c == 'k') rights |= 8;
    }
    t[0x5b] = rights;
  }
  int n = 0;
  for (const std::string& m : request.moves) {
    // 512 moves of 4 bytes from 0x5c end exactly at 0x85c, where the count is stored; one more
    // would run into it.
    if (m.size() < 4 || n >= 512) continue;
    uint8_t* p = &t[0x5c + 4 * n++];
    p[0] = static_cast<uint8_t>(HostSquare(m[0], m[1]));
    p[1] = static_cast<uint8_t>(HostSquare(m[2], m[3]));
    // Upper case gives the code without Black's 8, so "e7e8q" and "e2e1q" both store 2, which
    // HostMoveText can turn back into 'q'.
    if (m.size() > 4) p[3] = static_cast<uint8_t>(HostPiece(static_cast<char>(std::toupper(m[4]))));
  }
  Put16(t, 0x85c, n);
  Put16(t, 0x85e, request.variations);
  Put16(t, 0x862, request.mode);
  Put32(t, 0x864, static_cast<uint32_t>(request.time_left));
  Put32(t, 0x868, static_cast<uint32_t>(request.increment));
  Put16(t, 0x870, request.moves_to_go);
  Put16(t, 0x874, request.depth);
  Put16(t, 0x876, request.ponder ? 2 : 0);
  return t;
}

TestHost::TestHost() : id_(next_id++) {
  line_ = NewRecord(kLineSize, id_, 1);
  root_move_ = NewRecord(kSmallRecordSize, id_, 2);
  depth_ = NewRecord(kSmallRecordSize, id_, 3);
  nodes_ = NewRecord(kSmallRecordSize, id_, 4);
  memory_ = NewRecord(kSmallRecordSize, id_, 5);
  std::lock_guard<std::mutex> hold(registry_lock);
  hosts[id_] = this;
  VelmoSetMessageSink(Sink, nullptr);
}

TestHost::~TestHost() {
  // Done before taking registry_lock: if the library sends a message while it closes, Sink needs
  // that lock and the map entry.
  Unload();
  std::lock_guard<std::mutex> hold(registry_lock);
  hosts.erase(id_);
}

std::string TestHost::Load(const std::string& path) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the exports out of symbol lookup for libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return dlerror();
  auto find = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
    return fn != nullptr;
  };
  const bool all = find(eng1, "Eng1") && find(eng2, "Eng2") && find(eng3, "Eng3") &&
                   find(eng4, "Eng4") && find(eng5, "Eng5") && find(eng6, "Eng6") &&
                   find(eng7, "Eng7") && find(eng8, "Eng8") && find(eng9, "Eng9") &&
                   find(eng10, "Eng10") && find(eng11, "Eng11") && find(eng12, "Eng12") &&
                   find(eng13, "Eng13") && find(eng14, "Eng14") && find(eng15, "Eng15") &&
                   find(eng19, "Eng19");
  if (!all) {
    Unload();
    return "an export is missing";
  }
  return "";
}

void TestHost::Unload() {
  if (handle_) dlclose(handle_);
  // Makes a repeated Unload, such as the destructor's, do nothing. The eng pointers keep their old
  // addresses and must not be called until another Load succeeds.
  handle_ = nullptr;
}

int TestHost::Initialise(int hash_kb) {
  return eng1(line_.data(), root_move_.data(), depth_.data(), nodes_.data(), memory_.data(), hash_kb,
              0);
}

int TestHost::ThinkRecord(const std::vector<uint8_t>& think) { return eng9(think.data()); }

std::vector<Message> TestHost::TakeMessages() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Message> taken;
  // Taking and emptying happen under one lock, so a message arriving meanwhile falls into this
  // batch or the next, never both.
  taken.swap(messages_);
  return taken;
}

int TestHost::CountMessages(int message) {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const Message& m : messages_) n += m.message == message;
  return n;
}

void TestHost::Record(int message, uint32_t word10, uint32_t word08, const void* record) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  size_t size = kSmallRecordSize;
  // The size is told by address alone, so line_ must not be resized after Initialise has passed
  // its pointer on.
  if (bytes == line_.data()) size = kLineSize;
  Message m{message, word10, word08, std::vector<uint8_t>(bytes, bytes + size)};
  {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(m);
  }
  // lock_ is free again here, so the hook may call TakeMessages or CountMessages.
  if (hook_) hook_(m);
}

int CountProcessThreads() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    // Field 9 of stat holds the task's flags; 0x4 marks it exiting. A task
    // gone between the listing and the read is not counted either.
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) continue;
    char text[1024];
    const size_t got = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[got] = 0;
    // A thread name may itself contain spaces or ')', so the fields are counted from the last one.
    const char* after_name = std::strrchr(text, ')');
    unsigned flags = 0;
    if (after_name &&
        std::sscanf(after_name + 1, " %*c %*d %*d %*d %*d %*d %u", &flags) == 1 && (flags & 0x4))
      continue;
    n++;
  }
  closedir(dir);
  return n;
}

int CountUsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// Reserved: a body must not return 100 itself. Exit codes keep only 8 bits, so 256 would read as
// success.
constexpr int kEscapedException = 100;
std::string RunInChild(int seconds, const std::function<int()>& body, std::string* said) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    dup2(pipe_ends[1], 2);
    close(pipe_ends[0]);
    alarm(static_cast<unsigned>(seconds));
    // Never back into the test framework's copy in this process.
    int code = kEscapedException;
    try {
      code = body();
    } catch (...) {
    }
    // Skips exit handlers and stdio flushing, so buffered output inherited from the parent is not
    // written twice.
    _exit(code);
  }
  // While the parent holds a write end, the read loop below would never see end of file.
  close(pipe_ends[1]);
  said->clear();
  char buffer[256];
  // Drained before waitpid, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0;)
    said->append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child";
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM ? "still running after " + std::to_string(seconds) + " s"
                                       : "ended by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) == kEscapedException) return "an exception reached the host";
  if (WEXITSTATUS(status)) return "step " + std::to_string(WEXITSTATUS(status)) + " failed";
  return "";
}


}  // namespace testhost
