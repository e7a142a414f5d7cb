// Helpers for the tablebase file tests: a scratch directory, table files
// of a given size written (sparsely) with chosen bytes, and positions set up
// for the probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A plain table file of `size` bytes: byte(i) for every i when given,
// else a sparse file of zeros with the listed bytes set.
void WritePlainTable(const std::string& path, uint64_t size,
                     const std::function<uint8_t(uint64_t)>& byte);
void WriteSparseTable(const std::string& path, uint64_t size,
                      const std::vector<std::pair<uint64_t, uint8_t>>& bytes);

// A byte pattern that differs between neighbouring blocks.
uint8_t PatternByte(uint64_t index);

// Registers the directories and sets up a cache of `bytes` (kept alive by
// the helper until the next call).
int RegisterWithCache(const std::string& directories, uint64_t bytes);
