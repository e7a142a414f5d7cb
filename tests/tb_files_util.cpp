/*
 * Makes scratch directories, fills them with table files, and registers them with a block cache
 * whose memory is owned here. A scratch directory is listed while its object lives, so an exit
 * handler can remove what no destructor reached. Table files are written either whole from a
 * function or as zeros with a few bytes set.
 */
#include "tests/tb_files_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tablebase/catalogue.h"
#include "tablebase/tablebase.h"

namespace {

// The scratch directories this process made and has not removed yet. A death
// test's child ends with exit(), which runs no destructor: it removes its
// own at exit, never one its parent made (a forked child inherits the list).
struct LiveScratchDir {
  std::string path;
  pid_t owner;
};
std::vector<LiveScratchDir>& LiveScratchDirs() {
  // Never deleted: the list is first used after the exit handler is registered, so a plain static
  // would be destroyed before that handler runs.
  static std::vector<LiveScratchDir>* dirs = new std::vector<LiveScratchDir>;
  return *dirs;
}

void RemoveLiveScratchDirs() {
  for (const LiveScratchDir& d : LiveScratchDirs()) {
    std::error_code ignored;
    if (d.owner == getpid()) std::filesystem::remove_all(d.path, ignored);
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char name[] = "/tmp/tuvrak_tb_XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
  path = name;
  // A static initializer runs once, so many directories share one handler.
  static const bool registered = std::atexit(RemoveLiveScratchDirs) == 0;
  (void)registered;
  LiveScratchDirs().push_back({path.string(), getpid()});
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  auto& dirs = LiveScratchDirs();
  for (size_t i = 0; i < dirs.size(); i++)
    if (dirs[i].path == path.string()) {
      dirs.erase(dirs.begin() + static_cast<long>(i));
      break;
    }
}

void WritePlainTable(const std::string& path, uint64_t size,
                     const std::function<uint8_t(uint64_t)>& byte) {
  std::vector<uint8_t> data(size);
  for (uint64_t i = 0; i < size; i++) data[i] = byte(i);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

void WriteSparseTable(const std::string& path, uint64_t size,
                      const std::vector<std::pair<uint64_t, uint8_t>>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Extending the empty file reads back as zeros, so only the listed bytes need writing, even past
  // 2^31.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot size " + path);
  for (const auto& [offset, value] : bytes)
    if (pwrite(fd, &value, 1, static_cast<off_t>(offset)) != 1) throw std::runtime_error("pwrite");
  close(fd);
}

// The second term shifts the pattern per 8192 bytes: index 0 gives 1, index 8192 gives 1 + 57357 %
// 126 = 28.
uint8_t PatternByte(uint64_t index) {
  // Values 1..126 so that every byte reads as a win of its own length.
  return static_cast<uint8_t>(1 + (index * 7 + index / 8192 * 13) % 126);
}

int RegisterWithCache(const std::string& directories, uint64_t bytes) {
  static std::vector<uint8_t> buffer;
  // Comes before the assign below, which may free the storage handed over by the previous call.
  SetupBlockCache(0, nullptr);
  const int pieces = InitializeTablebases(directories.c_str());
  buffer.assign(bytes ? bytes : 1, 0);
  SetupBlockCache(bytes, buffer.data());
  return pieces;
}

CompressedCountReset::CompressedCountReset() : saved(compressed_file_count) { compressed_file_count = 0; }
CompressedCountReset::~CompressedCountReset() { compressed_file_count = saved; }
