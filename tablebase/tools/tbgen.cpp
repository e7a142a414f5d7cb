// tbgen OUTDIR [KIND...]: builds distance-to-mate tables for the kinds of
// three and four men (all of them when none is named) by retrograde analysis
// and writes them as plain .nbw/.nbb files.
//
// Positions are enumerated directly, one square per man, with a move
// generator of its own; only the final write goes through the index
// functions. Captures and promotions are looked up in the smaller kinds,
// solved first. Two different values at one index, or an index past the
// file's size, stop the program: the index functions and this solver then
// disagree about what a position is.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <algorithm>
#include <atomic>

#include "tablebase/index.h"

namespace {

enum ManType { kPawn, kKnight, kBishop, kRook, kQueen, kKing };
constexpr char kLetters[] = "pnbrqk";

// A man: its side (0 the first-named side, which plays up the board as
// White; 1 the other) and type.
struct Man {
  int side;
  int type;
};

int KingDistance(int a, int b) {
  const int f = std::abs((a & 7) - (b & 7)), r = std::abs((a >> 3) - (b >> 3));
  return f > r ? f : r;
}

// Steps as (file, rank) pairs.
constexpr int kKnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int kKingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int kDiagonalSteps[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
constexpr int kStraightSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

int Step(int sq, const int step[2]) {
  const int f = (sq & 7) + step[0], r = (sq >> 3) + step[1];
  return f < 0 || f > 7 || r < 0 || r > 7 ? -1 : r * 8 + f;
}

// A position: squares of the kind's men, board of man numbers (-1 empty).
struct Board {
  int count;
  int square[4];
  int8_t at[64];
};

bool Attacks(const Man& man, int from, int to, const Board& b) {
  switch (man.type) {
    case kPawn: {
      const int dr = man.side == 0 ? 1 : -1;
      return (to >> 3) - (from >> 3) == dr && std::abs((to & 7) - (from & 7)) == 1;
    }
    case kKnight: {
      const int f = std::abs((to & 7) - (from & 7)), r = std::abs((to >> 3) - (from >> 3));
      return (f == 1 && r == 2) || (f == 2 && r == 1);
    }
    case kKing:
      return from != to && KingDistance(from, to) == 1;
    default: {
      const int df = (to & 7) - (from & 7), dr = (to >> 3) - (from >> 3);
      if (from == to) return false;
      const bool straight = df == 0 || dr == 0;
      const bool diagonal = std::abs(df) == std::abs(dr);
      if (!((straight && man.type != kBishop) || (diagonal && man.type != kRook))) return false;
      const int step[2] = {(df > 0) - (df < 0), (dr > 0) - (dr < 0)};
      for (int s = Step(from, step); s != to; s = Step(s, step))
        if (b.at[s] >= 0) return false;
      return true;
    }
  }
}

struct Kind;

// Where a capture or a promotion leads: the child kind, whether its
// first-named side is our second (the board then turns over), and the
// child's slot of each of our men that stays on the board.
struct Conversion {
  Kind* child = nullptr;
  bool swapped = false;
  int slot_of[4] = {-1, -1, -1, -1};
};

// One solved or solving kind.
struct Kind {
  std::string name;
  const TablebaseKind* entry = nullptr;
  int count = 0;
  Man men[4];               // kings first (side 0, side 1), then side 0's men, side 1's
  uint64_t positions = 0;   // 64^count
  bool en_passant = false;  // pawns on both sides
  std::vector<int8_t> value[2];  // file bytes by raw position and side to move
  // Conversions by [captured man + 1][promoting man + 1][promotion: q r b n].
  std::unique_ptr<Conversion> conversion[5][5][4];
};

std::map<std::string, Kind> kinds;

// Each side's letters strongest first, as kind names are written.
std::string SideLetters(std::vector<int> types) {
  std::string s;
  for (int t : {kQueen, kRook, kBishop, kKnight, kPawn})
    for (int x : types)
      if (x == t) s += kLetters[t];
  return s;
}

const TablebaseKind* FindCatalogueKind(const std::string& name) {
  for (int id = 1; id < kTablebaseKindCount; id++)
    if (name == tablebase_kinds[id].name) return &tablebase_kinds[id];
  return nullptr;
}

// Raw position number: man 0's square most significant.
uint64_t RawIndex(const int* square, int count) {
  uint64_t r = 0;
  for (int i = 0; i < count; i++) r = r * 64 + static_cast<uint64_t>(square[i]);
  return r;
}

void DecodeRaw(uint64_t raw, int count, Board* b) {
  b->count = count;
  for (int i = count - 1; i >= 0; i--) {
    b->square[i] = static_cast<int>(raw & 63);
    raw >>= 6;
  }
  std::memset(b->at, -1, sizeof b->at);
  for (int i = 0; i < count; i++) b->at[b->square[i]] = static_cast<int8_t>(i);
}

// Distance to mate from the side to move: win in p plies (p odd), loss in
// p plies (p even), or a draw. Compared by how good it is for that side.
struct Outcome {
  int kind;  // 1 win, 0 draw, -1 loss
  int plies;
};
int Goodness(const Outcome& o) { return o.kind > 0 ? 1000 - o.plies : o.kind < 0 ? -1000 + o.plies : 0; }

int8_t FileByte(const Outcome& o) {
  if (o.kind == 0) return 0;
  if (o.kind > 0) {
    if (o.plies > 253) { std::fprintf(stderr, "tbgen: win too long\n"); std::exit(1); }
    return o.plies == 253 ? -128 : static_cast<int8_t>((253 - o.plies) / 2);
  }
  if (o.plies > 252) { std::fprintf(stderr, "tbgen: loss too long\n"); std::exit(1); }
  return o.plies == 252 ? -127 : static_cast<int8_t>((o.plies - 252) / 2);
}

Outcome FromFileByte(int8_t b) {
  if (b == 0) return {0, 0};
  if (b == -128) return {1, 253};
  if (b == -127) return {-1, 252};
  return b > 0 ? Outcome{1, 253 - 2 * b} : Outcome{-1, 2 * b + 252};
}

Kind& Solve(const std::string& name);

Conversion FindConversion(const Man* men, const bool* alive, int count) {
  Conversion c;
  std::vector<int> types[2];
  for (int i = 0; i < count; i++)
    if (alive[i] && men[i].type != kKing) types[men[i].side].push_back(men[i].type);
  if (types[0].empty() && types[1].empty()) return c;  // bare kings
  const std::string a = SideLetters(types[0]), b = SideLetters(types[1]);
  std::string name = "k" + a + "k" + b;
  if (!FindCatalogueKind(name)) {
    name = "k" + b + "k" + a;
    c.swapped = true;
  }
  c.child = &Solve(name);
  bool used[4] = {false, false, false, false};
  for (int j = 0; j < c.child->count; j++) {
    const int want_side = c.swapped ? 1 - c.child->men[j].side : c.child->men[j].side;
    for (int i = 0; i < count; i++) {
      if (used[i] || !alive[i] || men[i].side != want_side || men[i].type != c.child->men[j].type) continue;
      used[i] = true;
      c.slot_of[i] = j;
      break;
    }
  }
  return c;
}

// The value, for the side to move, of a position just reached by a capture
// of `victim` and/or a promotion of `promoter` (-1: none).
Conversion* EnsureConversion(Kind& k, int victim, int promoter, int promotion) {
  std::unique_ptr<Conversion>& c = k.conversion[victim + 1][promoter + 1][promotion];
  if (!c) {
    Man men[4];
    bool alive[4];
    for (int i = 0; i < k.count; i++) men[i] = k.men[i], alive[i] = i != victim;
    if (promoter >= 0) men[promoter].type = kQueen - promotion;
    c = std::make_unique<Conversion>(FindConversion(men, alive, k.count));
  }
  return c.get();
}

// Solves every kind a capture or a promotion can lead to, so that the
// positions can then be set up in parallel.
void SolveConversions(Kind& k) {
  for (int victim = -1; victim < k.count; victim++) {
    if (victim >= 0 && k.men[victim].type == kKing) continue;
    for (int promoter = -1; promoter < k.count; promoter++) {
      if (promoter >= 0 && (promoter == victim || k.men[promoter].type != kPawn)) continue;
      if (victim < 0 && promoter < 0) continue;
      for (int promotion = 0; promotion < (promoter >= 0 ? 4 : 1); promotion++)
        EnsureConversion(k, victim, promoter, promotion);
    }
  }
}

Outcome LookupConverted(Kind& k, const int* square, int victim, int promoter, int promotion,
                        int side_to_move) {
  const Conversion* c = EnsureConversion(k, victim, promoter, promotion);
  if (!c->child) return {0, 0};
  int child_square[4];
  for (int i = 0; i < k.count; i++)
    if (c->slot_of[i] >= 0) child_square[c->slot_of[i]] = c->swapped ? square[i] ^ 56 : square[i];
  const int child_side = c->swapped ? 1 - side_to_move : side_to_move;
  return FromFileByte(c->child->value[child_side][RawIndex(child_square, c->child->count)]);
}

// Legal for `side` to move: distinct squares (given by the board), pawns
// off the back ranks, the other side's king not attacked.
bool InCheck(const Kind& k, const Board& b, int side) {
  const int king_square = b.square[side];
  for (int i = 0; i < k.count; i++)
    if (k.men[i].side != side && b.square[i] >= 0 && Attacks(k.men[i], b.square[i], king_square, b)) return true;
  return false;
}

bool LegalPosition(const Kind& k, const Board& b, int side) {
  for (int i = 0; i < k.count; i++) {
    if (b.at[b.square[i]] != i) return false;  // two men on one square
    if (k.men[i].type == kPawn && ((b.square[i] >> 3) == 0 || (b.square[i] >> 3) == 7)) return false;
  }
  return !InCheck(k, b, 1 - side);
}

// The square a pawn of the side to move could capture onto en passant, or
// -1: the other side's pawn just stepped two squares (squares behind it
// empty) and one of ours stands beside it.
int EnPassantTarget(const Kind& k, const Board& b, int side) {
  for (int i = 0; i < k.count; i++) {
    if (k.men[i].type != kPawn || k.men[i].side == side) continue;
    const int sq = b.square[i];
    const int landing_rank = k.men[i].side == 0 ? 3 : 4;
    if ((sq >> 3) != landing_rank) continue;
    const int passed = k.men[i].side == 0 ? sq - 8 : sq + 8;
    const int origin = k.men[i].side == 0 ? sq - 16 : sq + 16;
    if (b.at[passed] >= 0 || b.at[origin] >= 0) continue;
    for (int j = 0; j < k.count; j++)
      if (k.men[j].type == kPawn && k.men[j].side == side && (b.square[j] >> 3) == (sq >> 3) &&
          std::abs((b.square[j] & 7) - (sq & 7)) == 1)
        return passed;
  }
  return -1;
}

// The step sets of a piece (not a pawn): add(steps, count, slides).
template <typename Add>
void AddPieceSteps(int type, Add add) {
  switch (type) {
    case kKnight: add(kKnightSteps, 8, false); break;
    case kKing: add(kKingSteps, 8, false); break;
    case kBishop: add(kDiagonalSteps, 4, true); break;
    case kRook: add(kStraightSteps, 4, true); break;
    case kQueen: add(kDiagonalSteps, 4, true), add(kStraightSteps, 4, true); break;
  }
}

// Every legal move of `side`: in-kind children through `inside(raw)`,
// captures and promotions through `converted(outcome)`.
template <typename Inside, typename Converted>
int ForEachMove(Kind& k, Board& b, int side, int en_passant, Inside inside, Converted converted) {
  int legal = 0;
  for (int i = 0; i < k.count; i++) {
    if (k.men[i].side != side) continue;
    const int from = b.square[i];
    const Man& man = k.men[i];
    int targets[32];
    int n = 0;
    auto add_steps = [&](const int (*steps)[2], int count, bool slide) {
      for (int d = 0; d < count; d++)
        for (int s = Step(from, steps[d]); s >= 0; s = Step(s, steps[d])) {
          if (b.at[s] < 0 || k.men[b.at[s]].side != side) targets[n++] = s;
          if (!slide || b.at[s] >= 0) break;
        }
    };
    int promotions = 1;
    switch (man.type) {
      default: AddPieceSteps(man.type, add_steps); break;
      case kPawn: {
        const int dir = side == 0 ? 8 : -8;
        const int one = from + dir;
        if (b.at[one] < 0) {
          targets[n++] = one;
          const int start_rank = side == 0 ? 1 : 6;
          if ((from >> 3) == start_rank && b.at[one + dir] < 0) targets[n++] = one + dir;
        }
        for (int df : {-1, 1}) {
          if ((from & 7) + df < 0 || (from & 7) + df > 7) continue;
          const int s = one + df;
          if ((b.at[s] >= 0 && k.men[b.at[s]].side != side) || s == en_passant) targets[n++] = s;
        }
        if ((one >> 3) == 0 || (one >> 3) == 7) promotions = 4;
        break;
      }
    }
    for (int t = 0; t < n; t++) {
      const int to = targets[t];
      int victim = b.at[to];
      if (man.type == kPawn && to == en_passant) victim = b.at[side == 0 ? to - 8 : to + 8];
      if (victim >= 0 && k.men[victim].type == kKing) continue;  // cannot happen in legal play
      // Make.
      const int victim_square = victim >= 0 ? b.square[victim] : -1;
      if (victim >= 0) {
        b.at[victim_square] = -1;
        b.square[victim] = -1;
      }
      b.at[from] = -1;
      b.at[to] = static_cast<int8_t>(i);
      b.square[i] = to;
      const bool safe = !InCheck(k, b, side);
      if (safe) {
        legal++;
        if (victim < 0 && promotions == 1) {
          inside(RawIndex(b.square, k.count));
        } else {
          for (int p = 0; p < promotions; p++) {
            const Outcome child = LookupConverted(k, b.square, victim, promotions == 4 ? i : -1, p, 1 - side);
            converted(Outcome{-child.kind, child.plies + 1});
          }
        }
      }
      // Unmake.
      b.square[i] = from;
      b.at[to] = -1;
      b.at[from] = static_cast<int8_t>(i);
      if (victim >= 0) {
        b.square[victim] = victim_square;
        b.at[victim_square] = static_cast<int8_t>(victim);
      }
    }
  }
  return legal;
}

// The positions one move of `mover` (no capture, no promotion) leads from
// to `b`: `visit(raw, double_step)`.
template <typename Visit>
void ForEachUnmove(const Kind& k, Board& b, int mover, Visit visit) {
  for (int i = 0; i < k.count; i++) {
    if (k.men[i].side != mover) continue;
    const int to = b.square[i];
    const Man& man = k.men[i];
    int origins[32];
    bool double_step[32] = {false};
    int n = 0;
    auto add_steps = [&](const int (*steps)[2], int count, bool slide) {
      for (int d = 0; d < count; d++)
        for (int s = Step(to, steps[d]); s >= 0 && b.at[s] < 0; s = Step(s, steps[d])) {
          origins[n++] = s;
          if (!slide) break;
        }
    };
    switch (man.type) {
      default: AddPieceSteps(man.type, add_steps); break;
      case kPawn: {
        const int dir = mover == 0 ? -8 : 8;
        const int one = to + dir;
        if ((one >> 3) >= 1 && (one >> 3) <= 6 && b.at[one] < 0) {
          origins[n++] = one;
          const int landing_rank = mover == 0 ? 3 : 4;
          if ((to >> 3) == landing_rank && b.at[one + dir] < 0) {
            double_step[n] = true;
            origins[n++] = one + dir;
          }
        }
        break;
      }
    }
    for (int t = 0; t < n; t++) {
      b.at[to] = -1;
      b.at[origins[t]] = static_cast<int8_t>(i);
      b.square[i] = origins[t];
      // The side that did not move must not be left in check.
      if (!InCheck(k, b, 1 - mover)) visit(RawIndex(b.square, k.count), double_step[t]);
      b.at[origins[t]] = -1;
      b.at[to] = static_cast<int8_t>(i);
      b.square[i] = to;
    }
  }
}

// Node: raw position, side to move, and whether the en-passant capture is
// open (kinds with pawns on both sides only).
struct Solver {
  Kind* k;
  uint64_t n;
  std::vector<uint8_t> state;   // 0 open, 1 won, 2 lost, 3 impossible, 4 drawn for good
  std::vector<uint8_t> plies;
  std::vector<uint8_t> open_moves;
  std::vector<int16_t> converted;  // best Goodness of captures and promotions; -2000 none
  std::vector<uint8_t> spread;     // the node's predecessors were updated
  unsigned thread_count = 1;
  std::vector<std::vector<uint64_t>> level;

  uint64_t Node(uint64_t raw, int side, int ep) const { return (uint64_t(ep) * 2 + side) * n + raw; }

  using Queue = std::vector<std::pair<int, uint64_t>>;

  uint8_t LoadState(uint64_t node) const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(state[node])).load(std::memory_order_relaxed);
  }

