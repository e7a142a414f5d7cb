// A test host of our own for the plug-ins: loads a .eng with dlopen, builds
// the host records byte by byte at their offsets, calls the exports, and
// records every Func3 message with its header words and a copy of its
// record. Used by the GoogleTest suite and the command-line host.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/plugin_exports.h"

namespace testhost {

// Record offsets as the host application defines them.
constexpr int kThinkSize = 0x878;
constexpr int kLineSize = 0x2770;
constexpr int kSmallRecordSize = 0x20;

struct Message {
  int message;
  uint32_t word10;
  uint32_t word08;
  std::vector<uint8_t> record;
};

// A search request; fen empty means the start-position flag.
struct ThinkRequest {
  std::string fen;
  std::vector<std::string> moves;  // coordinate moves, "e7e8q" for promotions
  int mode = 2;                    // 2, 3 fixed depth; 4 infinite; other timed
  int depth = 3;
  int time_left = 600;  // seconds
  int increment = 0;
  int moves_to_go = 0x7fff;
  int variations = 1;
  bool ponder = false;
};

// A decoded line report (message 340).
struct LineReport {
  std::vector<std::string> moves;
  int value = 0;
  int kind = 0;
  uint32_t flags = 0;
  int variation_count = 0;
  std::vector<std::vector<std::string>> variations;
  std::vector<int> variation_values;
  std::vector<int> variation_kinds;
};

uint16_t Get16(const std::vector<uint8_t>& r, int at);
uint32_t Get32(const std::vector<uint8_t>& r, int at);
void Put16(std::vector<uint8_t>& r, int at, int v);
void Put32(std::vector<uint8_t>& r, int at, uint32_t v);
// "e2e4" of a 4-byte host move.
std::string HostMoveText(const uint8_t* m);
LineReport DecodeLine(const std::vector<uint8_t>& record);
// The think record of a request (the board from the FEN, the game moves).
std::vector<uint8_t> BuildThinkRecord(const ThinkRequest& request);

class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // dlopen and look up the exports; "" on success, else the error.
  std::string Load(const std::string& path);
  void Unload();
  bool loaded() const { return handle_ != nullptr; }

  int Initialise(int hash_kb);  // Eng1 with this host's records
  int Think(const ThinkRequest& request) { return ThinkRecord(BuildThinkRecord(request)); }
  int ThinkRecord(const std::vector<uint8_t>& think);  // Eng9

  std::vector<Message> TakeMessages();
  // Messages of this kind since the last TakeMessages.
  int CountMessages(int message);
  // Called by the library's message sink.
  void Record(int message, uint32_t word10, uint32_t word08, const void* record);
  // Called with each message once it is recorded, on the thread that sent
  // it, inside Func3 (as a host may call the plug-in from its callback).
  void SetMessageHook(std::function<void(const Message&)> hook) { hook_ = std::move(hook); }

  uint32_t id() const { return id_; }
  std::vector<uint8_t>& memory_record() { return memory_; }
  std::vector<uint8_t>& line_record() { return line_; }

  int (*eng1)(void*, void*, void*, void*, void*, int, int) = nullptr;
  int (*eng2)() = nullptr;
  void (*eng3)() = nullptr;
  int (*eng4)() = nullptr;
  int (*eng5)() = nullptr;
  const char* (*eng6)() = nullptr;
  const char* (*eng7)() = nullptr;
  int (*eng8)() = nullptr;
  int (*eng9)(const void*) = nullptr;
  int (*eng10)() = nullptr;
  void (*eng11)() = nullptr;
  int (*eng12)() = nullptr;
  EngineOptions* (*eng13)() = nullptr;
  int (*eng14)(const EngineOptions*) = nullptr;
  void (*eng15)() = nullptr;
  const void* (*eng19)(int) = nullptr;

 private:
  void* handle_ = nullptr;
  uint32_t id_;
  std::vector<uint8_t> line_, root_move_, depth_, nodes_, memory_;
  std::mutex lock_;
  std::vector<Message> messages_;
  std::function<void(const Message&)> hook_;
};

// Threads the process runs now (entries of /proc/self/task), leaving out
// those already exiting: a thread that has been joined can stay listed a
// moment longer.
int CountProcessThreads();
// Processors this process may run on.
int CountUsableProcessors();

// Runs body in a child process, which is ended if it still runs after
// seconds: a hang or a crash of the plug-in fails the test instead of
// ending it. "" when body returned 0, else what went wrong; the child's
// standard error goes to *said.
std::string RunInChild(int seconds, const std::function<int()>& body, std::string* said);

}  // namespace testhost
