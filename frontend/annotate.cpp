// Game annotation: every game of a PGN file is replayed; for the moves of the
// chosen side and range the position is searched over all legal moves and
// over the move played, and where the played move scores worse than the best
// by more than a margin the engine's lines go in as comments and variations.
// "annotate" writes PGN (.can) with numeric glyphs, "annotateh" an HTML page
// (.html) with board diagrams and text symbols.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

// Longer searches than this many seconds are taken as this many, so that
// three times the time still fits the clock's range.
constexpr long kMostSeconds = 100000;

struct Annotation {
  FILE* in;
  FILE* out;
  // A word holds at most kWordSize - 1 characters, so the name always fits.
  char out_name[kWordSize + 8];
  int html;
  const char* suffix;  // ends every header and comment line
  char colour[kWordSize];
  int first_move, last_move;
  int margin;  // centipawns
  int time;    // centiseconds per search
  int nmoves;
  int white, black;  // the sides annotated in the current game
  // The output line of the current move.
  int line_open;  // a White move is written and its line not yet ended
  int commented;  // a comment came after the last move written
  // Settings the run changes, put back at its end.
  int saved_swindle_mode, saved_ponder_on, saved_depth_limit, saved_time_limit;
};

struct SearchResult {
  int value;
  PrincipalVariation line;
};

// Text from a PGN file or the command line as it may stand in the output:
// markup characters escaped in HTML, quotes and backslashes in a PGN tag.
std::string OutputText(const char* text, int html) {
  std::string escaped;
  for (const char* c = text; *c; c++) {
    if (html && *c == '<') escaped += "&lt;";
    else if (html && *c == '>') escaped += "&gt;";
    else if (html && *c == '&') escaped += "&amp;";
    else if (html && *c == '"') escaped += "&quot;";
    else if (!html && (*c == '"' || *c == '\\')) escaped += std::string("\\") + *c;
    else escaped += *c;
  }
  return escaped;
}

void WriteTag(const Annotation* a, const char* name, const char* value) {
  fprintf(a->out, "[%s \"%s\"]%s\n", name, OutputText(value, a->html).c_str(), a->suffix);
}

