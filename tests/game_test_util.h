// Helpers for the tests of the game commands: a game from the start
// position with a game file of its own, commands run with their output
// captured, and moves played the way the main loop plays them.
#pragma once

#include <string>
#include <vector>

#include "frontend/frontend.h"

struct CommandRun {
  int result;
  std::string out;
};

// The start position, White to move at move 1, a new empty game file, the
// default tags and no stored initial position; the search flags clear.
void StartTestGame();
// Runs one command line with standard output captured.
CommandRun RunCommand(const std::string& line);
// Plays moves (SAN) for the side to move, recording each in the game file.
void PlayMoves(const std::vector<std::string>& moves);
// Checks the game position's consistency and runs a depth-2 search on it
// (output captured); returns the move found, 0 for none.
Move SearchBriefly();
// The whole game file.
std::string GameFileText();
// The game file as its slot words, in order.
std::vector<std::string> GameFileWords();
