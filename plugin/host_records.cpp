// The host's records: moves, squares and scores in host form, the report
// messages, and the position and clock of the think record.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/velmo32.h"
#include "plugin/plugin.h"
#include "tablebase/tablebase.h"

// Translates between the host's byte records and the engine's own state. For a search,
// LoadHostPosition sets up the think record's board and replays its game moves, then
// SetHostTimeControl turns the clock fields into limits. While the search runs, the report
// functions fill the host's records in place and pass them to SendHostMessage. The record pointers
// stay null until Eng1 stores the host's buffers, and a report whose record is null is dropped.
uint8_t* line_record = nullptr;
uint8_t* root_move_record = nullptr;
uint8_t* depth_record = nullptr;
uint8_t* nodes_record = nullptr;
uint8_t* memory_record = nullptr;
uint32_t search_start_ticks = 0;
int game_ply_count = 0;
// In hundredths of a second, like the time limits; SetHostTimeControl has already taken its
// reserve off.
int host_clock = 0;

namespace {

// Host piece codes 0..7 into engine codes (White); 0 and 7 are empty.
constexpr int kHostToEnginePiece[8] = {0, king, queen, knight, bishop, rook, pawn, 0};

int EngineToHostPromotion(int piece) {
  switch (piece) {
    case queen: return 2;
    case knight: return 3;
    case bishop: return 4;
    case rook: return 5;
    default: return 0;
  }
}

// Every report is silent once the host stopped the search.
inline bool Silenced() { return host_stop.load(std::memory_order_relaxed) != 0; }

std::mutex func3_lock;

}  // namespace

// Writes four bytes: from, to, a zero and the promotion code. GameMove reads the same layout back,
// passing over the third byte.
void ToHostMove(Move move, uint8_t* out) {
  out[0] = static_cast<uint8_t>(EngineToHostSquare(From(move)));
  out[1] = static_cast<uint8_t>(EngineToHostSquare(To(move)));
  out[2] = 0;
  out[3] = static_cast<uint8_t>(EngineToHostPromotion(Promote(move)));
}

// Kind 1 is an ordinary score, with the engine's draw score shown as 0. Kind 2 is a mate counted
// in full moves, negative when the side is being mated: 32764 gives (32768 - 32764) >> 1 = 2,
// -32765 gives -1, and -32767, mated at the root, gives 0. Window bounds such as 32769 fall
// through to kind 2 with value 0.
void ToHostScore(int score, int* value, int* kind) {
  const int magnitude = std::abs(score);
  if (magnitude < 32000) {
    *kind = 1;
    *value = score == drawscore ? 0 : score;
  } else if (magnitude <= 32768) {
    *kind = 2;
    *value = score > 0 ? (32768 - score) >> 1 : -((score + 32768) >> 1);
  } else {
    *kind = 2;
    *value = 0;
  }
}

// The host hears from one thread at a time: helper threads of the parallel
// search report new root lines too, so every Func3 call takes this lock.
void SendHostMessage(int message, uint8_t* record) {
  if (!record) return;
  // Held while the host's callback runs, and not recursive: a callback must not lead to another
  // report on the same thread.
  std::lock_guard<std::mutex> hold(func3_lock);
  Func3(message, static_cast<int>(host::Get32(record, host::kHeaderWord10)),
        static_cast<int>(host::Get32(record, host::kHeaderWord08)), record);
}

uint32_t SecondsSinceStart() {
  // Adding 500 rounds to the nearest second: 1499 ticks give 1, 1500 give 2.
  return (ReadTickCount() - search_start_ticks + 500u) / 1000u;
}

// The depth is read back from the host's record, which StartHostSearch sets to 0. Node and root
// move messages therefore wait until iteration 6, and are never sent if the host gave no depth
// record.
static int ReportedDepth() {
  return depth_record ? static_cast<int16_t>(host::Get16(depth_record, host::kDepthDepth)) : 0;
}

void ReportNodes(uint64_t nodes) {
  if (Silenced() || !nodes_record) return;
  // The record holds 32 bits, so the count shown wraps after 4294967295 nodes. The record is
  // filled even at shallow depths, when no message goes out.
  host::Put32(nodes_record, host::kNodesNodes, static_cast<uint32_t>(nodes));
  host::Put32(nodes_record, host::kNodesZero, 0);
  host::Put32(nodes_record, host::kNodesTablebase,
              static_cast<uint32_t>(__atomic_load_n(&tablebase_value_lookups, __ATOMIC_RELAXED)));
  if (ReportedDepth() > 5) SendHostMessage(host::kNodes, nodes_record);
}