void WriteHtmlHeader(const Annotation* a, const char* name) {
  fprintf(a->out, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n");
  fprintf(a->out, "  \"http://www.w3.org/TR/REC-html40/loose.dtd\">\n");
  fprintf(a->out, "<HTML>\n");
  fprintf(a->out, "<HEAD><TITLE>%s</TITLE>\n", OutputText(name, 1).c_str());
  fprintf(a->out, "<LINK rev=\"made\" href=\"./\"></HEAD>\n");
  fprintf(a->out, "<BODY BGColor=\"#ffffff\" text=\"#000000\" link=\"#0000ee\" vlink=\"#551a8b\">\n");
}

void WriteGameHeader(const Annotation* a) {
  WriteTag(a, "Event", pgn_tags.event);
  WriteTag(a, "Site", pgn_tags.site);
  WriteTag(a, "Date", pgn_tags.date);
  WriteTag(a, "Round", pgn_tags.round);
  WriteTag(a, "White", pgn_tags.white);
  WriteTag(a, "WhiteElo", pgn_tags.white_elo);
  WriteTag(a, "Black", pgn_tags.black);
  WriteTag(a, "BlackElo", pgn_tags.black_elo);
  WriteTag(a, "Result", pgn_tags.result);
  if (initial_position_text[0]) {
    WriteTag(a, "FEN", CompleteFen(initial_position_text));
    WriteTag(a, "SetUp", "1");
  }
  fprintf(a->out, "[Annotator \"Tuvrak v%s\"]%s\n", kVersionText, a->suffix);
  const char* colour = a->colour;
  // A player's name may hold a 'b' or a 'w' of its own.
  const int side = std::strlen(colour) <= 2;
  if (side && (!std::strcmp(colour, "bw") || !std::strcmp(colour, "wb")))
    fprintf(a->out, "{annotating both black and white moves.}%s\n", a->suffix);
  else if (side && std::strchr(colour, 'b'))
    fprintf(a->out, "{annotating only black moves.}%s\n", a->suffix);
  else if (side && std::strchr(colour, 'w'))
    fprintf(a->out, "{annotating only white moves.}%s\n", a->suffix);
  else
    fprintf(a->out, "{annotating for player %s}%s\n", OutputText(colour, a->html).c_str(),
            a->suffix);
  fprintf(a->out, "{using a scoring margin of %s pawns.}%s\n", FormatScoreShort(a->margin),
          a->suffix);
  fprintf(a->out, "{search time limit is %s}%s\n%s\n", FormatTimeShort(a->time), a->suffix,
          a->suffix);
}

// The sides to annotate in this game; 0 (with the message) when the colour
// or player names none.
int ChooseSides(Annotation* a) {
  const char* colour = a->colour;
  a->white = a->black = 0;
  if (std::strlen(colour) > 2) {
    if (std::strstr(pgn_tags.white, colour))
      a->white = 1;
    else if (std::strstr(pgn_tags.black, colour))
      a->black = 1;
    else
      printf("Player name doesn't match any PGN name tag, retry\n");
  } else if (!std::strcmp(colour, "w")) {
    a->white = 1;
  } else if (!std::strcmp(colour, "b")) {
    a->black = 1;
  } else if (!std::strcmp(colour, "wb") || !std::strcmp(colour, "bw")) {
    a->white = a->black = 1;
  } else {
    printf("invalid color specification, retry\n");
  }
  return a->white || a->black;
}

// A game gets only the tags it has: PGN's marks of the unknown for the rest,
// not the values of the game before it.
void ClearGameTags() {
  PGNTags& t = pgn_tags;
  std::strcpy(t.event, "?");
  std::strcpy(t.site, "?");
  std::strcpy(t.date, "????.??.??");
  std::strcpy(t.round, "?");
  std::strcpy(t.white, "?");
  t.white_elo[0] = 0;
  std::strcpy(t.black, "?");
  t.black_elo[0] = 0;
  std::strcpy(t.result, "*");
}

// The start position at move 1 with White to move and no tags; a FEN tag
// read after this sets up its own.
void PrepareGame(SearchTree* tree) {
  ClearGameTags();
  initial_position_text[0] = 0;
  SetStartPosition(&tree->ply_state[0]);
  wtm = 1;
  move_number = 1;
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  game_over = 0;
}

void WriteMove(Annotation* a, const char* san) {
  if (a->commented) {
    fprintf(a->out, "%3d.%s%8s\n", move_number, wtm ? "" : "     ...", san);
    a->commented = 0;
    a->line_open = 0;
  } else if (wtm) {
    fprintf(a->out, "%3d.%8s", move_number, san);
    a->line_open = 1;
  } else {
    fprintf(a->out, "%8s\n", san);
    a->line_open = 0;
  }
}

// A comment goes on lines of its own: a White move's line ends first.
void EndMoveLine(Annotation* a) {
  if (!a->line_open) return;
  fprintf(a->out, "%s\n", a->suffix);
  a->line_open = 0;
}

void WriteLineComment(const Annotation* a, const SearchResult& r) {
  SearchTree* tree = root_tree;
  tree->ply_state[1] = tree->ply_state[0];
  fprintf(a->out, "                ({%d:%s}", r.line.path_depth, FormatScoreShort(r.value));
  fprintf(a->out, " %s", FormatVariation(wtm, tree, r.line));
  fprintf(a->out, " %s)%s\n", FormatScoreSymbol(a->html, wtm, r.value), a->suffix);
}

// Takes a move out of the root list, so that the next search finds the
// best of the others.
void RemoveRootMove(Move move) {
  for (int i = 0; i < root_move_count; i++) {
    if (root_moves[i].move != move) continue;
    for (int j = i; j + 1 < root_move_count; j++) root_moves[j] = root_moves[j + 1];
    root_move_count--;
    return;
  }
}

void PrintSearchBanner(const char* text, const char* rule) {
  PrintAndLog(4095, "\n              %s", text);
  PrintAndLog(4095, "%s\n", rule);
}

// Searches the position of the played move over all legal moves (up to
// |nmoves| times, each without the best moves found before), and the played
// move alone when none of those found it; writes the comment. Returns the
// depth of the first search.
int AnnotateMove(Annotation* a, Move played) {
  SearchTree* tree = root_tree;
  const int searches = std::abs(a->nmoves);
  thinking = 1;
  tree->ply_state[1] = tree->ply_state[0];
  BuildRootMoveList(wtm);
  std::vector<SearchResult> best;
  SearchResult played_result = {0, {}};
  int have_played = 0;
  int first_depth = 0;
  for (int i = 0; i < searches && root_move_count > 0; i++) {
    PrintSearchBanner("Searching all legal moves.", "----------------------------------");
    ClearHashTables();
    if (i == 0) {
      search_time_limit = a->time;
    } else {
      search_time_limit = 3 * a->time;
      search_depth_limit = first_depth;
    }
    const int value = Iterate(wtm, 4, 1);
    search_depth_limit = a->saved_depth_limit;
    best.push_back({value, tree->best_line[0]});
    if (i == 0) first_depth = tree->best_line[0].path_depth;
    const Move first = tree->best_line[0].pathl ? tree->best_line[0].path_moves[1] : 0;
    if (!first) break;
    if (first == played) {
      played_result = best.back();
      have_played = 1;
    }
    RemoveRootMove(first);
    if (have_played && a->margin >= 0 && a->nmoves > 0 && played_result.value + a->margin > value)
      break;
  }
  if (!have_played) {
    PrintSearchBanner("Searching only the move played in game.", "--------------------");
    ClearHashTables();
    search_move = static_cast<int>(played);
    search_time_limit = first_depth == a->saved_depth_limit ? a->time : 3 * a->time;
    search_depth_limit = first_depth;
    played_result.value = Iterate(wtm, 4, 0);
    played_result.line = tree->best_line[0];
    search_depth_limit = a->saved_depth_limit;
    search_time_limit = a->time;
  }
  thinking = 0;
  if (best.empty()) return first_depth;
  const Move best_first = best[0].line.pathl ? best[0].line.path_moves[1] : 0;
  if (played_result.line.path_depth >= 2 && played_result.value + a->margin < best[0].value &&
      !(best_first == played && a->margin >= 0 && a->nmoves == 1)) {
    EndMoveLine(a);
    if (a->html) WriteHtmlBoard(tree, wtm, a->out);
    WriteLineComment(a, played_result);
    for (const SearchResult& r : best)
      if (r.line.pathl && r.line.path_moves[1] != played) WriteLineComment(a, r);
    if (a->html) fprintf(a->out, "<br>\n");
    a->commented = 1;
  }
  return first_depth;
}

// A move that a comment or variation of the game suggests: searched alone.
void SearchSuggestion(Annotation* a, Move move, int depth) {
  SearchTree* tree = root_tree;
  PrintSearchBanner("Searching only the move suggested.", "--------------------");
  thinking = 1;
  search_move = static_cast<int>(move);
  search_time_limit = 3 * a->time;
  search_depth_limit = depth;
  ClearHashTables();
  tree->ply_state[1] = tree->ply_state[0];
  const int value = Iterate(wtm, 4, 0);
  search_depth_limit = a->saved_depth_limit;
  search_time_limit = a->time;
  search_move = 0;
  thinking = 0;
  const PrincipalVariation line = tree->best_line[0];
  if (line.path_depth < 2 || line.pathl == 0) return;
  EndMoveLine(a);
  fprintf(a->out, "                ({suggested %d:%s}", line.path_depth, FormatScoreShort(value));
  tree->ply_state[1] = tree->ply_state[0];
  int side = wtm;
  for (int ply = 1; ply <= line.pathl; ply++) {
    fprintf(a->out, " %s", FormatMoveSAN(line.path_moves[ply], tree, ply, side));
    MakeMove(tree, ply, line.path_moves[ply], side);
    side = !side;
  }
  for (int ply = line.pathl; ply >= 1; ply--) {
    side = !side;
    UnmakeMove(tree, ply, line.path_moves[ply], side);
  }
  fprintf(a->out, " %s)%s\n", FormatScoreSymbol(a->html, wtm, value), a->suffix);
  a->commented = 1;
}

// The moves of one game, from the first move token (in input_line). Ends at
// the first token that is no legal move (the result, or where the move text
// breaks off) and returns what the reader gave last: 0 such a token, -1 the
// end of the file or of the game (the next game's tags wait unread).
int AnnotateMoves(Annotation* a) {
  SearchTree* tree = root_tree;
  a->line_open = 0;
  // The header ends in comments: a game that Black begins numbers its move.
  a->commented = !wtm;
  for (;;) {
    const int parsed = ParsePGNMove(input_line, tree, 0, wtm);
    if (parsed <= 0) return 0;
    const Move move = static_cast<Move>(parsed);
    char san[kWordSize];
    snprintf(san, sizeof(san), "%s", FormatMoveSAN(move, tree, 0, wtm));
    WriteGameSlot(2 * move_number - wtm - 1, san);
    PrintAndLog(0x80, "%s(%d): %s\n", wtm ? "White" : "Black", move_number, san);
    WriteMove(a, san);
    // A suggestion after a move not annotated is searched as deep as the
    // user's depth limit allows.
    int depth = a->saved_depth_limit;
    const int selected = wtm ? a->white : a->black;
    if (selected && move_number >= a->first_move && move_number <= a->last_move)
      depth = AnnotateMove(a, move);
    int token;
    while ((token = ReadPGNToken(a->in, 4)) == 2) {
      const int suggested = ParsePGNMove(input_line, tree, 0, wtm);
      if (suggested > 0) SearchSuggestion(a, static_cast<Move>(suggested), depth);
    }
    MakeMoveRoot(tree, move, wtm);
    wtm = !wtm;
    if (wtm) move_number++;
    if (token != 0) return token;
  }
}

// Every way out closes both files and puts the settings and the game in
// progress back.
void FinishAnnotation(Annotation* a, const GameInProgress* game, int complete) {
  if (complete) {
    fprintf(a->out, "%s\n", a->suffix);
    if (a->html) fprintf(a->out, "</BODY>\n</HTML>\n");
  }
  fclose(a->in);
  // A full disk loses the annotations: that is told.
  CloseOutputFile(a->out, a->out_name);
  PutGameBack(game);
  // The user's "st" holds for the game again.
  search_time_limit = a->saved_time_limit;
  search_depth_limit = a->saved_depth_limit;
  search_move = 0;
  thinking = 0;
  annotate_mode = 0;
  swindle_mode = a->saved_swindle_mode;
  ponder_on = a->saved_ponder_on;
}

}  // namespace

