// Runs the built console program in a child process with its standard input
// and output on pipes, the way a script or an interface drives it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
  std::string out;
  int exit_code = -1;  // -1 when it did not exit normally
};

// Runs wtuvrakx in a directory with the given standard input, arguments and
// extra environment (the caller's TUVRAK_* variables are not passed on).
ProgramRun RunProgram(const std::filesystem::path& dir, const std::string& input,
                      const std::vector<std::string>& arguments = {},
                      const std::vector<std::string>& environment = {});