  // Claims an open node for a result; false when another update was first.
  bool Claim(uint64_t node, uint8_t result, int p, Queue* queue) {
    uint8_t open = 0;
    if (!std::atomic_ref<uint8_t>(state[node]).compare_exchange_strong(open, result)) return false;
    plies[node] = static_cast<uint8_t>(p);
    queue->push_back({p, node});
    return true;
  }

  bool HasEnPassantNode(uint64_t raw, int side) const {
    return k->en_passant && LoadState(Node(raw, side, 1)) != 3;
  }

  // A child of `pred` got its final value. Within one level every child
  // has the same result (wins at odd plies, losses at even), so updates of
  // one level only ever win nodes or only ever count moves down.
  void Update(uint64_t pred, bool child_lost, int p, Queue* queue) {
    if (LoadState(pred) != 0) return;
    if (child_lost) {
      Claim(pred, 1, p + 1, queue);
      return;
    }
    if (std::atomic_ref<uint8_t>(open_moves[pred]).fetch_sub(1) != 1) return;
    const int best = converted[pred];
    if (best >= 0) return;  // a capture or promotion does at least as well as a draw
    int length = p + 1;
    if (best > -2000 && best + 1000 > length) length = best + 1000;
    Claim(pred, 2, length, queue);
  }

  void UpdateBoth(uint64_t raw, int side, bool child_lost, int p, Queue* queue) {
    Update(Node(raw, side, 0), child_lost, p, queue);
    if (HasEnPassantNode(raw, side)) Update(Node(raw, side, 1), child_lost, p, queue);
  }

