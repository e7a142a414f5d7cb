// Whole-file EPD processors (repair, purge, enumerate, score) and the
// two-file referee link.
#include <chrono>
#include <cstring>

#include "platform/epdkit/epdkit.h"
#include "platform/platform.h"

namespace {

// Opens the pair for a processor; 0 (with both closed) when either fails or
// they are one file.
int OpenPair(const char* in, const char* out, FILE** fin, FILE** fout) {
  *fin = *fout = nullptr;
  // This must come before the opens, because opening the output for writing would empty the input.
  if (SameFileByName(in, out)) {
    printf("EPD: %s is both input and output\n", in);
    return 0;
  }
  *fin = fopen(in, "r");
  // A missing input stops here, before the output is opened, so an existing output file keeps its
  // contents.
  if (!*fin) return 0;
  *fout = fopen(out, "w");
  if (!*fout) {
    fclose(*fin);
    *fin = nullptr;
    return 0;
  }
  return 1;
}

// Runs work on every record of in and writes what it leaves to out.
template <typename Work>
int ProcessFile(const char* in, const char* out, Work work) {
  FILE *fin, *fout;
  if (!OpenPair(in, out, &fin, &fout)) return 0;
  // The first record that cannot be read or that work refuses ends the run with 0. Records written
  // before it stay in the output.
  int ok = EPDForEachRecord(fin, [&](EPDRecord* r, long) {
    if (!work(r)) return 0;
    fprintf(fout, "%s\n", EPDEncode(r).c_str());
    return 1;
  });
  fclose(fin);
  // Buffered text may reach the disk only at the close, so a failed close makes the whole run
  // fail.
  if (fclose(fout) != 0) ok = 0;
  return ok;
}

// The operands of a move operation in SAN; a variation is read move after
// move. Text that is no move stays as it was.
void RepairMoves(EPDRecord* r, const char* opcode, bool variation) {
  EPDOperation* op = EPDFindOperation(r, opcode);
  if (!op) return;
  // The moves are played on a copy, so the record's own position stays as it was.
  EPDPosition p = r->position;
  EPDSetKingSquares(&p);
  if (!EPDIsLegal(p)) return;
  for (EPDOperand& operand : op->operands) {
    // The list is built anew for each operand because p advances inside a variation. It carries
    // flags so that EPDSANIn can add the check and mate signs.
    const std::vector<EPDMove> legal = EPDLegalMoves(p, 1);
    EPDMove m;
    if (operand.quoted || !EPDDecodeIn(legal, operand.text.c_str(), &m)) {
      // Later moves of a variation depend on this one, so the rest is left alone while moves
      // already rewritten stay. In a plain list each move starts from the same position, and just
      // this operand is skipped.
      if (variation) return;
      continue;
    }
    // The text is made from the list of the position before the move, so it must come before the
    // move is applied. "g1f3" becomes "Nf3" when no other knight reaches f3.
    operand.text = EPDSANIn(legal, m);
    if (variation) EPDApplyMove(&p, m);
  }
}

long long OperandNumber(EPDRecord* r, const char* opcode, int* seen) {
  const char* text = EPDFirstOperand(r, opcode);
  // An absent operation counts as 0 and leaves *seen alone. The mark is set and not cleared here,
  // so over a whole file it tells whether some record had the operation.
  if (!text) return 0;
  *seen = 1;
  return std::strtoll(text, nullptr, 10);
}

void AddToGroup(EPDScoreGroup* g, long long acd, long long acn, long long acs) {
  // The record is counted even when its three numbers were absent and came in as 0.
  g->count++;
  g->acd += static_cast<long>(acd);
  g->acn += static_cast<long>(acn);
  g->acs += static_cast<long>(acs);
}

}  // namespace

