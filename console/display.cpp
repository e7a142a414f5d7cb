// Search output: scores and times in fixed widths, the principal-variation
// lines with their kibitz and xboard "post" forms, and the small diagnostic
// displays.
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "tablebase/tablebase.h"

// Turns search results into text for the console, the log, the chess server and an xboard
// interface. A line of moves is formatted by playing it on the caller's tree, since each SAN text
// needs the position before its move, and the moves are then undone in reverse order so the tree
// comes back as it was. PrintVariationLine runs that cycle, leaves the result in kibitz_text and,
// once output has started, prints it in pieces and hands it to SendKibitz. The tablebase display
// instead walks the game forward at ply 1 and restores a saved position. Returned texts live in
// static buffers, so a second call of the same formatter overwrites the first result.
int post_mode = 0;
char channel_title[32] = "";
char kibitz_text[kKibitzTextSize] = "";

namespace {

constexpr int kLineSize = 2048;
// A line through the tables may run to 1024 moves with numbers and marks.
constexpr int kTablebaseLineSize = 16384;

// Appends formatted text, never past the end of the buffer.
__attribute__((format(printf, 4, 5))) void Append(char* text, int size, int* length,
                                                  const char* format, ...) {
  // One byte is kept for the terminator; once the text is full, later calls do nothing.
  if (*length >= size - 1) return;
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf(text + *length, static_cast<size_t>(size - *length), format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the text would have had, so a cut piece must be clamped. With
  // size 2048, length 2040 and n 20, length becomes 2047, not 2060, and still indexes the
  // terminator.
  if (n > 0) *length = *length + n < size - 1 ? *length + n : size - 1;
}

// Builds the text of a line: moves in SAN, with move numbers when "movenum"
// is on. Each move is made as it is formatted; the caller takes them back.
struct LineText {
  // Must be started with StartLineText before any append. The text, once a move is added, begins
  // with a blank, which PrintVariationLine skips for display.
  char text[kLineSize];
  int length;
  // The number the next White move will carry; it advances after each Black move.
  int number;
  // Read from display_options once at the start, so a line is numbered throughout or not at all.
  int movenum;
};

// Writes the first move number itself. With Black to move at move 12 the line opens " 12. ...",
// and the appended moves continue it as " Nf6 13. e4".
void StartLineText(LineText* t, int side_to_move) {
  t->text[0] = 0;
  t->length = 0;
  t->number = move_number;
  t->movenum = (display_options & 0x40) != 0;
  if (t->movenum) {
    Append(t->text, kLineSize, &t->length, " %d.", t->number);
    if (!side_to_move) Append(t->text, kLineSize, &t->length, " ...");
  }
}

// The move's text, from the position before it is made.
void AppendLineText(LineText* t, SearchTree* tree, int ply, int side, Move m) {
  // Ply 1 is left out because StartLineText has already written its number.
  if (t->movenum && side && ply > 1) Append(t->text, kLineSize, &t->length, " %d.", t->number);
  Append(t->text, kLineSize, &t->length, " %s", FormatMoveSAN(m, tree, ply, side));
  if (!side) t->number++;
}

// Formatting must come before MakeMove, because the SAN text is worked out from the position in
// which the move is still to be played.
void AppendLineMove(LineText* t, SearchTree* tree, int ply, int side, Move m) {
  AppendLineText(t, tree, ply, side, m);
  MakeMove(tree, ply, m, side);
}

// Callback for ExtendLineFromTable, with the LineText passed as context. Unlike AppendLineMove it
// makes no move itself.
void NoteTableMove(void* context, SearchTree* tree, int ply, int side, Move m) {
  AppendLineText(static_cast<LineText*>(context), tree, ply, side, m);
}

// Undoes plies made down to 1, newest first. Odd plies belong to side_to_move and even ones to the
// other side, so side_to_move must be the side that played ply 1. Moves added by the table
// extension are also read from path_moves, so made must count them.
void TakeBackLine(SearchTree* tree, const PrincipalVariation* line, int made, int side_to_move) {
  for (int ply = made; ply >= 1; ply--)
    UnmakeMove(tree, ply, line->path_moves[ply], (ply & 1) ? side_to_move : !side_to_move);
}

// The line text after the score, cut into pieces of about 34 characters at
// blanks; the pieces after the first start under the first.
void PrintLinePieces(int mask, const char* text) {
  const char* rest = text;
  while (std::strlen(rest) > 34) {
    // The search for a blank starts at offset 34, so a piece is at least 34 characters long and
    // runs on to the end of the word found there. Without a further blank the remainder is printed
    // whole.
    const char* cut = std::strchr(rest + 34, ' ');
    if (!cut) break;
    PrintAndLog(mask, "%.*s\n", static_cast<int>(cut - rest), rest);
    PrintAndLog(mask, "                                    ");
    rest = cut + 1;
  }
  PrintAndLog(mask, "%s\n", rest);
}

}  // namespace

// Scores up to 32467 either way are hundredths of a pawn: 250 gives "   2.50". Beyond that they
// count plies down from 32768: 32760 gives (32768 - 32760) / 2 = 4, shown as "  Mat04". The two
// fixed values 32766 and -32767 are tested first, so they show as plain mate without a number.
// Texts are padded to one width so columns line up.
const char* FormatScore(int score) {
  static char text[32];
  const int magnitude = std::abs(score);
  if (magnitude <= 32467)
    snprintf(text, sizeof(text), "%7.2f", score / 100.0);
  else if (score == 32766)
    snprintf(text, sizeof(text), "   Mate");
  else if (score == -32767)
    snprintf(text, sizeof(text), "  -Mate");
  else if (magnitude > 32768)
    snprintf(text, sizeof(text), score > 0 ? " +infnty" : " -infnty");
  else if (score > 0)
    snprintf(text, sizeof(text), "  Mat%.2d", (32768 - magnitude) / 2);
  else
    snprintf(text, sizeof(text), " -Mat%.2d", (32768 - magnitude) / 2);
  return text;
}

// The same ranges as FormatScore without padding, and with an explicit plus sign on positive pawn
// scores: 250 gives "+2.50". The two functions must be changed together if the mate range moves.
const char* FormatScoreShort(int score) {
  static char text[32];
  const int magnitude = std::abs(score);
  if (magnitude <= 32467)
    snprintf(text, sizeof(text), "%+.2f", score / 100.0);
  else if (score == 32766)
    snprintf(text, sizeof(text), "Mate");
  else if (score == -32767)
    snprintf(text, sizeof(text), "-Mate");
  else if (magnitude > 32768)
    snprintf(text, sizeof(text), score > 0 ? "+infnty" : "-infnty");
  else if (score > 0)
    snprintf(text, sizeof(text), "Mat%.2d", (32768 - magnitude) / 2);
  else
    snprintf(text, sizeof(text), "-Mat%.2d", (32768 - magnitude) / 2);
  return text;
}

// An hour is 360000 centiseconds and a minute 6000, and leftover seconds are dropped. For 4530000
// the hours are 12 and the minutes 755 % 60 = 35, giving " 12:35".
const char* FormatHoursMinutes(int centiseconds) {
  static char text[32];
  snprintf(text, sizeof(text), "%3u:%02u", static_cast<unsigned>(centiseconds) / 360000u,
           static_cast<unsigned>(centiseconds) / 6000u % 60u);
  return text;
}

void PrintVariationLine(SearchTree* tree, int kind, int side_to_move, int time, int score,
                        PrincipalVariation* line) {
  // Output stays quiet until the search passes noise_level nodes or finds a mate score, which
  // keeps short searches from flooding the screen. The flag is only ever set here, so later lines
  // print without passing the test again.
  if (!output_started &&
      (tree->nodes_searched > static_cast<uint64_t>(noise_level) || std::abs(score) > kMateBound))
    output_started = 1;
  // Completed iterations and new best moves have separate display bits, so the user can switch
  // them independently.
  const int mask = kind == 5 ? 4 : 2;

  LineText t;
  StartLineText(&t, side_to_move);
  int side = side_to_move;
  int made = 0;
  for (int ply = 1; ply <= line->pathl; ply++) {
    AppendLineMove(&t, tree, ply, side, line->path_moves[ply]);
    made = ply;
    side = !side;
  }
  // path_hash tells how the line ended. For 1 the extension carries on from the last move made,
  // with the side then to move, and returns the new total of moves to undo; for 2 only a mark is
  // added.
  if (line->path_hash == 1) {
    made = ExtendLineFromTable(tree, line, made, side, NoteTableMove, &t);
    Append(t.text, kLineSize, &t.length, " <HT>");
  } else if (line->path_hash == 2) {
    Append(t.text, kLineSize, &t.length, " <EGTB>");
  }
  // Stored even while output is still suppressed, so the text matches the latest line in either
  // case.
  snprintf(kibitz_text, sizeof(kibitz_text), "%s", t.text);

  if (output_started) {
    PrintAndLog(mask, "               ");
    PrintAndLog(mask, kind == 6 ? "%2i   %s%s   " : "%2i-> %s%s   ", iteration_depth,
                FormatTime(time), FormatScore(score));
    PrintLinePieces(mask, t.text[0] == ' ' ? t.text + 1 : t.text);
    SendKibitz(end_time - start_time, kind, iteration_depth, best_line_value,
               tree->nodes_searched, 0, static_cast<int>(tree->egtb_probes_successful),
               kibitz_text);
  }
  // Must run on both paths, shown or not, since the moves were made on the tree before the output
  // test.
  TakeBackLine(tree, line, made, side_to_move);
}

// The meaning of score and flag depends on kind. For kind 1 score is a number of moves to mate,
// positive when the program mates; otherwise it is a search score. flag is a processor percentage
// for kind 2 and marks a re-search for kind 6. Higher kibitz and whisper levels let more kinds
// through, and kibitz wins when both levels allow a line.
void SendKibitz(int time, int kind, int depth, int score, uint64_t nodes, int flag, int hits,
                const char* text) {
  // Also suppresses the xboard "post" line below.
  if (puzzling) return;
  char prefix[64];
  if (channel_title[0] && tell_channel)
    snprintf(prefix, sizeof(prefix), "tell %d (%s) ", tell_channel, channel_title);
  else if (tell_channel)
    snprintf(prefix, sizeof(prefix), "tell %d", tell_channel);
  else
    snprintf(prefix, sizeof(prefix), "whisper");
  const char* star = ics_mode ? "*" : "";

  switch (kind) {
    case 1:
      if (kibitz_level && score > 0)
        printf("%skibitz mate in %d moves.\n\n", star, score);
      else if (whisper_level && score > 0)
        printf("%s%s mate in %d moves.\n\n", star, prefix, score);
      if (kibitz_level && score < 0) printf("%s%s mated in %d moves.\n\n", star, prefix, -score);
      break;
    case 2:
    case 3: {
      if (kind == 2) {
        // Time is in centiseconds, so nodes * 100 / time is nodes per second: 3000000 nodes in 200
        // centiseconds give 1500000, shown as 1500k. A zero time would divide by zero, so the node
        // count stands in for the rate.
        const uint64_t rate = (time ? nodes * 100 / static_cast<uint64_t>(time) : nodes) / 1000;
        if (kibitz_level >= 2)
          printf("%skibitz ply=%d; eval=%s; nps=%" PRIu64 "k; time=%s; cpu=%d%%; egtb=%d\n", star,
                 depth, FormatScoreShort(score), rate, FormatTimeShort(time), flag, hits);
        else if (whisper_level >= 2)
          printf("%s%s ply=%d; eval=%s; nps=%" PRIu64 "k; time=%s; cpu=%d%%; egtb=%d\n", star,
                 prefix, depth, FormatScoreShort(score), rate, FormatTimeShort(time), flag, hits);
      }
      // Kind 3 needs more than 5000 nodes to be worth sending; kind 2 is sent whatever the count.
      const int worth = nodes > 5000 || kind == 2;
      if (kibitz_level >= 3 && worth)
        printf("%skibitz %s\n", star, text);
      else if (whisper_level >= 3 && worth)
        printf("%s%s %s\n", star, prefix, text);
      break;
    }
    case 4:
      if (kibitz_level >= 4)
        printf("%skibitz %s\n", star, text);
      else if (whisper_level >= 4)
        printf("%s%s %s\n", star, prefix, text);
      break;
    case 5:
      // This leaves only the switch, so a small search is kept from the server but still reaches
      // the "post" line.
      if (nodes <= 5000) break;
      if (kibitz_level >= 5)
        printf("%skibitz d%d-> %s %s %s\n", star, depth, FormatTimeShort(time),
               FormatScoreShort(score), text);
      else if (whisper_level >= 5)
        printf("%s%s d%d-> %s %s %s\n", star, prefix, depth, FormatTimeShort(time),
               FormatScoreShort(score), text);
      break;
    case 6:
      if (nodes <= 5000) break;
      if (kibitz_level >= 6) {
        if (flag)
          printf("%skibitz d%d+ %s >(%s) %s <re-searching>\n", star, depth, FormatTimeShort(time),
                 FormatScoreShort(score), text);
        else
          printf("%skibitz d%d+ %s %s %s\n", star, depth, FormatTimeShort(time),
                 FormatScoreShort(score), text);
      } else if (whisper_level >= 6) {
        if (flag)
          printf("%s%s d%d+ %s >(%s) %s <re-searching>\n", star, prefix, depth,
                 FormatTimeShort(time), FormatScoreShort(score), text);
        else
          printf("%s%s d%d+ %s %s %s\n", star, prefix, depth, FormatTimeShort(time),
                 FormatScoreShort(score), text);
      }
      break;
    default:
      break;
  }
  // Independent of the kibitz and whisper levels. The score and time go out as raw integers, not
  // through the formatters.
  if (post_mode && kind >= 2 && kind <= 6) {
    // A text that mentions "book" loses its first 10 characters; the length test keeps the pointer
    // inside shorter texts.
    const char* pv = std::strstr(text, "book") && std::strlen(text) >= 10 ? text + 10 : text;
    printf("\t%2d  %5d %7d %6" PRIu64 " %s\n", depth, score, time, nodes, pv);
  }
  fflush(stdout);
}

// Plays the line on the tree and takes it back before returning, so line must be playable from the
// current position. It stops at pathl and adds no table marks.
const char* FormatVariation(int side_to_move, SearchTree* tree, PrincipalVariation line) {
  static LineText t;
  StartLineText(&t, side_to_move);
  int side = side_to_move;
  for (int ply = 1; ply <= line.pathl; ply++) {
    AppendLineMove(&t, tree, ply, side, line.path_moves[ply]);
    side = !side;
  }
  TakeBackLine(tree, &line, line.pathl, side_to_move);
  return t.text;
}

void PrintPieceSquareValues(const int8_t* white, const int8_t* black) {
  printf("                 white                      ");
  printf("                 black\n");
  // Index rank * 8 + file puts square 0 at the bottom left, so rank 7 is printed first to show the
  // board from White's side.
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0; file < 8; file++) printf("%4d ", white[rank * 8 + file]);
    printf("    ");
    for (int file = 0; file < 8; file++) printf("%4d ", black[rank * 8 + file]);
    printf("\n");
  }
  fflush(stdout);
}

