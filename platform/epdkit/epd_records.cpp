// EPD records (decode, encode, operations) and game records with their PGN
// text.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/epdkit/epdkit.h"

// Translates between text and the kit's structures: EPD lines to records and back, and games to
// PGN. Decoding reads four position fields and then the operations, stopping at the first fault,
// while encoding writes the same parts in the same order. A record can be copied to or from the
// current position, with the move counters travelling as operations. Games are kept in a shared
// list from creation to release, and their PGN is made by replaying the moves from the starting
// position.
const char* const epd_tag_names[kEPDTagCount] = {"Event", "Site",  "Date",  "Round",
                                                 "White", "Black", "Result"};
const char* const epd_result_texts[4] = {"1-0", "0-1", "1/2-1/2", "*"};
const char* const epd_referee_commands[kRefCommandCount] = {
    "conclude", "disconnect", "execute", "fault", "inform", "respond", "reset"};
const char* const epd_referee_requests[kReqCount] = {"fault", "reply", "sign_on", "sign_off"};

namespace {

// The index of a letter is its cell code, so reading and writing share this string: n is at 7, a
// black knight.
constexpr const char* kCellLetters = "PNBRQKpnbrqk";
// The fault text in ReadOperations spells this number out, so the two have to change together.
constexpr size_t kMaxOpcode = 14;

// Owns the games made by EPDCreateGame until they are released singly or all together.
std::vector<EPDGame*> games;

const char* SkipBlanks(const char* c) {
  while (*c == ' ' || *c == '\t') c++;
  return c;
}

// The next blank-separated field, or "" at the end.
std::string NextField(const char** c) {
  *c = SkipBlanks(*c);
  const char* start = *c;
  while (**c && **c != ' ' && **c != '\t') (*c)++;
  return std::string(start, *c);
}

// Fills the board from the eighth rank down and fails unless there are eight ranks of exactly
// eight squares. In 4P3 the 4 skips to file 4, the pawn fills it and the 3 completes the rank. On
// failure the board is left partly filled.
bool ReadBoard(const std::string& text, EPDPosition* p) {
  for (int s = 0; s < 64; s++) p->cells[s] = kEPDEmpty;
  int rank = 7, file = 0;
  for (char c : text) {
    if (c == '/') {
      if (file != 8 || rank == 0) return false;
      rank--;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
      if (file > 8) return false;
    } else {
      const char* at = std::strchr(kCellLetters, c);
      // strchr also finds the terminating zero, so a zero character needs its own test.
      if (!at || !c || file >= 8) return false;
      p->cells[rank * 8 + file++] = static_cast<uint8_t>(at - kCellLetters);
    }
  }
  return rank == 0 && file == 8;
}

bool ReadCastling(const std::string& text, EPDPosition* p) {
  p->castling = 0;
  if (text == "-") return true;
  if (text.empty()) return false;
  for (char c : text) {
    const char* at = std::strchr("KQkq", c);
    if (!at || !c) return false;
    // The bit follows the letter's place in KQkq, so k gives 1 << 2 = 4. Letters may come in any
    // order but not twice.
    const int flag = 1 << (at - "KQkq");
    if (p->castling & flag) return false;
    p->castling |= flag;
  }
  return true;
}

bool ReadEnpassant(const std::string& text, EPDPosition* p) {
  p->enpassant = -1;
  if (text == "-") return true;
  if (text.size() != 2 || text[0] < 'a' || text[0] > 'h') return false;
  // The target lies behind a pawn that the side not to move just advanced.
  if (text[1] != (p->active == 0 ? '6' : '3')) return false;
  p->enpassant = (text[1] - '1') * 8 + (text[0] - 'a');
  return true;
}

// Null when the operations read, else what is wrong with them.
const char* ReadOperations(const char* c, EPDRecord* r) {
  for (;;) {
    c = SkipBlanks(c);
    if (!*c) return nullptr;
    EPDOperation op;
    // The cast matters because the character tests are undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(*c))) return "an opcode does not begin with a letter";
    while (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') op.opcode += *c++;
    if (op.opcode.size() > kMaxOpcode) return "an opcode is longer than 14 characters";
    for (;;) {
      c = SkipBlanks(c);
      if (*c == ';') {
        c++;
        break;
      }
      if (!*c) return "an operation does not end with ';'";
      EPDOperand operand{"", false};
      if (*c == '"') {
        operand.quoted = true;
        for (c++;; c++) {
          if (!*c) return "a string operand has no closing quote";
          if (*c == '"') break;
          // Only an escaped quote or backslash loses its backslash; before any other character the
          // backslash is kept as text. QuotedText does the reverse.
          if (*c == '\\' && (c[1] == '"' || c[1] == '\\')) c++;
          operand.text += *c;
        }
        c++;
      } else {
        while (*c && *c != ' ' && *c != '\t' && *c != ';' && *c != '"') operand.text += *c++;
      }
      op.operands.push_back(operand);
    }
    // An opcode appears once in a record; a repeat of it is dropped, so the
    // record holds the first.
    if (!EPDFindOperation(r, op.opcode.c_str())) r->operations.push_back(op);
  }
}

std::string BoardText(const EPDPosition& p) {
  std::string text;
  for (int rank = 7; rank >= 0; rank--) {
    int gap = 0;
    for (int file = 0; file < 8; file++) {
      const int c = p.cells[rank * 8 + file];
      // Codes above the empty one are written as empty squares too, which keeps the letter lookup
      // below within its string.
      if (c >= kEPDEmpty) {
        gap++;
        continue;
      }
      if (gap) text += static_cast<char>('0' + gap);
      gap = 0;
      text += kCellLetters[c];
    }
    if (gap) text += static_cast<char>('0' + gap);
    if (rank) text += '/';
  }
  return text;
}

// The move counters are not part of this text, so callers that need them add or compare them
// separately.
std::string FieldsText(const EPDPosition& p) {
  std::string text = BoardText(p);
  text += p.active == 0 ? " w " : " b ";
  std::string castle;
  for (int i = 0; i < 4; i++)
    if (p.castling & (1 << i)) castle += "KQkq"[i];
  text += castle.empty() ? "-" : castle;
  text += ' ';
  if (p.enpassant >= 0) {
    text += static_cast<char>('a' + p.enpassant % 8);
    text += static_cast<char>('1' + p.enpassant / 8);
  } else {
    text += '-';
  }
  return text;
}

std::string QuotedText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Null, empty or partly numeric text gives the fallback, so 12x is not read as 12. Values too
// large for the type saturate in strtoll, and the caller's clamp then brings them into range.
long long NumberOr(const char* text, long long fallback) {
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end ? fallback : value;
}

}  // namespace

EPDRecord* EPDCreateRecord() {
  EPDRecord* r = new (std::nothrow) EPDRecord();
  if (!r) EPDFatal("EPDMemoryGrab");
  EPDSetInitialPosition(&r->position);
  return r;
}

void EPDReleaseRecord(EPDRecord* r) { delete r; }

// Returns a record the caller must release, or null with a reason. The reasons are string literals
// and outlive the discarded record. Whether the position is legal is not checked here.
EPDRecord* EPDDecode(const char* line, const char** reason) {
  EPDRecord* r = EPDCreateRecord();
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const char* c = text.c_str();
  const std::string board = NextField(&c), side = NextField(&c);
  const std::string castle = NextField(&c), ep = NextField(&c);
  EPDPosition* p = &r->position;
  // An unknown side is stored as -1 so that the chain below can report it after the board and
  // before the en passant field, which needs the side.
  p->active = side == "w" ? 0 : side == "b" ? 1 : -1;
  p->halfmove = 0;
  p->fullmove = 1;
  const char* fault = nullptr;
  if (text.find_first_not_of(" \t") == std::string::npos) fault = "empty line";
  else if (!ReadBoard(board, p)) fault = "bad piece placement field";
  else if (p->active < 0) fault = "bad active colour field";
  else if (!ReadCastling(castle, p)) fault = "bad castling field";
  else if (!ReadEnpassant(ep, p)) fault = "bad en passant field";
  else fault = ReadOperations(c, r);
  if (fault) {
    if (reason) *reason = fault;
    EPDReleaseRecord(r);
    return nullptr;
  }
  EPDSetKingSquares(p);
  return r;
}

// Counters held only in the position are not written; they appear when the record has hmvc and
// fmvn operations.
std::string EPDEncode(const EPDRecord* r) {
  std::string text = FieldsText(r->position);
  for (const EPDOperation& op : r->operations) {
    text += ' ';
    text += op.opcode;
    for (const EPDOperand& operand : op.operands) {
      text += ' ';
      text += operand.quoted ? QuotedText(operand.text) : operand.text;
    }
    text += ';';
  }
  return text;
}

EPDRecord* EPDRecordFromCurrent() {
  EPDRecord* r = EPDCreateRecord();
  r->position = *EPDCurrentPosition();
  return r;
}

// The position is installed even if it is illegal; the result is then 0 and the move list empty.
// The executed stack is not touched.
int EPDSetCurrentFromRecord(const EPDRecord* r) {
  EPDPosition* p = EPDCurrentPosition();
  *p = r->position;
  // The lookup takes a non-const record, but here it is only read.
  EPDRecord* mutable_record = const_cast<EPDRecord*>(r);
  // The counters come from the operations, not from the record's position: without hmvc the
  // halfmove is 0, and without fmvn the fullmove is 1.
  p->halfmove = static_cast<int>(std::clamp(NumberOr(EPDFirstOperand(mutable_record, "hmvc"), 0), 0LL, 9999LL));
  p->fullmove = static_cast<int>(std::clamp(NumberOr(EPDFirstOperand(mutable_record, "fmvn"), 1), 1LL, 99999LL));
  EPDSetKingSquares(p);
  EPDGenerateMoves();
  return EPDIsLegal(*p);
}

// The pointer goes into the record's vector, so adding or deleting operations can invalidate it.
EPDOperation* EPDFindOperation(EPDRecord* r, const char* opcode) {
  for (EPDOperation& op : r->operations)
    if (op.opcode == opcode) return &op;
  return nullptr;
}

const char* EPDFirstOperand(EPDRecord* r, const char* opcode) {
  const EPDOperation* op = EPDFindOperation(r, opcode);
  return op && !op->operands.empty() ? op->operands[0].text.c_str() : nullptr;
}

void EPDDeleteOperation(EPDRecord* r, const char* opcode) {
  std::erase_if(r->operations, [&](const EPDOperation& op) { return op.opcode == opcode; });
}

void EPDAppendOperation(EPDRecord* r, const char* opcode, const std::vector<EPDOperand>& operands) {
  // Deleting first keeps an opcode unique and moves a replaced operation to the end. The arguments
  // must not refer to the operation being replaced, since it is gone before they are copied.
  EPDDeleteOperation(r, opcode);
  r->operations.push_back({opcode, operands});
}

void EPDAppendInteger(EPDRecord* r, const char* opcode, long long value) {
  EPDAppendOperation(r, opcode, {{std::to_string(value), false}});
}

// The result is an index into epd_referee_commands, or -1 when refcom is absent, has no operand or
// names an unknown command. Case has to match.
int EPDRefereeCommandOf(EPDRecord* r) {
  const char* text = EPDFirstOperand(r, "refcom");
  if (!text) return -1;
  for (int i = 0; i < kRefCommandCount; i++)
    if (!std::strcmp(text, epd_referee_commands[i])) return i;
  return -1;
}

EPDGame* EPDCreateGame() {
  EPDGame* g = new (std::nothrow) EPDGame();
  if (!g) EPDFatal("EPDMemoryGrab");
  // The order follows epd_tag_names, so the dotted entry is the date and the star is the result.
  const char* defaults[kEPDTagCount] = {"?", "?", "????.??.??", "?", "?", "?", "*"};
  for (int i = 0; i < kEPDTagCount; i++) g->tags[i] = defaults[i];
  g->result = kResultNone;
  EPDSetInitialPosition(&g->start);
  g->set_up = 0;
  games.push_back(g);
  return g;
}

void EPDReleaseGame(EPDGame* g) {
  if (!g) return;
  // Taking the game off the list before deleting it keeps EPDReleaseAllGames from deleting it
  // again.
  std::erase(games, g);
  delete g;
}

void EPDReleaseAllGames() {
  for (EPDGame* g : games) delete g;
  games.clear();
}

void EPDCopyGameTags(EPDGame* to, const EPDGame* from) {
  for (int i = 0; i < kEPDTagCount; i++) to->tags[i] = from->tags[i];
  to->result = from->result;
}

void EPDSetGameStart(EPDGame* g, const EPDPosition& start) {
  EPDPosition standard;
  EPDSetInitialPosition(&standard);
  g->start = start;
  EPDSetKingSquares(&g->start);
  // Marks a start that differs from the standard one in any field or counter, which makes
  // EPDGamePGN write the SetUp and FEN tags.
  g->set_up = FieldsText(start) != FieldsText(standard) || start.halfmove != 0 || start.fullmove != 1;
}

void EPDAppendGameMove(EPDGame* g, const EPDMove& m) { g->moves.push_back(m); }

std::string EPDGamePGN(const EPDGame* g) {
  std::string text;
  auto add_tag = [&](const char* name, const std::string& value) {
    text += '[';
    text += name;
    text += ' ';
    text += QuotedText(value);
    text += "]\n";
  };
  for (int i = 0; i < kEPDTagCount; i++) add_tag(epd_tag_names[i], g->tags[i]);
  if (g->set_up) {
    add_tag("SetUp", "1");
    add_tag("FEN", FieldsText(g->start) + ' ' + std::to_string(g->start.halfmove) + ' ' +
                       std::to_string(g->start.fullmove));
  }
  text += "\n";
  EPDPosition p = g->start;
  std::string line;
  auto add_word = [&](const std::string& word) {
    // Export lines stay within 79 characters.
    if (!line.empty() && line.size() + 1 + word.size() > 79) {
      text += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  };
  bool first = true;
  for (const EPDMove& m : g->moves) {
    // Generating with flags lets the text carry its check and mate signs. Each move is looked up
    // again by squares and special code, and one that is not legal makes the whole result empty.
    const std::vector<EPDMove> legal = EPDLegalMoves(p, 1);
    const EPDMove* found = nullptr;
    for (const EPDMove& l : legal)
      if (l.from == m.from && l.to == m.to && l.special == m.special) found = &l;
    if (!found) return "";
    if (p.active == 0) add_word(std::to_string(p.fullmove).append("."));
    else if (first) add_word(std::to_string(p.fullmove).append("..."));
    first = false;
    add_word(EPDSANIn(legal, *found));
    EPDApplyMove(&p, *found);
  }
  // The closing word comes from g->result, whereas the Result tag is written from the tags, so a
  // caller sets both. A value out of range is written as a star.
  add_word(epd_result_texts[g->result >= 0 && g->result < 4 ? g->result : kResultNone]);
  text += line + "\n\n";
  return text;
}

void EPDGameFromReferee(EPDGame* g, EPDRecord* r) {
  // Only tags for which the record has an operand are replaced; the others keep their values, and
  // g->result is not changed.
  for (int i = 0; i < kEPDTagCount; i++)
    if (const char* value = EPDFirstOperand(r, epd_tag_names[i])) g->tags[i] = value;
}
