// The referee link: "epdcomm" makes the program the slave of a referee that
// sends EPD records over a pair of files. Each link run keeps its own game
// file and game record, and the console's are put back when it ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "epdglue/epdglue.h"
#include "epdglue/glue_internal.h"
#include "console/console.h"
#include "platform/epdkit/epdkit.h"

namespace {

// A game slot holds "%9s\n".
constexpr size_t kSlotText = 9;

// Whether the link run moved the engine away from the console's game.
bool engine_moved = false;

std::string LinkFileName(const char* format) {
  char name[32];
  snprintf(name, sizeof(name), format, static_cast<short>(getpid() & 0xFFFF));
  return name;
}

std::string GameFileName() { return LinkFileName("h%05hd.pml"); }

// Closes and removes the link's game file and releases its game record.
void EndLinkGame() {
  if (history_file) fclose(history_file);
  history_file = nullptr;
  remove(GameFileName().c_str());
  if (eg_default_game) EPDReleaseGame(eg_default_game);
  eg_default_game = nullptr;
}

// A new game at the standard start: engine, kit, game file and game record.
void StartLinkGame() {
  EPDClearExecuted();
  EPDSetCurrentInitial();
  EPDGenerateMoves();
  ponder_on = 0;
  // The kit starts from the standard position, so must the engine.
  ResetGameToStart();
  engine_moved = true;
  EndLinkGame();
  history_file = fopen(GameFileName().c_str(), "w+");
  if (!history_file) printf("EPDCommHandler: can't create %s\n", GameFileName().c_str());
  eg_default_game = EPDCreateGame();
}

// Plays a move in engine, game file, game record and kit (all in step).
void PlayMove(Move move, const EPDMove& kit_move, const std::string& text) {
  WriteGameSlot(2 * move_number - wtm - 1, text.c_str());
  MakeMoveRoot(root_tree, move, wtm);
  engine_moved = true;
  wtm = !wtm;
  if (wtm) move_number++;
  EPDAppendGameMove(eg_default_game, kit_move);
  EPDExecuteUpdate(kit_move);
  EPDClearExecuted();
}

// The referee's move ("sm"); 0 (with a message, nothing changed) when it is
// missing or not a legal move for both engine and kit.
int PlaySuppliedMove(EPDRecord* request) {
  const char* text = EPDFirstOperand(request, "sm");
  if (!text) {
    printf("EPDCommHandler: no supplied move\n");
    return 0;
  }
  if (!eg_default_game) StartLinkGame();
  EPDGenerateMoves();
  const EPDMove* kit_move = EPDDecodeSAN(text);
  const Move move = std::strlen(text) <= kSlotText ? ParseMoveText(0, root_tree, text, wtm, 1, 0) : 0;
  if (!kit_move || !move || EGKitMoveToEngine(*kit_move) != move) {
    printf("EPDCommHandler: supplied move %s is not legal here\n", text);
    return 0;
  }
  const EPDMove m = *kit_move;
  PlayMove(move, m, EPDEncodeSAN(m));
  return 1;
}

EPDRecord* Reply() {
  EPDRecord* reply = EPDRecordFromCurrent();
  EPDAppendOperation(reply, "refreq", {{epd_referee_requests[kReqReply], false}});
  return reply;
}

EPDRecord* Respond() {
  if (!eg_default_game) StartLinkGame();
  const int count = EPDGenerateMoves();
  if (count == 0) return Reply();
  root_tree->ply_state[1] = root_tree->ply_state[0];
  ponder_move = 0;
  last_pv.path_depth = 0;
  last_pv.pathl = 0;
  thinking = 1;
  EGSearch(wtm, 1);
  thinking = 0;
  EPDMove m = EPDMoves()[0];  // when the search left no move
  if (last_pv.pathl >= 1) {
    const Move engine = last_pv.path_moves[1];
    EPDMove translated;
    const EPDMove* decoded = EPDDecodeSAN(FormatMoveSAN(engine, root_tree, 0, wtm));
    if (decoded) m = *decoded;
    else if (EGEngineMoveToKit(engine, &translated)) m = translated;
  }
  const std::string san = EPDEncodeSAN(m);
  PlayMove(EGKitMoveToEngine(m), m, san);
  EPDRecord* reply = Reply();
  EPDAppendOperation(reply, "sm", {{san, false}});
  return reply;
}

void Conclude(int* flag) {
  if (eg_default_game) {
    const std::string text = EPDGamePGN(eg_default_game);
    const std::string name = LinkFileName("c%05hd.pgn");
    FILE* out = text.empty() ? nullptr : fopen(name.c_str(), "a");
    int written = 0;
    if (out) {
      fprintf(out, "%s", text.c_str());
      written = !ferror(out);
      written = fclose(out) == 0 && written;
    }
    if (!written) {
      if (!text.empty()) printf("EPDCommHandler: can't write %s, the game is not saved\n", name.c_str());
      *flag = 0;
    }
  }
  EndLinkGame();
}

void Inform(EPDRecord* request) {
  if (!eg_default_game) eg_default_game = EPDCreateGame();
  // The PGN's termination marker follows the Result tag: only the four
  // results are taken, as "epdstpv" takes them.
  const std::string result_before = eg_default_game->tags[kTagResult];
  EPDGameFromReferee(eg_default_game, request);
  std::string& result = eg_default_game->tags[kTagResult];
  int code = -1;
  for (int i = 0; i < 4; i++)
    if (result == epd_result_texts[i]) code = i;
  if (code < 0) {
    printf("EPDCommHandler: result %s is not one of 1-0, 0-1, 1/2-1/2 and *, not taken\n", result.c_str());
    result = result_before;
    return;
  }
  eg_default_game->result = code;
}

EPDRecord* HandleRequest(EPDRecord* request, int* flag) {
  EPDRecord* reply = nullptr;
  switch (EPDRefereeCommandOf(request)) {
    case kRefConclude: Conclude(flag); break;
    case kRefDisconnect: EndLinkGame(); break;
    case kRefExecute:
      if (!PlaySuppliedMove(request)) *flag = 0;
      break;
    case kRefFault:
      printf("EPDCommHandler: refcom fault\n");
      *flag = 0;
      break;
    case kRefInform: Inform(request); break;
    case kRefRespond:
      if (EPDFindOperation(request, "sm") && !PlaySuppliedMove(request)) {
        *flag = 0;
        break;
      }
      reply = Respond();
      break;
    case kRefReset: StartLinkGame(); break;
    default: *flag = 0; break;
  }
  fflush(stdout);
  if (!*flag && reply) {
    EPDReleaseRecord(reply);
    reply = nullptr;
  }
  return reply;
}

}  // namespace

int EGCommandComm() {
  if (!EGCheckParameters(1)) return 0;
  EPDGame* const console_game = eg_default_game;
  FILE* const console_file = history_file;
  char console_start[sizeof(initial_position_text)];
  std::memcpy(console_start, initial_position_text, sizeof(console_start));
  eg_default_game = nullptr;
  history_file = nullptr;
  engine_moved = false;
  printf("Duplex slave mode begin\n");
  fflush(stdout);
  const int result = EPDComm(EPDToken(1), HandleRequest);
  printf("Duplex slave mode end\n");
  // A link that ended without "disconnect" leaves no file behind either.
  EndLinkGame();
  thinking = 0;
  eg_default_game = console_game;
  history_file = console_file;
  std::memcpy(initial_position_text, console_start, sizeof(console_start));
  // The console's game file holds its own game, not the link's: the position
  // the link left starts a new one.
  if (engine_moved) MakeRootTheGameStart(root_tree);
  return result;
}