// Each entry reads ply:left/total. Level 1 shows the root and every ply from 2 to deepest_ply; a
// deeper level shows its own ply alone, indented and tagged with the thread number.
void PrintSplitState(SearchTree* tree, int level, int indent, int deepest_ply) {
  char text[kLineSize];
  int length = 0;
  text[0] = 0;
  int first_ply;
  if (level == 1) {
    int left = 0;
    // Root moves are counted from their status, where bit 0x80 marks one no longer left, unlike
    // deeper plies, whose used moves are zeroed in the list.
    for (int i = 0; i < root_move_count; i++) left += !(root_moves[i].status & 0x80);
    Append(text, kLineSize, &length, "%d:%d/%d  ", 1, left, root_move_count);
    first_ply = 2;
  } else {
    // The "[p%2d] " tag takes 6 columns, so an indent of 10 writes 4 blanks and the entry starts
    // at column 10.
    for (int i = 0; i < indent - 6; i++) Append(text, kLineSize, &length, " ");
    Append(text, kLineSize, &length, "[p%2d] ", tree->thread_id);
    first_ply = level;
  }
  // The root entry already counts as one of the eight on the first row.
  int shown = level == 1 ? 1 : 0;
  for (int ply = first_ply; ply <= deepest_ply && ply <= kMaxPly; ply++) {
    const Move* begin = tree->last[ply];
    const Move* end = tree->last[ply + 1];
    int left = 0;
    for (const Move* m = begin; m < end; m++) left += *m != 0;
    Append(text, kLineSize, &length, "%d:%d/%d  ", ply, left, static_cast<int>(end - begin));
    if (++shown % 8 == 0) Append(text, kLineSize, &length, "\n");
    if (level > 1) break;
  }
  printf("%s\n", text);
  fflush(stdout);
}