const char* FormatScoreSymbol(int text_form, int mover_wtm, int score) {
  const int white_score = mover_wtm ? score : -score;
  if (white_score > 150) return text_form ? "+-" : "$18";
  if (white_score > 70) return text_form ? "+/-" : "$16";
  if (white_score > 30) return text_form ? "+=" : "$14";
  if (white_score < -150) return text_form ? "-+" : "$19";
  if (white_score < -70) return text_form ? "-/+" : "$17";
  if (white_score < -30) return text_form ? "=+" : "$15";
  return text_form ? "=" : "$10";
}

void WriteHtmlBoard(SearchTree* tree, int side, FILE* out) {
  static const char* const kImageCode[8] = {"sq", "p", "n", "k", "", "b", "r", "q"};
  fprintf(out, "<br>\n");
  fprintf(out, "<TABLE Border=1 CellSpacing=0 CellPadding=0>\n\n");
  for (int r = 7; r >= 0; r--) {
    fprintf(out, "<TR>\n");
    for (int f = 0; f < 8; f++) {
      const int code = tree->pos.board[Square(f, r)];
      const int kind = std::abs(code);
      const char square_colour = (r + f) & 1 ? 'w' : 'b';
      char alt[4] = " ";
      char image[4] = "sq";
      if (code) {
        snprintf(alt, sizeof(alt), "%s%c", code > 0 ? "" : "*", piece_letters[kind]);
        snprintf(image, sizeof(image), "%c%s", code > 0 ? 'w' : 'b', kImageCode[kind]);
      }
      fprintf(out, "<TD><IMG ALT=\"%s\" SRC=\"bitmaps/%c%s.gif\"></TD>\n", alt, square_colour,
              image);
    }
    fprintf(out, "</TR>\n\n");
  }
  fprintf(out, "</TABLE>\n");
  fprintf(out, side ? "<H2>White to move.</H2>\n" : "<H2>Black to move.</H2>\n");
  fprintf(out, "<BR>\n");
}