void ReportDepth(int depth) {
  if (Silenced() || !depth_record) return;
  host::Put16(depth_record, host::kDepthDepth, depth);
  // The deepest ply is the first whose fifty-move byte still holds the mark
  // that LoadHostPosition left there.
  int deepest = 0;
  // If plies 1 to 12 have been written and 13 still holds 0xff, the deepest is 12. When no mark is
  // left, 0 is reported.
  for (int p = 1; p <= kMaxPly + 2; p++) {
    if (root_tree->ply_state[p].rule_50_moves == 0xff) {
      deepest = p - 1;
      break;
    }
  }
  host::Put16(depth_record, host::kDepthDeepest, deepest);
  SendHostMessage(host::kDepth, depth_record);
}

void ReportRootMove(Move move, int number, int count) {
  if (Silenced() || !root_move_record) return;
  host::Put16(root_move_record, host::kRootMoveNumber, number);
  host::Put16(root_move_record, host::kRootMoveCount, count);
  ToHostMove(move, root_move_record + host::kRootMoveMove);
  if (ReportedDepth() > 5) SendHostMessage(host::kRootMove, root_move_record);
}

void ReportLine(const Move* moves, int count, int score) {
  if (Silenced() || !line_record) return;
  uint32_t flags = 0;
  host::Put16(line_record, host::kLineVariationCount, 0);
  host::Put16(line_record, host::kLineZero2366, 0);
  host::Put16(line_record, host::kLineZero58, 0);
  flags |= 0x1;
  // A null move list, as ReportEmptyRoot passes for a mated or stalemated root, gives a line of no
  // moves; a longer line is cut to the room in the record.
  const int n = moves ? (count < host::kLineMaxMoves ? count : host::kLineMaxMoves) : 0;
  host::Put16(line_record, host::kLineMoveCount, n);
  for (int i = 0; i < n; i++) ToHostMove(moves[i], line_record + host::kLineMoves + 4 * i);
  flags |= 0x10;
  int value, kind;
  ToHostScore(score, &value, &kind);
  host::Put16(line_record, host::kLineScoreValue, value);
  host::Put16(line_record, host::kLineScoreKind, kind);
  flags |= 0x10000;
  host::Put32(line_record, host::kLineSeconds, SecondsSinceStart());
  host::Put32(line_record, host::kLineFlags, flags);
  SendHostMessage(host::kLine, line_record);
}

// Unlike the other reports this one does not look at host_stop, and it sends the line record with
// whatever it already holds.
void ReportSearchStart() { SendHostMessage(host::kSearchStart, line_record); }

// ---------------------------------------------------------------------------
// The position.

static void FinishSetup(int opening_phase) {
  // Last step of both ways to set up a board. Board, castling rights, en passant square and wtm
  // must be set before it, because the new repetition history starts with the hash key filed under
  // the side to move.
  SearchTree* tree = root_tree;
  tree->ply_state[0].rule_50_moves = 0;
  RebuildBitboards(&tree->ply_state[0]);
  game_ply_count = 0;
  move_number = 1;
  tree->rep_fill_w = tree->rep_list_w;
  tree->rep_fill_b = tree->rep_list_b;
  if (wtm)
    *tree->rep_fill_w++ = tree->pos.hash_key;
  else
    *tree->rep_fill_b++ = tree->pos.hash_key;
  opening = opening_phase;
  middle_game = !opening_phase;
  end_game = 0;
  lazy_eval_margin = 60;
}

void SetupInitialPosition() {
  initial_position_text[0] = 0;
  SetStandardStartPosition(&root_tree->ply_state[0]);
  wtm = 1;
  PlyState* ps = &root_tree->ply_state[0];
  // Bit 1 is the king's side and bit 2 the queen's side, so 3 grants both.
  ps->w_castle = ps->b_castle = 3;
  ps->enpassant = 0;
  FinishSetup(1);
}