  void SpreadNodes(const std::vector<uint64_t>& list, size_t begin, size_t end, int p, Queue* queue) {
    Board b;
    for (size_t j = begin; j < end; j++) {
      const uint64_t node = list[j];
      // A capture that wins may have queued the node at the level where it
      // was also found through a move: spread each node once.
      const uint8_t st = LoadState(node);
      if (plies[node] != p || (st != 1 && st != 2)) continue;
      if (std::atomic_ref<uint8_t>(spread[node]).exchange(1)) continue;
      const bool lost = st == 2;
      const uint64_t raw = node % n;
      const int side = static_cast<int>(node / n) & 1;
      const int ep = static_cast<int>(node / n / 2);
      DecodeRaw(raw, k->count, &b);
      const bool has_ep = HasEnPassantNode(raw, side);
      ForEachUnmove(*k, b, 1 - side, [&](uint64_t pred, bool double_step) {
        // A double step that opens the capture leads to the en-passant node.
        if (ep ? !double_step : double_step && has_ep) return;
        UpdateBoth(pred, 1 - side, lost, p, queue);
      });
    }
  }

  // Runs work(begin, end, queue) over [0, size) in parallel and queues the
  // nodes it finished at their levels.
  template <typename Work>
  void InParallel(uint64_t size, Work work) {
    const unsigned threads = size < 4096 ? 1 : thread_count;
    std::vector<Queue> queues(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; t++)
      workers.emplace_back([&, t] { work(size * t / threads, size * (t + 1) / threads, &queues[t]); });
    for (std::thread& w : workers) w.join();
    for (const Queue& q : queues)
      for (const auto& [p, node] : q) {
        if (level.size() <= static_cast<size_t>(p)) level.resize(p + 1);
        level[p].push_back(node);
      }
  }

