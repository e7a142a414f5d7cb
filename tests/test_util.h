// Shared helpers for the tests: engine start-up, an independent FEN loader
// (so that the board code is not tested with itself), and the perft data.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"

void InitializeTestEngine();
// Sets root_tree to a FEN position without going through the engine's own
// reader. Returns the side to move (1 White).
int LoadFen(const std::string& fen);

struct PerftCase {
  std::string name;
  std::string fen;
  std::vector<uint64_t> counts;  // counts[d-1] for depth d, 0 where not given
};
std::vector<PerftCase> ReadPerftSuite(const std::string& path);
// The board field of a FEN from FEN letters by square (0 for empty), then
// the side to move and no castling or en passant.
std::string FenFromLetters(const char letters[64], int white_to_move);
std::string TestDataPath(const std::string& file);

// All legal moves of the side to move at ply, by make/test/unmake.
std::vector<Move> LegalMoves(SearchTree* tree, int ply, int side);
// Position bytes equal (every field).
bool SamePosition(const Position& a, const Position& b);

// Arguments and environment for running a program in a child process: our
// environment without its TUVRAK_* variables, plus the extra ones given.
struct ChildCommand {
  std::vector<std::string> argv_text, env_text;
  std::vector<char*> argv, envp;  // null-terminated, pointing into the texts
};
ChildCommand MakeChildCommand(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment);

// The whole file as bytes ("" when it cannot be read).
std::string ReadFileText(const std::filesystem::path& path);
// Writes the text as the whole file.
void WriteFileText(const std::filesystem::path& path, const std::string& text);
// A new empty directory under /tmp whose name begins with the prefix.
std::filesystem::path MakeScratchDirectory(const std::string& prefix);