// The board of the think record; 0 (nothing changed) when it is not a board
// the engine can play on.
static int SetupHostBoard(const uint8_t* think) {
  int8_t board[64];
  for (int h = 0; h < 64; h++) {
    // The low three bits name the piece and bit 8 makes it Black: 9 becomes -king, while 8 and 15
    // stay empty because -0 is 0.
    const int code = think[host::kThinkBoard + h] & 15;
    const int piece = kHostToEnginePiece[code & 7];
    board[HostToEngineSquare(h)] = static_cast<int8_t>((code & 8) ? -piece : piece);
  }
  if (FindBoardFault(board)) return 0;
  const int side = think[host::kThinkSide] == 0;
  // The side not to move may not stand in check: its king could be taken.
  Position* pos = &root_tree->pos;
  // The attack test reads root_tree, so the new board has to be installed before it can be judged.
  // The saved copies put the old position back if it is refused.
  const Position saved = *pos;
  const PlyState saved_state = root_tree->ply_state[0];
  std::memset(pos, 0, sizeof(Position));
  std::memcpy(pos->board, board, sizeof(board));
  PlyState* ps = &root_tree->ply_state[0];
  *ps = PlyState{};
  RebuildBitboards(ps);
  if (IsSquareAttacked(root_tree, KingSquare(root_tree, !side), side)) {
    *pos = saved;
    root_tree->ply_state[0] = saved_state;
    RebuildBitboards(&root_tree->ply_state[0]);
    return 0;
  }
  wtm = side;

  const int rights = think[host::kThinkCastling];
  const bool w_home = board[E1] == king, b_home = board[E8] == -king;
  // A right counts only with king and rook on their home squares. With rights 15 but no white rook
  // on H1, White keeps just the queen's side (2) and Black keeps both (3).
  if ((rights & 1) && w_home && board[A1] == rook) ps->w_castle |= 2;
  if ((rights & 2) && w_home && board[H1] == rook) ps->w_castle |= 1;
  if ((rights & 4) && b_home && board[A8] == -rook) ps->b_castle |= 2;
  if ((rights & 8) && b_home && board[H8] == -rook) ps->b_castle |= 1;

  // Files outside 1..8 name no square.
  const int file = think[host::kThinkEnPassantFile];
  if (file >= 1 && file <= 8) {
    const int f = file - 1;
    // The square is set only if an enemy pawn stands where a double step would have left it. File
    // 5 with White to move needs a black pawn on e5 and gives e6.
    if (side && board[Square(f, 4)] == -pawn) ps->enpassant = static_cast<uint8_t>(Square(f, 5));
    if (!side && board[Square(f, 3)] == pawn) ps->enpassant = static_cast<uint8_t>(Square(f, 2));
  }
  FinishSetup(0);
  return 1;
}

void ResetGameSearchState(int mode) {
  // Mode 2 is a ponder search and keeps the last line. Otherwise the cleared path_depth makes
  // HostIterate open with the full window instead of 40 either side of last_value.
  if (mode != 2) {
    last_pv.pathl = 0;
    last_pv.path_depth = 0;
  }
  lazy_eval_margin = 60;
  root_tree->nodes_searched = 0;
  drawscore = 0;
}

// The engine move of a host game move, or 0 when it is no legal move here.
static Move GameMove(const uint8_t* m) {
  const int host_from = m[0], host_to = m[1];
  if (host_from > 63 || host_to > 63) return 0;
  const int from = HostToEngineSquare(host_from), to = HostToEngineSquare(host_to);
  const int8_t* board = root_tree->pos.board;
  const int sign = wtm ? 1 : -1;
  // Multiplying by sign makes the mover's pieces positive for either colour, so an empty square or
  // an enemy piece on from is refused here, and an own piece on to just below.
  const int piece = board[from] * sign;
  if (piece <= 0) return 0;
  int captured = -board[to] * sign;
  if (captured < 0) return 0;
  // A pawn that changes file onto an empty square can only be capturing en passant, so the move
  // word must name the captured pawn. IsLegalMove still decides whether it is allowed.
  if (piece == pawn && !captured && File(from) != File(to)) captured = pawn;
  const int promote = kHostToEnginePiece[m[3] & 7];
  const Move move = MakeMoveWord(from, to, piece, captured, promote == king ? 0 : promote);
  return IsLegalMove(root_tree, 0, wtm, move) ? move : 0;
}