  void SetUpNodes(uint64_t begin, uint64_t end, Queue* queue) {
    Board b;
    for (uint64_t node = begin; node < end; node++) {
      const uint64_t raw = node % n;
      const int side = static_cast<int>(node / n) & 1;
      const int ep = static_cast<int>(node / n / 2);
      DecodeRaw(raw, k->count, &b);
      if (!LegalPosition(*k, b, side)) continue;
      int target = -1;
      if (ep && (target = EnPassantTarget(*k, b, side)) < 0) continue;
      int inside = 0, best = -2000;
      const int legal = ForEachMove(*k, b, side, target, [&](uint64_t) { inside++; },
                                    [&](Outcome o) { best = std::max(best, Goodness(o)); });
      state[node] = 0;
      open_moves[node] = static_cast<uint8_t>(inside);
      converted[node] = static_cast<int16_t>(best);
      const auto finish = [&](int result, int p) {
        state[node] = static_cast<uint8_t>(result);
        plies[node] = static_cast<uint8_t>(p);
        queue->push_back({p, node});
      };
      if (legal == 0) {
        if (InCheck(*k, b, side)) finish(2, 0);
        else state[node] = 4;  // stalemate
      } else if (inside == 0) {
        if (best > 0) finish(1, 1000 - best);
        else if (best < 0) finish(2, best + 1000);
        else state[node] = 4;
      } else if (best > 0) {
        queue->push_back({1000 - best, node});  // a win unless a quicker one turns up
      }
    }
  }

