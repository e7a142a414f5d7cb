/*
 * Drives the engine's global game state directly, in the test's own process. StartTestGame resets
 * that state and must come first; the other helpers then act on the same root_tree, wtm,
 * move_number and history_file, so their effects accumulate.
 */
#include "tests/game_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

void StartTestGame() {
  if (history_file) fclose(history_file);
  // An unnamed temporary file, which the system deletes once it is closed.
  history_file = tmpfile();
  // No numbered files: nothing is written beside the game file.
  log_id = 0;
  initial_position_text[0] = 0;
  thinking = pondering = 0;
  xboard_mode = ics_mode = 0;
  force_mode = 0;
  game_over = 0;
  SetStartPosition(&root_tree->ply_state[0]);
  wtm = 1;
  move_number = 1;
  pgn_tags = PGNTags{"?", "?", "????.??.??", "?", "unknown", "", "Tuvrak 17.14", "", "*"};
}

CommandRun RunCommand(const std::string& line) {
  std::strncpy(input_line, line.c_str(), sizeof(input_line) - 1);
  input_line[sizeof(input_line) - 1] = 0;
  testing::internal::CaptureStdout();
  const int result = ExecuteCommand(root_tree);
  return {result, testing::internal::GetCapturedStdout()};
}

void PlayMoves(const std::vector<std::string>& moves) {
  for (const std::string& text : moves) {
    const Move move = ParseMoveText(0, root_tree, text.c_str(), wtm, 1, 0);
    ASSERT_NE(move, 0u) << text;
    // Slots count half-moves from 0: move 1 gives 0 for White and 1 for Black, move 2 gives 2 for
    // White. The SAN is formatted before the move is made, since it depends on the position before
    // it.
    WriteGameSlot(2 * move_number - wtm - 1, FormatMoveSAN(move, root_tree, 0, wtm));
    MakeMoveRoot(root_tree, move, wtm);
    wtm = !wtm;
    if (wtm) move_number++;
  }
}

std::string GameFileText() {
  std::string text;
  if (!history_file) return text;
  fflush(history_file);
  fseek(history_file, 0, SEEK_SET);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), history_file)) > 0) text.append(buffer, n);
  return text;
}

std::vector<std::string> GameFileWords() {
  std::vector<std::string> words;
  const std::string text = GameFileText();
  // A slot is nine right-aligned characters and a newline; an incomplete last slot is ignored.
  for (size_t at = 0; at + 10 <= text.size(); at += 10) {
    std::string slot = text.substr(at, 9);
    words.push_back(slot.substr(slot.find_first_not_of(' ')));
  }
  return words;
}

Move SearchBriefly() {
  ValidatePosition(root_tree, 0, 0, "test");
  const int saved_depth = search_depth_limit;
  search_depth_limit = 2;
  root_tree->ply_state[1] = root_tree->ply_state[0];
  testing::internal::CaptureStdout();
  thinking = 1;
  Iterate(wtm, 1, 0);
  thinking = 0;
  testing::internal::GetCapturedStdout();
  search_depth_limit = saved_depth;
  // Checked again because the search makes and unmakes moves on this same tree.
  ValidatePosition(root_tree, 0, 0, "test");
  return root_tree->best_line[0].pathl ? root_tree->best_line[0].path_moves[1] : 0;
}
