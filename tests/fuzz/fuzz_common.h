// Shared by the libFuzzer targets: start-up of the engine for fuzzing, a
// scratch directory of its own for every input (with a check that nothing
// was written outside it), and the filter for command lines that would end
// the process, run a shell, take seconds or name files outside the scratch
// directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The console set up for fuzzing (fuzz_setup.h), its working directory the
// base of the scratch directories.
void InitializeFuzzEngine();
// A fresh scratch directory for one input, made the working directory; the
// paths, the game file and the open input files are reset.
void EnterScratch();
// Leaves it and removes it. Traps when anything was written beside it in the
// base or in the root directory.
void LeaveScratch();
// Writes text into a file of the scratch directory.
void WriteScratchFile(const char* name, const std::string& text);
// The input bytes as text, zero bytes as blanks; and as lines.
std::string InputText(const uint8_t* data, size_t size);
std::vector<std::string> InputLines(const uint8_t* data, size_t size);
// The keyword of the command a line selects, nullptr for none.
const char* CommandKeyword(const char* line);
// Traps unless the game position is one the engine can work on: kings in
// place, bitboards and keys agreeing with the board, moves that make and
// unmake back to it.
void CheckGamePosition();
// 1 when a command line (at most kInputLineSize - 1 characters) may run
// under the fuzzer.
int AllowedCommandLine(const char* line);
