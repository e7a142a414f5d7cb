// PGN reading: one token at a time from a game file. Tag pairs are stored in
// pgn_tags, a FEN tag sets up its position, move numbers, NAGs, results,
// comments and variations are taken apart so that only moves come back.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"

int play_percent = 0;

namespace {

// Lines are read whole, whatever their length.
std::string pgn_line;
size_t line_at = 0;
int line_pending = 0;
int lines_read = 0;
// Moves delivered since the reader was reset; a tag line after them begins
// the next game.
int moves_delivered = 0;
// Mode 3 met the next game's first tag line; it is left unread.
int next_game_waiting = 0;
// The moves of a comment's list that mode 1 has still to deliver.
std::vector<std::string> suggestions;
size_t next_suggestion = 0;

constexpr int kMaxCandidate = 64;
constexpr int kMaxCommentLines = 100;

int ReadWholeLine(FILE* file, std::string* line) {
  line->clear();
  // Typed moves come through the console's own input buffer, which may
  // already hold them.
  if (file == stdin) {
    char text[kInputLineSize];
    if (ReadInputLine(text, 1) <= 0) return 0;
    line->assign(text);
    return 1;
  }
  // A line without end (a file of one endless line) is cut rather than
  // held whole; no real PGN line comes near the bound.
  constexpr size_t kMostLine = 1 << 20;
  int c;
  int any = 0;
  while ((c = fgetc(file)) != EOF && c != '\n') {
    any = 1;
    if (line->size() < kMostLine) line->push_back(static_cast<char>(c));
  }
  if (line->size() == kMostLine)
    PrintAndLog(4095, "ERROR.  line longer than %d characters, cut\n", static_cast<int>(kMostLine));
  if (c == EOF && !any) return 0;
  // A zero byte would end the text early.
  for (char& ch : *line)
    if (ch == 0) ch = ' ';
  const size_t cr = line->find('\r');
  if (cr != std::string::npos) (*line)[cr] = ' ';
  return 1;
}

void CopyCut(char* field, size_t size, const char* text, size_t length) {
  if (length > size - 1) length = size - 1;
  std::memcpy(field, text, length);
  field[length] = 0;
}

void SetInputLine(const char* text, size_t length) {
  CopyCut(input_line, sizeof(input_line), text, length);
}

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// A tag line: "[Name "value"]". The name is compared whole, so EventDate or
// WhiteFideId never stand for Event or White.
int HandleTagLine(const std::string& line) {
  SetInputLine(line.data(), line.size());
  const size_t open = line.find('"');
  if (open == std::string::npos) return 1;
  // The value ends at the first quote that no backslash escapes.
  std::string value;
  size_t close = open + 1;
  for (; close < line.size() && line[close] != '"'; close++) {
    if (line[close] == '\\' && close + 1 < line.size()) close++;
    value.push_back(line[close]);
  }
  if (close >= line.size()) return 1;
  const size_t bracket = line.find('[');
  size_t name_start = bracket + 1;
  while (name_start < open && IsBlank(line[name_start])) name_start++;
  size_t name_end = name_start;
  while (name_end < open && !IsBlank(line[name_end]) && line[name_end] != '"') name_end++;
  const std::string name = line.substr(name_start, name_end - name_start);
  struct Tag {
    const char* name;
    char* text;
    size_t size;
  };
  const Tag tags[] = {
      {"Event", pgn_tags.event, sizeof(pgn_tags.event)},
      {"Site", pgn_tags.site, sizeof(pgn_tags.site)},
      {"Round", pgn_tags.round, sizeof(pgn_tags.round)},
      {"Date", pgn_tags.date, sizeof(pgn_tags.date)},
      {"WhiteElo", pgn_tags.white_elo, sizeof(pgn_tags.white_elo)},
      {"White", pgn_tags.white, sizeof(pgn_tags.white)},
      {"BlackElo", pgn_tags.black_elo, sizeof(pgn_tags.black_elo)},
      {"Black", pgn_tags.black, sizeof(pgn_tags.black)},
      {"Result", pgn_tags.result, sizeof(pgn_tags.result)},
  };
  for (const Tag& tag : tags) {
    if (name != tag.name) continue;
    CopyCut(tag.text, tag.size, value.data(), value.size());
    return 1;
  }
  if (name == "FEN") {
    static const char kCommand[] = "setboard ";
    if (sizeof(kCommand) - 1 + value.size() >= sizeof(input_line)) {
      PrintAndLog(4095, "ERROR.  FEN tag longer than %d characters, ignored\n",
                  static_cast<int>(sizeof(input_line) - sizeof(kCommand)));
    } else {
      snprintf(input_line, sizeof(input_line), "%s%s", kCommand, value.c_str());
      SetBoardFromInputLine(root_tree);
    }
    SetInputLine(line.data(), line.size());
  }
  return 1;
}

// Reads the next line into pgn_line. A tag line is handled at once (1);
// any other line becomes the pending line (0); -1 at the end of the file.
// A line with '%' in its first column is an escape for other programs.
int IsEscapeLine(const std::string& line) { return !line.empty() && line[0] == '%'; }

int IsTagLine(const std::string& line) {
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) first++;
  return first < line.size() && line[first] == '[';
}

