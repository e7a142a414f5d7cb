// The EPD glue: the "epd..." commands of the console program. They move
// positions, moves and games between the engine and the EPD toolkit, run the
// engine over EPD files, and serve a referee program over a pair of files.
// The command interpreter offers each line to EGCheckCommand and hands the
// commands it accepts to EGDispatchCommand; a glue command never runs while
// the engine searches.
#pragma once

#include <string>

#include "core/core.h"

struct EPDGame;
struct EPDMove;

// 1 when the line's first word is one of the glue's commands (exactly).
int EGCheckCommand(const char* line);
// Runs the command; 1 on success (failures print their reason).
int EGDispatchCommand(const char* line);
void EGInitialize();
void EGTerminate();

// The game record holding the glue's tag values (the Seven Tag Roster).
extern EPDGame* eg_default_game;

// Engine and kit transfer.
void EGPositionToKit(SearchTree* tree, int ply, int wtm);
// Installs the kit's position as the start of a new game of the engine, as a
// set-up position; 0 (with a message, nothing changed) when the engine
// cannot play it.
int EGPositionFromKit();
Move EGKitMoveToEngine(const EPDMove& move);
// The kit's move for an engine move of the kit's current position; 0 when
// it is not one of its legal moves.
int EGEngineMoveToKit(Move move, EPDMove* out);
// PGN text of the current game; "" when there is none.
std::string EGGamePGN();
// A search of the position that engine and kit both hold.
int EGSearch(int wtm, int search_type);

// The referee link ("epdcomm").
int EGCommandComm();