namespace {

constexpr const char* kAnnotateUsage =
    "usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n";

// The words after the file name; 0 when one of them is no number of its kind.
int ReadParameters(Annotation* a) {
  // The words are copied: a FEN tag runs a command line that splits anew.
  snprintf(a->colour, sizeof(a->colour), "%s", args[2]);
  a->first_move = 1;
  a->last_move = 999;
  char first[kWordSize] = "", last[kWordSize] = "";
  const char* dash = std::strchr(args[3], '-');
  if (dash) {
    snprintf(first, sizeof(first), "%.*s", static_cast<int>(dash - args[3]), args[3]);
    snprintf(last, sizeof(last), "%s", dash + 1);
  } else {
    snprintf(first, sizeof(first), "%s", args[3]);
  }
  // A range open at its end ("20-") runs to the last move.
  if (!ReadIntInRange(first, 0, kMostMoves, &a->first_move) ||
      (dash && last[0] && !ReadIntInRange(last, 0, kMostMoves, &a->last_move)))
    return 0;
  // Beyond a mate score in either direction a margin means nothing more.
  double margin = 0;
  if (!ReadDecimalInRange(args[4], -327.68, 327.68, &margin)) return 0;
  a->margin = static_cast<int>(std::lround(margin * 100));
  // Seconds with a decimal fraction; no time at all would leave each search
  // to the game's clock.
  const int time = ParseDecimalSeconds(args[5]);
  if (time <= 0) return 0;
  a->time = time < kMostSeconds * 100 ? time : static_cast<int>(kMostSeconds * 100);
  a->nmoves = 1;
  if (nargs > 6 && !ReadIntInRange(args[6], -kMaxMovesPerPly, kMaxMovesPerPly, &a->nmoves))
    return 0;
  // No best-move search would leave nothing to compare the played move with.
  if (a->nmoves == 0) a->nmoves = 1;
  return 1;
}

}  // namespace

