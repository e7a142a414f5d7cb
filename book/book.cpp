// The book move choice at the root: every legal move found in book.bin (and
// the selection book) becomes a candidate, weighted by how often it was
// played, its learned value, its CAP score and a static score; flags screen
// the bad ones out, and the move is drawn by weight, searched for among the
// book moves, or played outright when forced.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "console/console.h"
#include "platform/platform.h"

// At 0, outside puzzling, the move is not drawn by weight: the chosen moves are searched, or the
// first is played when forced. It also turns off the rule that flags rarely played moves as bad.
int book_random = 1;
// In tournament mode a last-ranked chosen move played fewer times than this stops the random draw,
// and the moves are searched or forced instead.
int book_trigger = 20;
// By default the two masks are complements. Accepted needs at least one accepted bit and no
// rejected one, so a move with no flags at all fails it.
int book_accept_mask = ~(kVeryBad | kBad);
int book_reject_mask = kVeryBad | kBad;
// Each weight scales a term worth up to 1000 points, so by default learning adds at most 1000,
// frequency just under 500, CAP 300 and the static score 100.
float book_weight_learn = 1.0f;
float book_weight_freq = 0.5f;
float book_weight_CAP = 0.3f;
float book_weight_eval = 0.1f;
int show_book = 0;

void PrintBookWeights() {
  PrintAndLog(128, "frequency (freq)..............%4.2f\n", book_weight_freq);
  PrintAndLog(128, "static evaluation (eval)......%4.2f\n", book_weight_eval);
  PrintAndLog(128, "learning (learn)..............%4.2f\n", book_weight_learn);
  PrintAndLog(128, "CAP (CAP score)...............%4.2f\n", book_weight_CAP);
}