  void Run() {
    n = k->positions;
    const uint64_t nodes = n * (k->en_passant ? 4 : 2);
    state.assign(nodes, 3);
    plies.assign(nodes, 0);
    open_moves.assign(nodes, 0);
    converted.assign(nodes, -2000);
    spread.assign(nodes, 0);
    SolveConversions(*k);
    thread_count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    InParallel(nodes, [this](uint64_t begin, uint64_t end, Queue* q) { SetUpNodes(begin, end, q); });
    for (size_t p = 0; p < level.size(); p++) {
      for (uint64_t node : level[p])
        if (state[node] == 0) {  // a capture or promotion that wins in p
          state[node] = 1;
          plies[node] = static_cast<uint8_t>(p);
        }
      const std::vector<uint64_t> list = std::move(level[p]);
      InParallel(list.size(), [&](uint64_t begin, uint64_t end, Queue* q) {
        SpreadNodes(list, begin, end, static_cast<int>(p), q);
      });
    }
  }
};

// Writes a table under a temporary name beside it and renames it when it is
// complete: a run that is stopped or meets a full disk leaves no table of
// the wrong size, which registration would find fatal.
void WriteTableFile(const std::string& path, const std::vector<int8_t>& bytes) {
  const size_t slash = path.rfind('/');
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  int error = 0;
  auto check = [&error](bool done) {
    if (!done && !error) error = errno ? errno : EIO;
  };
  const int fd = mkstemp(temp.data());
  check(fd >= 0);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  check(f != nullptr);
  if (f) {
    // mkstemp makes the file private; a table is as readable as any file.
    const mode_t mask = umask(0);
    umask(mask);
    check(fchmod(fd, 0666 & ~mask) == 0);
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    check(std::fflush(f) == 0);
    check(fsync(fd) == 0);
    check(std::fclose(f) == 0);
  } else if (fd >= 0) {
    close(fd);
  }
  if (!error) check(std::rename(temp.c_str(), path.c_str()) == 0);
  if (!error) return;
  std::fprintf(stderr, "tbgen: cannot write %s (%s)\n", path.c_str(), std::strerror(error));
  if (fd >= 0) std::remove(temp.c_str());
  std::exit(1);
}