// Tells whether a move is among an operation's operands, first by equal text and then by equal
// move, so "g1f3" matches "Nf3". In an illegal position the move list is empty and equal text
// alone can match.
int EPDMoveInOperation(EPDRecord* r, const char* text, const char* opcode) {
  const EPDOperation* op = EPDFindOperation(r, opcode);
  if (!op) return 0;
  EPDPosition p = r->position;
  EPDSetKingSquares(&p);
  const std::vector<EPDMove> legal = EPDIsLegal(p) ? EPDLegalMoves(p, 0) : std::vector<EPDMove>();
  EPDMove m, o;
  const bool is_move = EPDDecodeIn(legal, text, &m);
  for (const EPDOperand& operand : op->operands) {
    if (operand.text == text) return 1;
    // Both moves come from one position, so equal squares imply the same piece and capture. The
    // special code separates promotions to different pieces.
    if (is_move && EPDDecodeIn(legal, operand.text.c_str(), &o) && o.from == m.from &&
        o.to == m.to && o.special == m.special)
      return 1;
  }
  return 0;
}

// Returns 1 for a line, 0 at the end of the file and -1 for a line that is too long. The newline
// is not stored, and a last line without one still counts.
int EPDReadLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  bool any = false, too_long = false;
  while ((c = fgetc(file)) != EOF) {
    // Separates an empty line, which returns 1, from the end of the file, which returns 0.
    any = true;
    if (c == '\n') break;
    // The rest of a long line is still read, so the next call starts at the next line.
    if (line->size() >= static_cast<size_t>(kEPDLineSize)) too_long = true;
    else line->push_back(static_cast<char>(c));
  }
  if (!any) return 0;
  return too_long ? -1 : 1;
}

int EPDForEachRecord(FILE* in, const std::function<int(EPDRecord*, long)>& work) {
  std::string line;
  long number = 0;
  int status;
  while ((status = EPDReadLine(in, &line)) != 0) {
    EPDRecord* r = status > 0 ? EPDDecode(line.c_str()) : nullptr;
    // Records are numbered from 1. A long or undecodable line gives a null record, which skips
    // work and ends the loop with 0.
    const int ok = r && work(r, ++number);
    // The record is freed here whether or not work succeeded, so work must not keep a pointer to
    // it.
    EPDReleaseRecord(r);
    if (!ok) return 0;
  }
  return 1;
}

int EPDRepairFile(const char* in, const char* out) {
  return ProcessFile(in, out, [](EPDRecord* r) {
    // The operands of these four are alternatives from the record's position; those of the two
    // below are moves played in sequence.
    for (const char* opcode : {"am", "bm", "pm", "sm"}) RepairMoves(r, opcode, false);
    for (const char* opcode : {"pv", "sv"}) RepairMoves(r, opcode, true);
    return true;
  });
}

int EPDPurgeFile(const char* opcode, const char* in, const char* out) {
  return ProcessFile(in, out, [opcode](EPDRecord* r) {
    EPDDeleteOperation(r, opcode);
    return true;
  });
}

int EPDEnumerateFile(int depth, const char* in, const char* out, uint64_t* total) {
  *total = 0;
  // Refused before any file is opened, so the output is untouched and *total is already 0.
  if (depth < 0) return 0;
  return ProcessFile(in, out, [depth, total](EPDRecord* r) {
    EPDPosition p = r->position;
    EPDSetKingSquares(&p);
    // An illegal position stops the whole file. *total then holds the counts of the records before
    // it.
    if (!EPDIsLegal(p)) return false;
    // A steady clock is used so that a change of the system time cannot distort the count. The
    // cast drops the fraction, and 1.9 seconds is stored as 1.
    const auto start = std::chrono::steady_clock::now();
    const uint64_t count = EPDPerft(p, depth);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start);
    *total += count;
    EPDAppendInteger(r, "acd", depth);
    EPDAppendInteger(r, "acn", static_cast<long long>(count));
    EPDAppendInteger(r, "acs", seconds.count());
    return true;
  });
}