int NextLine(FILE* file, int one_game) {
  do {
    if (!ReadWholeLine(file, &pgn_line)) return -1;
    lines_read++;
  } while (IsEscapeLine(pgn_line));
  line_at = 0;
  if (IsTagLine(pgn_line)) {
    line_pending = 0;
    if (one_game && moves_delivered) {
      next_game_waiting = 1;
      return -1;
    }
    return HandleTagLine(pgn_line);
  }
  line_pending = 1;
  return 0;
}

// The move number in front of a word ("12.", "12..."): digits and dots up
// to the last dot of that run. Without a dot nothing is taken, so "0-0" stays
// a castling and "1-0" a result.
size_t MoveNumberLength(const char* word, size_t length) {
  size_t n = 0, taken = 0;
  while (n < length && (std::isdigit(static_cast<unsigned char>(word[n])) || word[n] == '.')) {
    if (word[n] == '.') taken = n + 1;
    n++;
  }
  return taken;
}

int IsMoveCandidate(const char* word, size_t length) {
  if ((length == 3 && !std::strncmp(word, "0-0", 3)) ||
      (length == 5 && !std::strncmp(word, "0-0-0", 5)))
    return 1;
  const size_t skip = MoveNumberLength(word, length);
  return skip < length && std::isalpha(static_cast<unsigned char>(word[skip]));
}

// A word written as a move: SAN (also with the from-square, as coordinate
// moves are) or castling, with its check and annotation marks. Comment text
// around the moves is no move.
int LooksLikeMoveText(const char* word, size_t length) {
  static const std::regex kMove(
      "([KQRBN]?[a-h]?[1-8]?x?[a-h][1-8](=?[QRBNqrbn])?|[O0]-[O0](-[O0])?)[+#]?[!?]*");
  const size_t skip = MoveNumberLength(word, length);
  return std::regex_match(word + skip, word + length, kMove);
}