// Returns 0 for a bad board or game move, and Eng9 then starts no search. After a bad move, the
// moves before it remain played on root_tree.
int LoadHostPosition(const uint8_t* think) {
  SearchTree* tree = root_tree;
  if (!think[host::kThinkStartPosition]) {
    if (!SetupHostBoard(think)) return 0;
  } else {
    SetupInitialPosition();
  }
  // These marks let ReportDepth see which plies the search has reached. They go in after the
  // setup, and ply 0 is put back to 0 at once because the game moves count on from it.
  for (int p = 0; p < kMaxPly + 3; p++) tree->ply_state[p].rule_50_moves = 0xff;
  tree->ply_state[0].rule_50_moves = 0;
  ResetGameSearchState(static_cast<int16_t>(host::Get16(think, host::kThinkPonder)));
  int count = static_cast<int16_t>(host::Get16(think, host::kThinkGameMoveCount));
  if (count < 0) count = 0;
  if (count > host::kMaxGameMoves) count = host::kMaxGameMoves;
  last_root_move = 0;
  for (int i = 0; i < count; i++) {
    // A game with a move that is not legal is no game: searching the
    // position before it would answer for the wrong side.
    const Move move = GameMove(think + host::kThinkGameMoves + 4 * i);
    if (!move) return 0;
    MakeMoveRoot(tree, move, wtm);
    last_root_move = move;
    // The side flips only after MakeMoveRoot, which needs the mover. The move number then rises
    // when White is to move again, that is after Black's move.
    wtm = !wtm;
    DetectGamePhase();
    if (wtm) move_number++;
    game_ply_count++;
  }
  // The search starts at ply 1, so it gets the state reached by the game moves; this also replaces
  // the mark there.
  tree->ply_state[1] = tree->ply_state[0];
  DetectGamePhase();
  return 1;
}

void SetHostTimeControl(const uint8_t* think) {
  // Wide arithmetic: a host clock of years must not wrap.
  int64_t wide = static_cast<int64_t>(static_cast<int32_t>(host::Get32(think, host::kThinkTimeLeft))) * 100 - 100;
  // One second is held back, but at least half a second remains: 300 seconds give 29900, and 0 or
  // 1 second gives 50.
  if (wide < 50) wide = 50;
  if (wide > 0x3fffffff) wide = 0x3fffffff;
  const int t = static_cast<int>(wide);
  host_clock = t;
  time_remaining = t;
  time_limit = t;
  const int moves_to_go = static_cast<int16_t>(host::Get16(think, host::kThinkMovesToGo));
  int64_t wide_inc = static_cast<int64_t>(static_cast<int32_t>(host::Get32(think, host::kThinkIncrement))) * 100;
  if (wide_inc < 0) wide_inc = 0;
  if (wide_inc > 0x3fffffff) wide_inc = 0x3fffffff;
  const int inc = static_cast<int>(wide_inc);
  if (moves_to_go == 0x7fff) {
    if (inc) {
      // With 300 seconds and an increment of 2, this is 29900 / 30 + 200 = 1196. The tests below
      // must keep their order, as the smaller clock overrides the larger: 10 seconds left give t =
      // 900 and a limit of 100.
      time_limit = t / 30 + inc;
      if (t < 3000) time_limit = inc;
      if (t < 1500) time_limit = inc / 2;
      absolute_time_limit = t / 2;
    } else {
      time_limit = t / 35;
      // The hard limit is six times the target but at most half the clock: t = 29900 gives 854 and
      // 5124.
      absolute_time_limit = 6 * time_limit < t / 2 ? 6 * time_limit : t / 2;
    }
  } else {
    time_limit = moves_to_go > 0 ? t / moves_to_go : t;
    absolute_time_limit = 6 * time_limit < t / 2 ? 6 * time_limit : t / 2;
  }
  const int mode = static_cast<int16_t>(host::Get16(think, host::kThinkMode));
  if (mode == 2 || mode == 3) {
    // A depth the iterations can reach; 0 would never end the search.
    int depth = static_cast<int16_t>(host::Get16(think, host::kThinkDepth));
    if (depth < 1) depth = 1;
    if (depth > 60) depth = 60;
    search_depth_limit = depth;
    // Comes after the clock arithmetic to override it: the value lies above the largest clock
    // allowed, so the depth ends the search.
    time_limit = absolute_time_limit = 0x40000000;
  } else {
    // 0 means no depth limit to HostIterate.
    search_depth_limit = 0;
  }
}