namespace {

// One root move that the book knows. sortv is rewritten along the way: first the weighted sum,
// then a whole number, and for selection moves at last a share of the total weight.
struct Candidate {
  Move move;
  int flags;
  int played;
  int learn;  // centipawns
  int CAP;
  int score;
  int P;  // the selection book's percentage, 0 when it lacks the move
  float sortv;
};

// The lowest set bit among the first five decides the mark, so a move flagged both bad and good
// prints as bad. With pad the result is two characters wide, which keeps table columns aligned.
const char* Annotation(int flags, int pad) {
  static const char* const kWide[] = {"??", "? ", "= ", "! ", "!!"};
  static const char* const kTight[] = {"??", "?", "=", "!", "!!"};
  for (int i = 0; i < 5; i++)
    if (flags & (1 << i)) return pad ? kWide[i] : kTight[i];
  return pad ? "  " : "";
}

// A learned value in centipawns; a damaged record's (not a number, or past
// any score) is held to what the sort arithmetic can take.
int LearnCentipawns(float learn) {
  // The range test is negated so that a NaN, which fails every comparison, is caught here too; it
  // then fails both sign tests and becomes 0.
  if (!(learn > -1e6f && learn < 1e6f)) return learn > 0 ? 100000000 : learn < 0 ? -100000000 : 0;
  return static_cast<int>(learn * 100);
}

// Sort values as whole numbers; held where their squares and sums still fit
// 64 bits, whatever the weights.
float WholeSortValue(float v) {
  // Only a NaN differs from itself. The later clamp to 1e8 keeps a square at 1e16, so sums over
  // several hundred moves still fit in 64 bits.
  if (!(v == v)) return 0;
  return static_cast<float>(static_cast<int64_t>(std::clamp(v, -1e8f, 1e8f)));
}

// Rounds down, so 7 of 30 gives 23. A total of 0 is taken as 1, which avoids dividing by zero.
int Percent(int played, int total) { return played * 100 / std::max(total, 1); }

int SideWon(int flags, int side) { return flags & (side ? kWhiteWon : kBlackWon); }

// The closing brace printed at the end belongs to the one that the caller's head text opens.
void PrintMoveList(const char* head, const std::vector<Candidate>& list, SearchTree* tree, int side) {
  PrintAndLog(0x80, "%s", head);
  for (size_t i = 0; i < list.size(); i++)
    PrintAndLog(0x80, "%s%s", i ? ", " : "", FormatMoveSAN(list[i].move, tree, 1, side));
  PrintAndLog(0x80, "}\n");
}

// Steps 8 to 12: sort values, automatic flags and the order.
void ScoreCandidates(std::vector<Candidate>* list, int side) {
  // CAP words come from the file as they are: their differences in 64 bits.
  int min_learn = INT32_MAX, max_learn = INT32_MIN;
  // Extremes still at their start values mean that no candidate has a CAP score; the check on
  // max_CAP below relies on this.
  int64_t min_CAP = INT32_MAX, max_CAP = INT32_MIN;
  int min_score = INT32_MAX, max_score = INT32_MIN, M = 0;
  for (const Candidate& c : *list) {
    min_learn = std::min(min_learn, c.learn);
    max_learn = std::max(max_learn, c.learn);
    if (c.CAP != kNoCAP) {
      min_CAP = std::min<int64_t>(min_CAP, c.CAP);
      max_CAP = std::max<int64_t>(max_CAP, c.CAP);
    }
    min_score = std::min(min_score, c.score);
    max_score = std::max(max_score, c.score);
    M = std::max(M, c.played);
  }
  // The extra 1 keeps the divisor above zero when no move was ever played.
  M += 1;
  // When all known CAP scores are negative, the range still reaches up to 0, so the best of them
  // misses the full bonus: with -200 and -50 the latter earns 150/200 of the term.
  if (max_CAP != INT32_MIN && max_CAP < 0) max_CAP = 0;
  // A tenth of the highest count: if the most played move has 99 games, M is 100 and moves with
  // fewer than 10 count as rare.
  const int T = M / 10;
  int any_good = 0;
  for (Candidate& c : *list) {
    c.sortv = 1000.0f * book_weight_freq * c.played / M + 1;
    // The range divisor is at least 50, so a small spread is not blown up: learned values 0 and 10
    // are 200 points apart at weight 1, not 1000. Equal values add nothing.
    if (min_learn < max_learn)
      c.sortv += 1000.0f * book_weight_learn * (c.learn - min_learn) /
                 static_cast<float>(std::max(max_learn - min_learn, 50));
    if (c.CAP != kNoCAP)
      c.sortv += 1000.0f * book_weight_CAP * static_cast<float>(c.CAP - min_CAP) /
                 static_cast<float>(std::max<int64_t>(max_CAP - min_CAP, 50));
    if (min_score < max_score)
      c.sortv += 1000.0f * book_weight_eval * (c.score - min_score) /
                 static_cast<float>(std::max(max_score - min_score, 50));
    // Both tests read the flags anew at each call, so the order of the rules matters: a move
    // flagged bad by an early rule can no longer become good through its learned value or CAP
    // score.
    const auto good = [&c]() { return c.flags & (kGood | kVeryGood); };
    const auto bad = [&c]() { return c.flags & (kVeryBad | kBad); };
    if (c.learn <= -80 && !c.P && !good()) c.flags |= kBad;
    if (!SideWon(c.flags, side) && !c.P && !good()) c.flags |= kBad;
    if (c.played < T && !c.P && book_random && !good() && c.CAP == kNoCAP) c.flags |= kBad;
    if (c.learn >= 100 && !bad()) c.flags |= kGood;
    if (c.CAP != kNoCAP && c.CAP >= 150 && !bad()) c.flags |= kGood;
    if (c.CAP != kNoCAP && c.CAP <= -100 && !bad()) c.flags |= kBad;
    // A selection percentage marks the move good even if it already carries a bad flag; the
    // screening later lets such a move through as well.
    if (c.P) c.flags |= kGood;
    if (good()) any_good = 1;
  }
  // Once one move is good, good moves gain 12000, unflagged ones 4000 and bad ones nothing. The
  // weighted terms stay below 2000 at the default weights, so the groups cannot overlap.
  if (any_good) {
    for (Candidate& c : *list) {
      if (c.flags & (kGood | kVeryGood)) c.sortv += 8000;
      if (!(c.flags & (kVeryBad | kBad))) c.sortv += 4000;
    }
  }
  // Moves with a selection percentage come first, the highest leading, and the rest follow by sort
  // value. Later steps depend on this order when they cut the list or look at its first or last
  // entry.
  std::stable_sort(list->begin(), list->end(), [](const Candidate& a, const Candidate& b) {
    return a.P != b.P ? a.P > b.P : a.sortv > b.sortv;
  });
}

int Accepted(int flags) {
  return (flags & book_accept_mask) && !(flags & book_reject_mask);
}

void PrintStatistics(const std::vector<Candidate>& list, SearchTree* tree, int side, int total) {
  PrintAndLog(0x80, "  after screening, the following moves can be played\n");
  PrintAndLog(0x80, "  move     played    %%  score    learn     CAP     sortv   P%%  P\n");
  for (const Candidate& c : list) {
    // This only fills the Y/N column; the actual choice is made by the flag tests in
    // ChooseBookMove.
    const int yes = Accepted(c.flags) || (!(c.flags & book_reject_mask) && c.P) ||
                    (c.flags & (kGood | kVeryGood)) || SideWon(c.flags, side);
    PrintAndLog(0x80, "%6s%s   %6d  %3d%s%9.2f%9.2f %9.1f %3d%s\n",
                FormatMoveSAN(c.move, tree, 1, side), Annotation(c.flags, 1), c.played,
                Percent(c.played, total), FormatScore(c.score), c.learn / 100.0, c.CAP / 100.0,
                c.sortv, c.P, yes ? "  Y" : "  N");
  }
}

// Writes a one-move line into best_line[1], the slot where ChooseBookMove leaves its result. Moves
// are indexed from 1, and depth 0 goes with a line that no search produced.
void PutBookLine(SearchTree* tree, Move move) {
  PrincipalVariation* line = &tree->best_line[1];
  line->path_moves[1] = move;
  line->pathl = 1;
  line->path_depth = 0;
}

// Step 21, puzzling in tournament mode: search only the moves the book lacks.
int SearchNonBookMoves(SearchTree* tree, int side, const std::vector<Candidate>& list) {
  BuildRootMoveList(side);
  int kept = 0;
  // Compacts root_moves in place; kept never runs ahead of i, so no entry is overwritten before it
  // is read.
  for (int i = 0; i < root_move_count; i++) {
    const int listed = std::any_of(list.begin(), list.end(),
                                   [&](const Candidate& c) { return c.move == root_moves[i].move; });
    if (!listed) root_moves[kept++] = root_moves[i];
  }
  root_move_count = kept;
  PrintAndLog(0x80, "               moves considered {only non-book moves}\n");
  // With at most one move left there is nothing to compare, so the first listed book move is
  // played instead.
  if (root_move_count > 1) {
    last_pv.path_depth = 0;
    booking = 1;
    Iterate(side, 1, 1);
    booking = 0;
    tree->best_line[1] = tree->best_line[0];
    return 1;
  }
  // With no book move listed there is nothing to put into the line.
  if (list.empty()) return 0;
  PutBookLine(tree, list[0].move);
  return 1;
}

// Each root move made at ply 1 for visit; 1 as soon as one of them repeats
// a game position or reaches the fifty-move limit (no book move then).
template <typename Visit>
int ForEachRootMove(SearchTree* tree, int side, Visit visit) {
  // visit runs while the move is on the board, so it sees the hash key and material after the
  // move. The move is taken back before any return, which leaves the root position intact.
  for (int i = 0; i < root_move_count; i++) {
    const Move m = root_moves[i].move;
    MakeMove(tree, 1, m, side);
    const int repeats = IsRepeatedPosition(tree, 2, !side);
    if (!repeats) visit(m);
    UnmakeMove(tree, 1, m, side);
    if (repeats) return 1;
  }
  return 0;
}

}  // namespace