// Walks a comment or variation from its opening bracket to the point where
// every bracket is closed again, over as many lines as it takes. Kept in
// candidates: the first word inside a variation that reads as a move (the
// rest of it is the line that follows), and every move of a comment, which
// may list several ("{Nf6, d6}"). 0 normally, -1 at the end of the file.
int SkipComment(FILE* file, std::vector<std::string>* candidates) {
  constexpr size_t kMostCandidates = 64;
  int braces = 0, parentheses = 0, brackets = 0;
  int lines = 0;
  const int first_line = lines_read;
  const int list = pgn_line[line_at] == '{';
  int position = 0;
  candidates->clear();
  for (;;) {
    while (line_at < pgn_line.size()) {
      const char c = pgn_line[line_at];
      // Braces do not nest: inside a comment only '}' means anything.
      if (braces && c != '}' && std::strchr("{()[];", c)) {
        line_at++;
        continue;
      }
      if (c == ';') {
        line_at = pgn_line.size();
        continue;
      }
      if (c == '{' || c == '}' || c == '(' || c == ')' || c == '[' || c == ']') {
        if (c == '{') braces = 1;
        else if (c == '}') braces = 0;
        else if (braces == 0 && c == '(') parentheses++;
        else if (braces == 0 && c == ')') parentheses--;
        else if (braces == 0 && c == '[') brackets++;
        else if (braces == 0 && c == ']') brackets--;
        line_at++;
        if (braces <= 0 && parentheses <= 0 && brackets <= 0) return 0;
        continue;
      }
      // Commas part the moves of a list.
      if (IsBlank(c) || c == ',') {
        line_at++;
        continue;
      }
      size_t end = line_at;
      while (end < pgn_line.size() && !IsBlank(pgn_line[end]) &&
             !std::strchr("{}()[];,", pgn_line[end]))
        end++;
      const char* word = pgn_line.data() + line_at;
      const size_t length = end - line_at;
      // A comment that holds a FEN (as pgn-extract writes after each move)
      // is a position: its en-passant square would read as a pawn move.
      if (list && std::count(word, word + length, '/') == 7) {
        position = 1;
        candidates->clear();
      }
      const int take = list ? !position && candidates->size() < kMostCandidates &&
                                  LooksLikeMoveText(word, length)
                            : candidates->empty() && IsMoveCandidate(word, length);
      if (take)
        candidates->push_back(std::string(word, length < kMaxCandidate ? length : kMaxCandidate));
      line_at = end;
    }
    if (++lines >= kMaxCommentLines) {
      PrintAndLog(4095, "ERROR.  comment spans over 100 lines, starting at line %d\n", first_line);
      line_pending = 0;
      return 0;
    }
    // Tag lines inside a comment are comment text too; escape lines are not.
    do {
      if (!ReadWholeLine(file, &pgn_line)) {
        line_pending = 0;
        return -1;
      }
      lines_read++;
    } while (IsEscapeLine(pgn_line));
    line_at = 0;
  }
}

// "{play N}" right behind a move on its line: the book builder's percentage.
void ReadPlayPercent() {
  size_t at = line_at;
  while (at < pgn_line.size() && IsBlank(pgn_line[at])) at++;
  if (at >= pgn_line.size() || pgn_line[at] != '{') return;
  const size_t close = pgn_line.find('}', at);
  if (close == std::string::npos) return;
  const size_t play = pgn_line.find("play", at);
  if (play == std::string::npos || play > close) return;
  const size_t number = pgn_line.find("play ", at);
  if (number != std::string::npos && number < close)
    play_percent = std::atoi(pgn_line.c_str() + number + 5);
}

int IsEnpassantRemark(const char* word, size_t length) {
  return (length == 4 && !std::strncmp(word, "e.p.", 4)) ||
         (length == 2 && !std::strncmp(word, "ep", 2));
}

// "0-0" or "0-0-0", with a check or mate mark or not.
int IsZeroCastling(const char* text) {
  if (std::strncmp(text, "0-0", 3)) return 0;
  const char* rest = text + 3;
  if (!std::strncmp(rest, "-0", 2)) rest += 2;
  return !std::strcmp(rest, "") || !std::strcmp(rest, "+") || !std::strcmp(rest, "#");
}

}  // namespace