void PrintTablebaseLine(SearchTree* tree, int side_to_move) {
  int score;
  // Nothing is printed unless the starting position itself can be probed.
  if (!tablebase_pieces || !ProbeTablebase(tree, 1, side_to_move, &score)) return;
  const int mark_best = nargs > 1 && std::strcmp(args[1], "!") == 0;
  char text[kTablebaseLineSize];
  int length = 0;
  text[0] = 0;
  int number = move_number;
  const int movenum = (display_options & 0x40) != 0;
  if (movenum) {
    Append(text, kTablebaseLineSize, &length, "%d.", number);
    if (!side_to_move) Append(text, kTablebaseLineSize, &length, " ...");
  }
  // The line is walked as game positions at ply 1; the position is put back
  // as it was at the end.
  constexpr int kMaxLine = 1024;
  // One more key than moves, since keys[0] is the starting position.
  static uint64_t keys[kMaxLine + 1];
  const Position saved_position = tree->pos;
  const PlyState saved_state = tree->ply_state[1];
  // The state past the game position is whatever the last move or search
  // left there (castling rights of another game among it).
  tree->ply_state[1] = tree->ply_state[0];
  int side = side_to_move;
  int count = 0;
  keys[0] = tree->pos.hash_key;
  while (count < kMaxLine) {
    Move list[kMaxMovesPerPly];
    Move* end = GenerateCaptures(tree, 1, side, list);
    end = GenerateNonCaptures(tree, 1, side, end);
    Move best = 0;
    int best_value = -999999, legal = 0, unique = 1;
    // Tries every generated move and keeps the best probed value. The generators can give moves
    // that leave the king attacked, so legality is checked after each move is made. Moves whose
    // position cannot be probed count as legal but cannot be chosen.
    for (Move* m = list; m < end; m++) {
      MakeMove(tree, 1, *m, side);
      const int k = side ? tree->pos.white_king : tree->pos.black_king;
      if (!IsSquareAttacked(tree, k, !side)) {
        legal++;
        int v = 0, found = 1;
        if (tree->pos.TotalPieces == 2) {
          // With only the two kings left the value is taken as a draw without a probe.
          v = draw_score[side];
        } else if (ProbeTablebase(tree, 2, !side, &v)) {
          // The probe answers for the opponent, who is to move after m, so its value is negated.
          v = tree->pos.TotalPieces < 3 ? draw_score[side] : -v;
        } else {
          found = 0;
        }
        if (found) {
          if (v > best_value) {
            best_value = v;
            best = *m;
            // A strictly better value clears earlier ties; an equal one keeps the first move found
            // but loses the uniqueness that "!" needs.
            unique = 1;
          } else if (v == best_value) {
            unique = 0;
          }
        }
      }
      UnmakeMove(tree, 1, *m, side);
    }
    // Covers mate, stalemate and a position where no successor could be probed.
    if (!best) break;
    if (movenum && side && count > 0) Append(text, kTablebaseLineSize, &length, " %d.", number);
    Append(text, kTablebaseLineSize, &length, " %s", FormatMoveSAN(best, tree, 1, side));
    // A forced move earns no mark, and neither does the mating move, whose '#' is already in the
    // text.
    if (mark_best && !std::strchr(text, '#') && legal > 1 && unique)
      Append(text, kTablebaseLineSize, &length, "!");
    MakeMove(tree, 1, best, side);
    // MakeMove at ply 1 leaves the new state at ply 2; copying it down lets the next move be made
    // at ply 1 again, so the walk may be longer than the search's ply limit.
    tree->ply_state[1] = tree->ply_state[2];
    count++;
    if (!side) number++;
    side = !side;
    keys[count] = tree->pos.hash_key;
    int repeated = 0;
    // Steps back two half-moves at a time, as only positions with the same side to move can
    // repeat. After move 4, keys[4] is compared with keys[2] and keys[0]. One repetition ends the
    // line, which stops drawn positions from cycling up to kMaxLine.
    for (int i = count - 2; i >= 0; i -= 2) repeated |= keys[i] == keys[count];
    if (repeated || std::strchr(text, '#')) break;
  }
  tree->pos = saved_position;
  tree->ply_state[1] = saved_state;

  const char* rest = text;
  while (std::strlen(rest) > 72) {
    const char* cut = nullptr;
    // Rows break at the first blank from column 64 on, and that blank is dropped from the next
    // row.
    for (int i = 64; i < 80 && rest[i]; i++)
      if (rest[i] == ' ') {
        cut = rest + i;
        break;
      }
    if (!cut) cut = rest + 80;
    printf("%.*s\n", static_cast<int>(cut - rest), rest);
    rest = *cut == ' ' ? cut + 1 : cut;
  }
  printf("%s\n", rest);
  fflush(stdout);
}