// Returns 1 with the move in best_line[1], or 0 when no book move is to be played. A nonzero
// root_list_ready means that root_moves already holds the moves of this position.
int ChooseBookMove(SearchTree* tree, int side, int root_list_ready) {
  // Step 1 and 2.
  if (moves_out_of_book > 3) return 0;
  if (!root_list_ready) BuildRootMoveList(side);
  // Saved before any move is made, because a book key is built from the keys before and after the
  // move.
  const uint64_t root_key = tree->pos.hash_key;

  // Step 3. The selection book's records of the root moves.
  std::vector<BookRecord> selection_records;
  // Used for both books in turn, so the selection records are copied out before book.bin is read
  // into it.
  BookCluster cluster;
  if (selection_book_file && ReadBookCluster(selection_book_file, root_key, &cluster)) {
    const int repeats = ForEachRootMove(tree, side, [&](Move) {
      const BookRecord* r = FindBookKey(&cluster, BookKey(root_key, tree->pos.hash_key, side));
      if (r) selection_records.push_back(*r);
    });
    if (repeats) return 0;
  }

  // Step 4 and 5. A selection move that book.bin lacks is a book move never
  // played.
  if (!book_file || !ReadBookCluster(book_file, root_key, &cluster) || cluster.records.empty())
    return 0;
  for (const BookRecord& s : selection_records) {
    if (FindBookKey(&cluster, s.key)) continue;
    BookRecord r = s;
    // In a selection record these bits hold the percentage, which would otherwise be counted as
    // games played. The status flags stay.
    r.status_played &= ~kMaxPlayed;
    cluster.records.push_back(r);
  }

  // Step 6.
  std::vector<Candidate> list;
  int total_played = 0;
  const int repeats = ForEachRootMove(tree, side, [&](Move m) {
    const uint64_t key = BookKey(root_key, tree->pos.hash_key, side);
    const BookRecord* r = FindBookKey(&cluster, key);
    if (r) {
      Candidate c{};
      c.move = m;
      c.flags = BookStatus(*r);
      c.played = BookPlayed(*r) + (puzzling ? 1 : 0);
      c.learn = LearnCentipawns(r->learn);
      c.CAP = r->CAP;
      tree->current_move[1] = m;
      // Material seen from the mover's side. Taking it off leaves the positional part of the
      // score, so a capture gains no credit just for the piece won.
      const int material = side ? tree->pos.material_evaluation : -tree->pos.material_evaluation;
      c.score = Evaluate(tree, 2, side, -999999, 999999) - material;
      for (const BookRecord& s : selection_records) {
        if (s.key != key) continue;
        c.P = BookPlayed(s);
        c.flags |= BookStatus(s);
        break;
      }
      total_played += c.played;
      list.push_back(c);
    }
  });
  if (repeats || list.empty()) return 0;

  // Steps 8 to 14.
  ScoreCandidates(&list, side);
  if (show_book) PrintStatistics(list, tree, side, total_played);
  // Bad moves drop out here unless the selection book gives them a percentage.
  std::vector<Candidate> screened;
  for (const Candidate& c : list)
    if (!(c.flags & (kVeryBad | kBad)) || c.P) screened.push_back(c);
  for (Candidate& c : screened) c.sortv = WholeSortValue(c.sortv);

  // Step 15.
  if (!puzzling) {
    // Cleared first, so that an empty list leaves no text from an earlier move.
    kibitz_text[0] = 0;
    if (!screened.empty()) {
      std::string text = "book moves (";
      for (size_t i = 0; i < screened.size(); i++) {
        char part[64];
        snprintf(part, sizeof(part), "%s%s %d%%", i ? ", " : "",
                 FormatMoveSAN(screened[i].move, tree, 1, side),
                 Percent(screened[i].played, total_played));
        text += part;
      }
      text += ")\n";
      snprintf(kibitz_text, kKibitzTextSize, "%s", text.c_str());
    }
  }

  // Step 16. The first subset that is not empty.
  std::vector<Candidate> chosen;
  // Set when the very good or good subset is taken; in place of a search, the first such move is
  // then played at once.
  int forced = 0;
  if (puzzling) {
    chosen = screened;
  } else {
    // Refills chosen and tells whether anything matched. The tests below run from the strongest
    // mark down and stop at the first match, so moves of weaker marks are left out.
    const auto subset = [&](auto keep) {
      chosen.clear();
      for (const Candidate& c : screened)
        if (keep(c)) chosen.push_back(c);
      return !chosen.empty();
    };
    if ((book_accept_mask & kVeryGood) && subset([](const Candidate& c) { return c.flags & kVeryGood; }))
      forced = 1;
    else if ((book_accept_mask & kGood) && subset([](const Candidate& c) { return c.flags & kGood; }))
      forced = 1;
    else if ((book_accept_mask & kEqual) && subset([](const Candidate& c) { return c.flags & kEqual; }))
      ;
    else if (subset([](const Candidate& c) { return c.flags & book_accept_mask; }))
      ;
    else
      chosen = screened;
  }
  if (chosen.empty()) return 0;

  // Step 17 and 18. A width below 1 chooses from nothing.
  PrintMoveList("               book moves {", chosen, tree, side);
  // The list is sorted best first, so the cut drops the weakest moves.
  if (static_cast<int>(chosen.size()) >= book_width) chosen.resize(std::max(book_width, 0));
  if (show_book) PrintMoveList("               moves considered {", chosen, tree, side);

  // Step 19. Selection moves take their percentages of the total weight.
  float D = 0;
  int S = 0;
  for (const Candidate& c : chosen) {
    if (c.P) S += c.P;
    else D += c.sortv;
  }
  // D is 0 when all chosen moves have percentages; any positive base then keeps their proportions.
  // Holding S at 99 keeps the divisor above zero.
  if (D == 0) D = 1000;
  if (S > 99) S = 99;
  for (Candidate& c : chosen)
    if (c.P) c.sortv = D / (1 - S / 100.0f) * c.P / 100;

  // Step 20.
  if (show_book) {
    PrintAndLog(0x80, "  move     played    %%  score     sortv  P%%  P\n");
    for (const Candidate& c : chosen) {
      const int yes = Accepted(c.flags) || (!(c.flags & book_reject_mask) && SideWon(c.flags, side));
      PrintAndLog(0x80, "%6s%s   %6d  %3d%s %9.1f %3d%s\n", FormatMoveSAN(c.move, tree, 1, side),
                  Annotation(c.flags, 1), c.played, Percent(c.played, total_played),
                  FormatScore(c.score), c.sortv, c.P, yes ? "  Y" : "  N");
    }
  }

  // Step 21.
  if (chosen.empty() || puzzling) {
    if (tournament_mode && puzzling && !auto232_file) return SearchNonBookMoves(tree, side, chosen);
    if (chosen.empty()) return 0;
  } else if (book_random == 0 || (tournament_mode && chosen.back().played < book_trigger)) {
    if (forced) {
      PutBookLine(tree, chosen[0].move);
      return 1;
    }
    // The root list is replaced by the chosen moves, so that Iterate searches nothing else.
    root_move_count = 0;
    for (const Candidate& c : chosen) root_moves[root_move_count++] = RootMove{0, c.move, 0};
    last_pv.path_depth = 0;
    booking = 1;
    const int value = Iterate(side, 1, 1);
    booking = 0;
    time_abort = 0;
    // If even the best book move searches to less than -50, the book is given up for this
    // position.
    if (value < -50) {
      last_pv.path_depth = 0;
      return 0;
    }
    tree->best_line[1] = tree->best_line[0];
    return 1;
  }

  // Step 22. The random choice, in 64 bits: squared sort values with the
  // bonuses would overflow 32.
  int32_t r = static_cast<int32_t>(NextRandom32());
  const int more = static_cast<int>(ReadClock() * 10u / 1000u % 13u);
  for (int i = 0; i < more; i++) r = static_cast<int32_t>(NextRandom32());
  std::vector<int64_t> weight;
  int64_t total = 0;
  for (const Candidate& c : chosen) {
    const int64_t s = static_cast<int64_t>(WholeSortValue(c.sortv));
    // Percentages sort first, so a zero in the first entry means that none is present. Weights are
    // then squared to favour the leaders; otherwise they stay linear, so that the percentages
    // hold.
    weight.push_back(chosen[0].P == 0 ? s * s : s);
    total += weight.back();
  }
  if (total < 1) total = 1;
  // Widened before taking the absolute value, because the smallest 32-bit number has no positive
  // counterpart in 32 bits.
  int64_t s = std::llabs(static_cast<int64_t>(r)) % total;
  // Stands when the loop finds no move, as when all weights are 0.
  size_t pick = chosen.size() - 1;
  // With weights 9, 4 and 1 and s at 10, the first step leaves 1 and the second -3, so the second
  // move is picked.
  for (size_t i = 0; i < chosen.size(); i++) {
    s -= weight[i];
    if (s < 0) {
      pick = i;
      break;
    }
  }
  const Candidate& c = chosen[pick];
  PutBookLine(tree, c.move);
  MakeMove(tree, 1, c.move, side);
  const Move reply = FindBookPonderMove(tree, !side);
  UnmakeMove(tree, 1, c.move, side);
  if (reply) {
    tree->best_line[1].path_moves[2] = reply;
    tree->best_line[1].pathl = 2;
  }
  PrintAndLog(0x80, "               book   0.0s    %3d%%   ", Percent(c.played, total_played));
  PrintAndLog(0x80, " %s%s", FormatMoveSAN(c.move, tree, 1, side),
              Annotation(c.flags & book_accept_mask & 0x1F, 0));
  if (reply) {
    // The reply can only be written in SAN with the book move on the board.
    MakeMove(tree, 1, c.move, side);
    PrintAndLog(0x80, " %s", FormatMoveSAN(reply, tree, 2, !side));
    UnmakeMove(tree, 1, c.move, side);
  }
  PrintAndLog(0x80, "\n");
  return 1;
}

// Returns the most played book reply for side in the current position, or 0 when there is none.
// The caller must already have made the move at ply 1.
Move FindBookPonderMove(SearchTree* tree, int side) {
  BookCluster cluster;
  if (!book_file || !ReadBookCluster(book_file, tree->pos.hash_key, &cluster)) return 0;
  Move list[kMaxMovesPerPly];
  Move* end = GenerateCaptures(tree, 2, side, list);
  end = GenerateNonCaptures(tree, 2, side, end);
  Move best = 0;
  // Starting below zero lets a reply with a count of 0 qualify; on equal counts the move generated
  // first stays.
  int most = -1;
  for (Move* m = list; m < end; m++) {
    const BookRecord* r = FindBookRecord(tree, 2, side, *m, &cluster);
    if (r && BookPlayed(*r) > most) {
      most = BookPlayed(*r);
      best = *m;
    }
  }
  return best;
}