int WriteTables(Kind& k, const std::string& dir) {
  const bool symmetric = k.entry->flags & kTablebaseSymmetric;
  std::vector<int8_t> file[2];
  std::vector<uint8_t> written[2];
  for (int s = 0; s < 2; s++) {
    file[s].assign(k.entry->expected_size[s], 127);
    written[s].assign(k.entry->expected_size[s], 0);
  }
  Solver solver;
  solver.k = &k;
  solver.Run();
  Board b;
  int longest = 0;
  const uint64_t nodes = solver.state.size();
  for (int s = 0; s < 2; s++) k.value[s].assign(k.positions, 127);
  for (uint64_t node = 0; node < nodes; node++) {
    const uint8_t st = solver.state[node];
    if (st == 3) continue;
    const uint64_t raw = node % k.positions;
    const int side = static_cast<int>(node / k.positions) & 1;
    const int ep = static_cast<int>(node / k.positions / 2);
    Outcome o{0, 0};
    if (st == 1) o = {1, solver.plies[node]};
    if (st == 2) o = {-1, solver.plies[node]};
    if (st == 1 && o.plies > longest) longest = o.plies;
    const int8_t byte = FileByte(o);
    DecodeRaw(raw, k.count, &b);
    int en_passant = kNoEnPassant;
    if (ep) en_passant = EnPassantTarget(k, b, side);
    else k.value[side][raw] = byte;
    PieceSquareList lists[2];
    int slot[2][6] = {{0, 3, 6, 9, 12, 15}, {0, 3, 6, 9, 12, 15}};
    for (int i = 0; i < k.count; i++)
      lists[k.men[i].side].squares[slot[k.men[i].side][k.men[i].type]++] = b.square[i];
    const int file_side = symmetric ? 0 : side;
    const uint32_t index = k.entry->index_fn[side](lists[0], lists[1], en_passant, 0);
    if (index >= file[file_side].size()) {
      std::fprintf(stderr, "tbgen: %s side %d: index %u past the size %zu\n", k.name.c_str(), side,
                   index, file[file_side].size());
      std::exit(1);
    }
    if (written[file_side][index] && file[file_side][index] != byte) {
      std::fprintf(stderr, "tbgen: %s side %d: values %d and %d meet at index %u\n", k.name.c_str(), side,
                   file[file_side][index], byte, index);
      std::exit(1);
    }
    written[file_side][index] = 1;
    file[file_side][index] = byte;
  }
  for (int s = 0; s < (symmetric ? 1 : 2); s++)
    WriteTableFile(dir + "/" + k.name + (s ? ".nbb" : ".nbw"), file[s]);
  return longest;
}

