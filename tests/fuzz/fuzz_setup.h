// The start of the fuzz targets that run console code: standard input at its
// end (help pages that wait for a line find nothing), no output (the
// fuzzer's report goes to standard error), a scratch directory as the
// working directory (TUVRAK_FUZZ_SCRATCH, or a new one; corpus and
// dictionary paths must then be absolute), the console's search host, the
// tables and the tree in the start position.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "frontend/frontend.h"

inline void SetUpFuzzedConsole() {
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  close(null_fd);
  static char scratch[] = "/tmp/tuvrak_fuzz_XXXXXX";
  const char* dir = getenv("TUVRAK_FUZZ_SCRATCH");
  if (!dir) {
    // A directory of our own goes with the process.
    dir = mkdtemp(scratch);
    if (dir) atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    });
  }
  if (!dir || chdir(dir) != 0) abort();
  InstallConsoleSearchHost();
  InitializeCoreTables();
  root_tree = static_cast<SearchTree*>(calloc(1, sizeof(SearchTree)));
  InitializeSearchTree(root_tree);
  SetStartPosition(&root_tree->ply_state[0]);
}
