// Pawn structure: everything that depends on the pawns alone (plus two terms
// that depend on the side the program plays), cached in the pawn hash table
// under the pawn-structure key together with the file bytes and shelter
// counts that the other evaluation terms read.
#include "core/core.h"

namespace {

// By relative rank (a White pawn's rank index, 7 minus it for Black).
constexpr int kPassedPawnValue[8] = {0, 8, 16, 24, 45, 92, 150, 0};
// By the number of pawns of one colour on the file.
constexpr int kDoubledPawnPenalty[8] = {0, 0, 5, 10, 20, 25, 30, 0};
// By the number of isolated pawns of a side.
constexpr int kIsolatedPawns[9] = {0, 10, 20, 40, 60, 80, 90, 100, 110};
constexpr int kIsolatedOnOpenFile[9] = {0, 5, 10, 15, 20, 25, 30, 35, 40};
constexpr int kShelterAdvance[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kShelterOpenFiles[4] = {0, 8, 13, 16};
constexpr int kShelterMissingPawns[4] = {0, 3, 7, 9};

// Colour-relative views of the board: C = 1 for White, 0 for Black.
template <int C>
struct Side {
  static int Forward(int s) { return C ? s + 8 : s - 8; }
  static int RelativeRank(int s) { return C ? Rank(s) : 7 - Rank(s); }
  static const Bitboard* RayForward() { return C ? ray_plus8 : ray_minus8; }
  static const Bitboard* RayBack() { return C ? ray_minus8 : ray_plus8; }
  static const Bitboard* PassedMask() { return C ? mask_pawn_passed_w : mask_pawn_passed_b; }
  static const Bitboard* BesideOrBehind() {
    return C ? mask_beside_or_below : mask_beside_or_above;
  }
  static const Bitboard* AdjacentFilesBehind() {
    return C ? mask_adjacent_files_below : mask_adjacent_files_above;
  }
  // The squares diagonally behind s (where own pawns defend it from) and
  // diagonally ahead of it (where enemy pawns attack it from).
  static Bitboard Behind(int s) { return pawn_attacks[C ? 0 : 1][s]; }
  static Bitboard Ahead(int s) { return pawn_attacks[C][s]; }
  // The squares of rank r and every rank ahead of it.
  static Bitboard RankAndAhead(int r) { return C ? ~0ull >> (8 * r) : ~0ull << (56 - 8 * r); }
  // The nearest own pawn of a set (the most advanced one).
  static int Leading(Bitboard b) { return C ? LastOne(b) : FirstOne(b); }
  // Own pawns one by one, the most advanced first: White from the highest
  // square down, Black in the mirror order of that.
  static Bitboard Ordered(Bitboard own) { return C ? own : __builtin_bswap64(own); }
  static int Next(Bitboard ordered) { return C ? LastOne(ordered) : LastOne(ordered) ^ 56; }
  static Bitboard Drop(Bitboard ordered, int s) { return ordered & ~SquareBit(C ? s : s ^ 56); }
};

struct SideFacts {
  int score;
  int isolated;
  int isolated_open;
  int mobile;
  int passed;
  int candidates;
  int protected_passer;
};

// The squares each pawn of a side can advance to: its own square, then up
// its file (not onto its last two ranks) while the next square is empty and
// not attacked by more enemy pawns than own pawns defend it.
template <int C>
Bitboard ReachSet(Bitboard own, Bitboard enemy) {
  using S = Side<C>;
  const Bitboard all = own | enemy;
  Bitboard reach = 0;
  for (Bitboard b = own; b; b &= b - 1) {
    const int q = 63 - __builtin_ctzll(b);
    if (S::RelativeRank(q) >= 6) continue;
    reach |= SquareBit(q);
    for (int s = S::Forward(q); S::RelativeRank(s) < 6; s = S::Forward(s)) {
      if (all & SquareBit(s)) break;
      if (PopCount(S::Ahead(s) & enemy) > PopCount(S::Behind(s) & own)) break;
      reach |= SquareBit(s);
    }
  }
  return reach;
}

// A pawn on file g behind q's rank that can come up level with q: the most
// advanced one there, passing only squares no enemy pawn attacks and no pawn
// stands on.
template <int C>
bool CanComeLevel(int q, int g, Bitboard own, Bitboard enemy) {
  using S = Side<C>;
  if (g < 0 || g > 7) return false;
  const Bitboard helpers = own & file_mask[g] & S::AdjacentFilesBehind()[q];
  if (!helpers) return false;
  const int p = S::Leading(helpers);
  const Bitboard all = own | enemy;
  for (int s = p; S::RelativeRank(s) < S::RelativeRank(q); s = S::Forward(s)) {
    if (S::Ahead(s) & enemy) return false;
    if (s != p && (all & SquareBit(s))) return false;
  }
  return true;
}

template <int C>
SideFacts ScorePawns(Bitboard own, Bitboard enemy, Bitboard reach) {
  using S = Side<C>;
  const Bitboard all = own | enemy;
  SideFacts r{};
  auto attackers = [&](int s) { return PopCount(S::Ahead(s) & enemy); };
  auto defenders = [&](int s) { return PopCount(S::Behind(s) & own); };
  auto potential_defenders = [&](int s) { return PopCount(S::Behind(s) & reach); };
  for (Bitboard ordered = S::Ordered(own); ordered;) {
    const int q = S::Next(ordered);
    ordered = S::Drop(ordered, q);
    const int f = File(q), rr = S::RelativeRank(q), front = S::Forward(q);
    r.score += pawn_pst[C][q];
    const bool isolated = !(mask_pawn_isolated[q] & own);
    const bool enemy_in_front = S::RayForward()[q] & enemy;
    if (isolated) {
      r.isolated++;
      if (!enemy_in_front) r.isolated_open++;
    } else {
      if (mask_beside[q] & own) r.score += 2;
      if (!enemy_in_front && defenders(q) <= attackers(q)) {
        const int a2 = defenders(front), b2 = attackers(front);
        if (b2 != 0 && b2 >= a2 && !CanComeLevel<C>(q, f - 1, own, enemy) &&
            !CanComeLevel<C>(q, f + 1, own, enemy))
          r.score -= b2 - a2 == 2 ? 15 : 10;
      }
    }
    const int on_file = PopCount(own & file_mask[f]);
    if (on_file > 1) r.score -= kDoubledPawnPenalty[on_file];
    const bool passed = !(S::PassedMask()[q] & enemy);
    if (passed) {
      const int v = kPassedPawnValue[rr];
      r.score += S::RayBack()[q] & own ? v - v / 2 : v;
      if (S::BesideOrBehind()[q] & own) r.protected_passer = 1;
      r.passed |= FileBit(f);
    } else {
      if (!(file_mask[f] & enemy) && !isolated && !attackers(q) && rr != 6) {
        bool candidate = true;
        int s = q;
        for (;;) {
          if (all & SquareBit(S::Forward(s))) {
            if (s == q) candidate = false;
            break;
          }
          const int c = attackers(s);
          if (c) {
            if (c > potential_defenders(s)) candidate = false;
            break;
          }
          s = S::Forward(s);
          if (S::RelativeRank(s) == 6) break;
        }
        if (candidate && !(S::PassedMask()[S::Forward(s)] & enemy)) r.candidates |= FileBit(f);
      }
      // Reads file a, not the pawn's own file: once an a-file candidate is
      // known, no majority candidate is marked after it.
      if (!(r.candidates & FileBit(0))) {
        auto has = [](Bitboard b, int file) { return (b & file_mask[file]) != 0; };
        if (f >= 4) {
          if (has(own, f - 1) && has(own, f - 2) && !has(enemy, f) && !has(enemy, f - 2) &&
              !has(enemy, f - 3) && PopCount(enemy & file_mask[f - 1]) <= 2)
            r.candidates |= FileBit(f);
        } else {
          if (has(own, f + 1) && has(own, f + 2) && !has(enemy, f) && !has(enemy, f + 2) &&
              !has(enemy, f + 3) && PopCount(enemy & file_mask[f + 1]) <= 2)
            r.candidates |= FileBit(f);
        }
      }
    }
    // Blocked on its sixth or seventh rank but defended from one side with no
    // enemy pawn left there: the defender can break through.
    if ((rr == 5 || rr == 6) && (enemy & SquareBit(front))) {
      const Bitboard level_and_ahead = S::RankAndAhead(Rank(q));
      for (int dir : {1, -1}) {
        const int g = f + dir;
        if (g < 0 || g > 7) continue;
        const int behind_square = C ? q - 8 + dir : q + 8 + dir;
        Bitboard files = file_mask[g];
        if (g + dir >= 0 && g + dir <= 7) files |= file_mask[g + dir];
        if ((own & SquareBit(behind_square)) && !(enemy & files & level_and_ahead)) {
          r.score += kPassedPawnValue[rr] / 2;
          break;
        }
      }
    }
    bool mobile = true;
    int s = q;
    for (int k = 0; k < 3 && S::RelativeRank(s) != 7; k++, s = S::Forward(s)) {
      const int c = attackers(s), n = potential_defenders(s);
      if (c - n > 1) {
        mobile = false;
        break;
      }
      if (c > 0) break;
      if (all & SquareBit(S::Forward(s))) {
        mobile = false;
        break;
      }
    }
    r.mobile += mobile;
  }
  return r;
}

struct WingCounts {
  int open, w_advance, w_missing, b_advance, b_missing;
};

void CountShelterFile(const Position& pos, int f, bool white, bool black, WingCounts& w) {
  const Bitboard file = file_mask[f];
  if (!((pos.w_pawn | pos.b_pawn) & file)) {
    w.open++;
    return;
  }
  const int extra = f == 6 || f == 1;
  if (white) {
    if (!(pos.w_pawn & file)) {
      w.w_missing++;
    } else if (!(pos.w_pawn & SquareBit(Square(f, 1)))) {
      w.w_advance += 1 + !(pos.w_pawn & SquareBit(Square(f, 2))) + extra;
    }
  }
  if (black) {
    if (!(pos.b_pawn & file)) {
      w.b_missing++;
    } else if (!(pos.b_pawn & SquareBit(Square(f, 6)))) {
      w.b_advance += 1 + !(pos.b_pawn & SquareBit(Square(f, 5))) + extra;
    }
  }
}

// Files h, g, f (kingside) or a, b, c (queenside); the third is looked at
// for a colour only when the first two already show a defect.
WingCounts CountShelter(const Position& pos, const int (&files)[3], Bitboard w_pair1,
                        Bitboard w_pair2, Bitboard b_pair1, Bitboard b_pair2) {
  WingCounts w{};
  CountShelterFile(pos, files[0], true, true, w);
  CountShelterFile(pos, files[1], true, true, w);
  const int shared = w.w_missing + w.b_missing + w.open;
  CountShelterFile(pos, files[2], w.w_advance + shared > 0, w.b_advance + shared > 0, w);
  auto both = [](Bitboard pawns, Bitboard pair) { return (pawns & pair) == pair; };
  if (w.w_advance > 0 && (both(pos.w_pawn, w_pair1) || both(pos.w_pawn, w_pair2))) w.w_advance--;
  if (w.b_advance > 0 && (both(pos.b_pawn, b_pair1) || both(pos.b_pawn, b_pair2))) w.b_advance--;
  return w;
}

int ShelterDefects(int advance, int own_missing, int other_missing, int open) {
  return kShelterAdvance[advance] + kShelterMissingPawns[other_missing] / 2 +
         kShelterOpenFiles[open] + kShelterMissingPawns[own_missing];
}

}  // namespace

int EvaluatePawns(SearchTree* tree) {
  const Position& pos = tree->pos;
  PawnHashEntry* slot = nullptr;
  // Without a table every structure is scored afresh.
  if (HavePawnHashTable()) {
    slot = &pawn_hash_table[pos.pawn_hash_key & pawn_hash_mask];
    if (__atomic_load_n(&slot->key, __ATOMIC_RELAXED) == pos.pawn_hash_key) {
      LoadPawnEntry(slot, &tree->pawn_entry);
      KeepPassedFilesWithPawns(&tree->pawn_entry, pos);
      CountUp(tree->pawn_hits);
      return tree->pawn_entry.score;
    }
  }
  PawnHashEntry& e = tree->pawn_entry;
  e = PawnHashEntry{};
  e.key = pos.pawn_hash_key;
  int d = 0;
  if (root_wtm && pos.white_pawns == 8) d -= 12;
  if (!root_wtm && pos.black_pawns == 8) d += 12;

  const Bitboard white_reach = ReachSet<1>(pos.w_pawn, pos.b_pawn);
  const Bitboard black_reach = ReachSet<0>(pos.b_pawn, pos.w_pawn);
  e.white_pawn_files = static_cast<uint8_t>(FileByte(pos.w_pawn));
  e.black_pawn_files = static_cast<uint8_t>(FileByte(pos.b_pawn));

  const SideFacts w = ScorePawns<1>(pos.w_pawn, pos.b_pawn, white_reach);
  const SideFacts b = ScorePawns<0>(pos.b_pawn, pos.w_pawn, black_reach);
  d += w.score - b.score;
  e.white_passed = static_cast<uint8_t>(w.passed);
  e.black_passed = static_cast<uint8_t>(b.passed);
  e.white_candidates = static_cast<uint8_t>(w.candidates);
  e.black_candidates = static_cast<uint8_t>(b.candidates);
  e.protected_passers = static_cast<uint8_t>(w.protected_passer | b.protected_passer << 1);

  d += kIsolatedPawns[b.isolated] - kIsolatedPawns[w.isolated] +
       kIsolatedOnOpenFile[b.isolated_open] - kIsolatedOnOpenFile[w.isolated_open];

  if (pos.white_pawns > 4 && pos.black_pawns > 4) {
    if (w.mobile <= 2) d -= 12 * (3 - w.mobile) * bscale / 100;
    if (b.mobile <= 2) d += 12 * (3 - b.mobile) * bscale / 100;
  }

  // Rams: White pawns with a Black pawn straight in front.
  const int rams = PopCount(pos.w_pawn & (pos.b_pawn << 8));
  d += root_wtm ? -blocked_pawn_scores[rams] : blocked_pawn_scores[rams];

  static const int kingside[3] = {7, 6, 5}, queenside[3] = {0, 1, 2};
  const WingCounts ks = CountShelter(pos, kingside, mask_f3_g3, mask_g3_h3, mask_f6_g6, mask_g6_h6);
  const WingCounts qs = CountShelter(pos, queenside, mask_a3_b3, mask_b3_c3, mask_a6_b6, mask_b6_c6);
  int white_ks = ShelterDefects(ks.w_advance, ks.w_missing, ks.b_missing, ks.open);
  const int white_qs = ShelterDefects(qs.w_advance, qs.w_missing, qs.b_missing, qs.open);
  int black_ks = ShelterDefects(ks.b_advance, ks.b_missing, ks.w_missing, ks.open);
  const int black_qs = ShelterDefects(qs.b_advance, qs.b_missing, qs.w_missing, qs.open);
  // A pawn wedge in front of the program's king.
  if (root_wtm && (pos.b_pawn & mask_d5_f5_e6) == mask_d5_f5_e6) white_ks += 5;
  if (!root_wtm && (pos.w_pawn & mask_e3_d4_f4) == mask_e3_d4_f4) black_ks += 5;
  e.white_shelter_kingside = static_cast<uint8_t>(white_ks);
  e.white_shelter_queenside = static_cast<uint8_t>(white_qs);
  e.black_shelter_kingside = static_cast<uint8_t>(black_ks);
  e.black_shelter_queenside = static_cast<uint8_t>(black_qs);

  int flags = 0;
  const int wb = passer_beyond_pawns[e.white_passed][e.black_pawn_files];
  const int xb = passer_beyond_pawns[e.black_passed][e.white_pawn_files];
  if (!(wb && xb)) {
    if (pos.white_pawns > 1) flags |= wb >= 2 ? 8 : wb == 1 ? 4 : 0;
    if (pos.black_pawns > 1) flags |= xb >= 2 ? 0x80 : xb == 1 ? 0x40 : 0;
  }
  const int yn = passer_near_pawns[e.white_candidates][e.black_pawn_files];
  const int zn = passer_near_pawns[e.black_candidates][e.white_pawn_files];
  if (!(yn && zn)) {
    flags |= yn >= 2 ? 2 : yn == 1 ? 1 : 0;
    flags |= zn >= 2 ? 0x20 : zn == 1 ? 0x10 : 0;
  }
  if (!(flags & (8 | 4 | 0x80 | 0x40))) {
    if (e.white_candidates && !e.black_candidates) flags |= 1;
    if (e.black_candidates && !e.white_candidates) flags |= 0x10;
  }
  if (flags == 0) {
    const int wp = e.protected_passers & 1, bp = e.protected_passers & 2;
    if (wp && !bp && pop_cnt_8bit[e.black_passed] <= 1) flags |= 4;
    if (bp && !wp && pop_cnt_8bit[e.white_passed] <= 1) flags |= 0x40;
  }
  e.passer_flags = static_cast<uint8_t>(flags);

  e.score = d * pscale / 100;
  if (slot) StorePawnEntry(slot, e);
  return e.score;
}