int ReadPGNToken(FILE* file, int mode) {
  if (!file) {
    line_pending = 0;
    lines_read = 0;
    pgn_line.clear();
    line_at = 0;
    moves_delivered = 0;
    next_game_waiting = 0;
    suggestions.clear();
    return 0;
  }
  if (mode == -2) return lines_read;
  if (mode == -1) line_pending = 0;
  if (mode == 5) {
    if (!next_game_waiting) return -1;
    next_game_waiting = 0;
    moves_delivered = 0;
    return HandleTagLine(pgn_line);
  }
  const int one_game = mode == 3 || mode == 4;
  if (mode == 3) mode = 0;
  if (mode == 4) mode = 1;
  if (mode == 1 && next_suggestion < suggestions.size()) {
    const std::string& move = suggestions[next_suggestion++];
    SetInputLine(move.data(), move.size());
    return 2;
  }
  suggestions.clear();
  next_suggestion = 0;
  if (next_game_waiting) return -1;
  play_percent = 0;
  for (;;) {
    if (!line_pending) {
      const int got = NextLine(file, one_game);
      if (got < 0) return -1;
      if (got == 1) return 1;
    }
    while (line_at < pgn_line.size() && IsBlank(pgn_line[line_at])) line_at++;
    if (line_at >= pgn_line.size()) {
      line_pending = 0;
      continue;
    }
    const char c = pgn_line[line_at];
    // ';' comments out the rest of the line.
    if (c == ';') {
      line_pending = 0;
      continue;
    }
    if (c == '{' || c == '(') {
      const int end = SkipComment(file, &suggestions);
      if (mode == 1 && !suggestions.empty()) {
        next_suggestion = 1;
        SetInputLine(suggestions[0].data(), suggestions[0].size());
        return 2;
      }
      suggestions.clear();
      if (end < 0) return -1;
      continue;
    }
    // A word ends at a blank or where a comment or variation opens, so
    // "e4{good}" still gives the move e4.
    size_t end = line_at;
    while (end < pgn_line.size() && !IsBlank(pgn_line[end]) && pgn_line[end] != '{' &&
           pgn_line[end] != '(' && pgn_line[end] != ';')
      end++;
    const char* word = pgn_line.data() + line_at;
    const size_t length = end - line_at;
    line_at = end;
    const size_t skip = MoveNumberLength(word, length);
    const char* rest = word + skip;
    const size_t rest_length = length - skip;
    if (rest_length == 0) continue;
    // "e.p." behind an en-passant capture is a remark, not a move.
    if (IsEnpassantRemark(rest, rest_length)) continue;
    if (std::isalpha(static_cast<unsigned char>(rest[0])) ||
        std::memchr(rest, '-', rest_length)) {
      ReadPlayPercent();
      SetInputLine(rest, rest_length);
      moves_delivered++;
      return 0;
    }
  }
}

int ParsePGNMove(const char* token, SearchTree* tree, int ply, int side) {
  char text[kInputLineSize];
  std::strncpy(text, token, sizeof(text) - 1);
  text[sizeof(text) - 1] = 0;
  // Suffix annotations ("e4!", "Nxf7?!", "0-0!?") are no part of the move.
  size_t n = std::strlen(text);
  if (n > 4 && !std::strcmp(text + n - 4, "e.p.")) text[n -= 4] = 0;
  while (n > 0 && (text[n - 1] == '!' || text[n - 1] == '?')) text[--n] = 0;
  char* move = text;
  if (!IsZeroCastling(move)) {
    while (*move && (std::isdigit(static_cast<unsigned char>(*move)) || *move == '.' ||
                     *move == '/' || *move == '-'))
      move++;
    if (!std::isalpha(static_cast<unsigned char>(*move))) return 0;
  }
  if (!std::strcmp(move, "exit")) return -1;
  return static_cast<int>(ParseMoveText(ply, tree, move, side, 1, 0));
}

int CountPGNGamesLeft(FILE* file, int rest_is_a_game) {
  int games = next_game_waiting;
  int in_tags = next_game_waiting;
  int movetext_before_tags = 0;
  std::string line;
  while (ReadWholeLine(file, &line)) {
    if (IsEscapeLine(line)) continue;
    if (IsTagLine(line)) {
      games += !in_tags;
      in_tags = 1;
      continue;
    }
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) first++;
    if (first == line.size()) continue;
    in_tags = 0;
    if (games == 0 && rest_is_a_game) movetext_before_tags = 1;
  }
  return games + movetext_before_tags;
}