std::string output_dir;
std::map<std::string, bool> write_wanted;

Kind& Solve(const std::string& name) {
  auto found = kinds.find(name);
  if (found != kinds.end()) return found->second;
  const TablebaseKind* entry = FindCatalogueKind(name);
  if (!entry) {
    std::fprintf(stderr, "tbgen: unknown kind %s\n", name.c_str());
    std::exit(1);
  }
  Kind& k = kinds[name];
  k.name = name;
  k.entry = entry;
  const size_t second_k = name.find('k', 1);
  k.men[k.count++] = {0, kKing};
  k.men[k.count++] = {1, kKing};
  bool pawns[2] = {false, false};
  for (size_t i = 1; i < name.size(); i++) {
    if (i == second_k) continue;
    const int side = i < second_k ? 0 : 1;
    const int type = static_cast<int>(std::strchr(kLetters, name[i]) - kLetters);
    if (k.count == 4) {
      std::fprintf(stderr, "tbgen: %s has more than four men\n", name.c_str());
      std::exit(1);
    }
    k.men[k.count++] = {side, type};
    pawns[side] |= type == kPawn;
  }
  k.en_passant = pawns[0] && pawns[1];
  k.positions = 1ull << (6 * k.count);
  const auto start = std::chrono::steady_clock::now();
  const int longest = WriteTables(k, output_dir);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: longest win %d plies (%.1f s)\n", name.c_str(), longest, seconds);
  std::fflush(stdout);
  return k;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tbgen OUTDIR [KIND...]\n");
    return 2;
  }
  output_dir = argv[1];
  mkdir(output_dir.c_str(), 0777);
  BuildIndexTables();
  std::vector<std::string> names;
  for (int i = 2; i < argc; i++) names.push_back(argv[i]);
  if (names.empty())
    for (int id = 1; id <= 35; id++) names.push_back(tablebase_kinds[id].name);
  for (const std::string& name : names) Solve(name);
  return 0;
}
