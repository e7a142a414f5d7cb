// Running the built console program in a child process through pipes, and
// the small file helpers of the program tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
  std::string out;
  int exit_code = -1;  // -1 when it did not exit normally
};

// Runs wtuvrakx in a directory with the given standard input, arguments and
// extra environment (the caller's TUVRAK_* variables are not passed on);
// standard error goes with standard output.
ProgramRun RunProgram(const std::filesystem::path& dir, const std::string& input,
                      const std::vector<std::string>& arguments = {},
                      const std::vector<std::string>& environment = {});

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