void AnnotateGame() {
  SearchTree* tree = root_tree;
  // Split again without '/', so that a file name keeps its directories.
  nargs = SplitWords(input_line, " \t;", args);
  Annotation a = {};
  if (nargs < 6 || !ReadParameters(&a)) {
    printf("%s", kAnnotateUsage);
    return;
  }
  a.html = !std::strcmp(args[0], "annotateh");
  a.suffix = a.html ? "<br>" : "";
  ReadRefusal refusal;
  a.in = OpenFileToRead(args[1], "rb", 0, &refusal);
  if (!a.in) {
    if (refusal.kind == kReadRefused)
      PrintAndLog(4095, "%s %s, not read.\n", args[1], refusal.reason);
    else
      PrintAndLog(4095, "unable to open %s for input\n", args[1]);
    return;
  }
  char* const out_name = a.out_name;
  snprintf(out_name, sizeof(a.out_name), "%s%s", args[1], a.html ? ".html" : ".can");
  // Writing over one of the program's own files would empty it.
  if (const char* kind = FindOwnFile(out_name)) {
    PrintAndLog(4095, "%s is this program's own %s, nothing written.\n", out_name, kind);
    fclose(a.in);
    return;
  }
  a.out = fopen(out_name, "w");
  if (!a.out) {
    PrintAndLog(4095, "unable to open %s for output\n", out_name);
    fclose(a.in);
    return;
  }
  if (a.html) WriteHtmlHeader(&a, out_name);

  GameInProgress game;
  SetGameAside(&game);
  annotate_mode = 1;
  a.saved_swindle_mode = swindle_mode;
  a.saved_ponder_on = ponder_on;
  a.saved_depth_limit = search_depth_limit;
  a.saved_time_limit = search_time_limit;
  swindle_mode = 0;
  ponder_on = 0;
  ReadPGNToken(nullptr, 0);
  PrepareGame(tree);
  for (;;) {
    // Each game is read on its own: the next game's first tag line ends
    // it and is taken only once this game's tags are cleared.
    int token;
    while ((token = ReadPGNToken(a.in, 3)) == 1) {
    }
    if (token < 0) break;
    WriteGameHeader(&a);
    if (!ChooseSides(&a)) {
      FinishAnnotation(&a, &game, 0);
      return;
    }
    token = AnnotateMoves(&a);
    fprintf(a.out, "\n       %s %s\n", OutputText(pgn_tags.result, a.html).c_str(), a.suffix);
    fprintf(a.out, "%s\n", a.suffix);
    // The next game's position is set up before its tags are read: a FEN
    // tag among them sets up its own.
    PrepareGame(tree);
    while (token == 0) token = ReadPGNToken(a.in, 3);
    if (ReadPGNToken(a.in, 5) < 0) break;
  }
  FinishAnnotation(&a, &game, 1);
}

int HandleAnnotate(SearchTree*) {
  if (thinking || pondering) return 2;
  AnnotateGame();
  return 1;
}