int EPDScoreFile(const char* in, EPDScoreStats* stats) {
  *stats = EPDScoreStats{};
  FILE* fin = fopen(in, "r");
  if (!fin) return 0;
  const int ok = EPDForEachRecord(fin, [stats](EPDRecord* r, long) {
    stats->records++;
    const long long acd = OperandNumber(r, "acd", &stats->has_acd);
    const long long acn = OperandNumber(r, "acn", &stats->has_acn);
    const long long acs = OperandNumber(r, "acs", &stats->has_acs);
    // Each record goes into this group and then into either the solved or the unsolved one, so
    // those two add up to it.
    AddToGroup(&stats->all, acd, acn, acs);
    // The result move is the first of the predicted variation (or the
    // predicted move); solved when it is a best move and not an avoid move.
    const char* result = EPDFirstOperand(r, "pv");
    if (!result) result = EPDFirstOperand(r, "pm");
    // An operation without operands counts as absent.
    const bool has_bm = EPDFirstOperand(r, "bm") != nullptr;
    // With "bm Nf3" and a variation starting "g1f3" the record is solved. With just "am" a result
    // outside its list is enough. A record with neither, or with no result move, is unsolved.
    const bool solved = result && (has_bm || EPDFirstOperand(r, "am")) &&
                        (!has_bm || EPDMoveInOperation(r, result, "bm")) &&
                        !EPDMoveInOperation(r, result, "am");
    AddToGroup(solved ? &stats->solved : &stats->unsolved, acd, acn, acs);
    return 1;
  });
  fclose(fin);
  return ok;
}

int EPDComm(const char* base, EPDCommHandler handler) {
  const std::string out_name = std::string(base) + ".pc0", in_name = std::string(base) + ".pc1";
  FILE* out = fopen(out_name.c_str(), "a+");
  // Append mode creates a missing file and keeps text already in it, so neither side has to create
  // both. The second file is opened only after the first, so a null in covers both failures.
  FILE* in = out ? fopen(in_name.c_str(), "a+") : nullptr;
  if (!in) {
    printf("EPD link: can't open %s\n", out ? in_name.c_str() : out_name.c_str());
    if (out) fclose(out);
    return 0;
  }
  EPDRecord* sign_on = EPDRecordFromCurrent();
  EPDAppendOperation(sign_on, "refreq", {{epd_referee_requests[kReqSignOn], false}});
  fprintf(out, "%s\n", EPDEncode(sign_on).c_str());
  // The other side reads this file, so each record must leave the buffer before an answer can be
  // expected.
  fflush(out);
  EPDReleaseRecord(sign_on);

  int flag = 1;
  std::string line;
  for (;;) {
    const int status = EPDReadLine(in, &line);
    // The end of the request file closes the link normally, with flag still 1.
    if (status == 0) break;
    if (status < 0) {
      printf("EPD link: line longer than %d characters\n", kEPDLineSize);
      flag = 0;
      break;
    }
    EPDRecord* request = EPDDecode(line.c_str());
    if (!request) {
      printf("EPD link: not an EPD record: %s\n", line.c_str());
      flag = 0;
      break;
    }
    const int command = EPDRefereeCommandOf(request);
    if (command < 0) {
      printf("EPD link: unknown referee command\n");
      EPDReleaseRecord(request);
      flag = 0;
      break;
    }
    // The handler may clear flag, which ends the link without sending a reply; a null reply sends
    // nothing and the link goes on. The reply is released separately below, so it must not be the
    // request itself.
    EPDRecord* reply = handler(request, &flag);
    if (flag && reply) {
      fprintf(out, "%s\n", EPDEncode(reply).c_str());
      fflush(out);
    }
    EPDReleaseRecord(reply);
    EPDReleaseRecord(request);
    // A disconnect is tested after the reply has gone out, so the referee still gets its answer.
    if (!flag || command == kRefDisconnect) break;
  }
  fflush(stdout);
  fclose(in);
  fclose(out);
  return flag;
}
