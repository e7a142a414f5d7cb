// Whole-file EPD processors (repair, purge, enumerate, score) and the
// two-file referee link.
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/epdkit/epdkit.h"
#include "platform/platform.h"

namespace {

// Reads the records of in through work and writes those it keeps to out
// when out is open; writes and its close are checked. Reports a fault by
// the line it met, with how much of out was written.
int RunRecords(FILE* in, const char* in_name, FILE* out, const char* out_name,
               const EPDRecordWork& work) {
  std::string line, fault;
  long number = 0, written = 0;
  int write_error = 0, status;
  while ((status = EPDReadLine(in, &line)) != 0) {
    number++;
    if (status < 0) {
      fault = "is longer than " + std::to_string(kEPDLineSize) + " characters";
      break;
    }
    const char* why = "";
    EPDRecord* r = EPDDecode(line.c_str(), &why);
    if (!r) {
      fault = std::string("is not an EPD record (") + why + ")";
      break;
    }
    if (const char* refused = work(r, number)) fault = refused;
    if (fault.empty() && out) {
      errno = 0;
      fprintf(out, "%s\n", EPDEncode(r).c_str());
      if (fflush(out) != 0 || ferror(out)) write_error = errno ? errno : EIO;
      else written++;
    }
    EPDReleaseRecord(r);
    if (!fault.empty() || write_error) break;
  }
  if (fault.empty() && ferror(in)) fault = "could not be read";
  fclose(in);
  errno = 0;
  if (out && fclose(out) != 0 && !write_error) write_error = errno ? errno : EIO;
  if (write_error) {
    printf("EPD: unable to write %s (%s); %ld record%s written\n", out_name, std::strerror(write_error),
           written, written == 1 ? "" : "s");
    return 0;
  }
  if (fault.empty()) return 1;
  printf("EPD: %s line %ld %s", in_name, number, fault.c_str());
  if (out) printf("; %ld record%s written to %s", written, written == 1 ? "" : "s", out_name);
  printf("\n");
  return 0;
}

// The operands of a move operation in SAN; a variation is read move after
// move. Text that is no move stays as it was.
void RepairMoves(EPDRecord* r, const char* opcode, bool variation) {
  EPDOperation* op = EPDFindOperation(r, opcode);
  if (!op) return;
  EPDPosition p = r->position;
  EPDSetKingSquares(&p);
  if (!EPDIsLegal(p)) return;
  for (EPDOperand& operand : op->operands) {
    const std::vector<EPDMove> legal = EPDLegalMoves(p, 1);
    EPDMove m;
    if (operand.quoted || !EPDDecodeIn(legal, operand.text.c_str(), &m)) {
      if (variation) return;
      continue;
    }
    operand.text = EPDSANIn(legal, m);
    if (variation) EPDApplyMove(&p, m);
  }
}

long long OperandNumber(EPDRecord* r, const char* opcode, int* seen) {
  const char* text = EPDFirstOperand(r, opcode);
  if (!text) return 0;
  *seen = 1;
  return std::strtoll(text, nullptr, 10);
}

void AddToGroup(EPDScoreGroup* g, long long acd, long long acn, long long acs) {
  g->count++;
  g->acd += static_cast<long>(acd);
  g->acn += static_cast<long>(acn);
  g->acs += static_cast<long>(acs);
}

}  // namespace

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
    if (is_move && EPDDecodeIn(legal, operand.text.c_str(), &o) && o.from == m.from &&
        o.to == m.to && o.special == m.special)
      return 1;
  }
  return 0;
}

int EPDReadLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  bool any = false, too_long = false;
  while ((c = fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() >= static_cast<size_t>(kEPDLineSize)) too_long = true;
    else line->push_back(static_cast<char>(c));
  }
  if (!any) return 0;
  return too_long ? -1 : 1;
}

FILE* EPDOpenInput(const char* name, const char* missing) {
  ReadRefusal refusal;
  FILE* file = OpenFileToRead(name, "r", 0, &refusal);
  if (refusal.kind == kReadMissing && missing) printf(missing, name);
  if (refusal.kind == kReadRefused) printf("%s %s, not read.\n", name, refusal.reason);
  return file;
}

FILE* EPDOpenOutput(const char* name, const char* mode, const char* failed) {
  // Writing would empty (or append records to) the moves the game is made
  // of, the log being written or a script being read.
  if (const char* kind = FindOwnFile(name)) {
    printf("%s is this program's own %s, nothing written.\n", name, kind);
    return nullptr;
  }
  FILE* file = fopen(name, mode);
  if (!file && failed) printf(failed, name);
  return file;
}

int EPDReadFile(const char* in, const char* missing, const EPDRecordWork& work) {
  FILE* file = EPDOpenInput(in, missing);
  return file ? RunRecords(file, in, nullptr, nullptr, work) : 0;
}

int EPDProcessFile(const char* in, const char* missing, const char* out, const EPDRecordWork& work) {
  // Opening the output first would empty the input.
  if (SameFileByName(in, out)) {
    printf("EPD: %s is both input and output\n", in);
    return 0;
  }
  FILE* fin = EPDOpenInput(in, missing);
  if (!fin) return 0;
  FILE* fout = EPDOpenOutput(out, "w", "Can't open %s for writing\n");
  if (!fout) {
    fclose(fin);
    return 0;
  }
  return RunRecords(fin, in, fout, out, work);
}

int EPDRepairFile(const char* in, const char* out) {
  return EPDProcessFile(in, nullptr, out, [](EPDRecord* r, long) -> const char* {
    for (const char* opcode : {"am", "bm", "pm", "sm"}) RepairMoves(r, opcode, false);
    for (const char* opcode : {"pv", "sv"}) RepairMoves(r, opcode, true);
    return nullptr;
  });
}

int EPDPurgeFile(const char* opcode, const char* in, const char* out) {
  return EPDProcessFile(in, nullptr, out, [opcode](EPDRecord* r, long) -> const char* {
    EPDDeleteOperation(r, opcode);
    return nullptr;
  });
}

int EPDEnumerateFile(int depth, const char* in, const char* out, uint64_t* total) {
  *total = 0;
  if (depth < 0 || depth > kEPDMaxPerftDepth) return 0;
  return EPDProcessFile(in, nullptr, out, [depth, total](EPDRecord* r, long) -> const char* {
    EPDPosition p = r->position;
    EPDSetKingSquares(&p);
    if (!EPDIsLegal(p)) return "is not a legal position";
    const auto start = std::chrono::steady_clock::now();
    const uint64_t count = EPDPerft(p, depth);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start);
    *total += count;
    EPDAppendInteger(r, "acd", depth);
    EPDAppendInteger(r, "acn", static_cast<long long>(count));
    EPDAppendInteger(r, "acs", seconds.count());
    return nullptr;
  });
}

int EPDScoreFile(const char* in, EPDScoreStats* stats) {
  *stats = EPDScoreStats{};
  return EPDReadFile(in, nullptr, [stats](EPDRecord* r, long) -> const char* {
    stats->records++;
    const long long acd = OperandNumber(r, "acd", &stats->has_acd);
    const long long acn = OperandNumber(r, "acn", &stats->has_acn);
    const long long acs = OperandNumber(r, "acs", &stats->has_acs);
    AddToGroup(&stats->all, acd, acn, acs);
    // The result move is the first of the predicted variation (or the
    // predicted move); solved when it is a best move and not an avoid move.
    const char* result = EPDFirstOperand(r, "pv");
    if (!result) result = EPDFirstOperand(r, "pm");
    // An operation without operands counts as absent.
    const bool has_bm = EPDFirstOperand(r, "bm") != nullptr;
    const bool solved = result && (has_bm || EPDFirstOperand(r, "am")) &&
                        (!has_bm || EPDMoveInOperation(r, result, "bm")) &&
                        !EPDMoveInOperation(r, result, "am");
    AddToGroup(solved ? &stats->solved : &stats->unsolved, acd, acn, acs);
    return nullptr;
  });
}

int EPDComm(const char* base, EPDCommHandler handler) {
  const std::string out_name = std::string(base) + ".pc0", in_name = std::string(base) + ".pc1";
  FILE* out = fopen(out_name.c_str(), "a+");
  FILE* in = out ? fopen(in_name.c_str(), "a+") : nullptr;
  if (!in) {
    printf("EPD link: can't open %s\n", out ? in_name.c_str() : out_name.c_str());
    if (out) fclose(out);
    return 0;
  }
  EPDRecord* sign_on = EPDRecordFromCurrent();
  EPDAppendOperation(sign_on, "refreq", {{epd_referee_requests[kReqSignOn], false}});
  fprintf(out, "%s\n", EPDEncode(sign_on).c_str());
  fflush(out);
  EPDReleaseRecord(sign_on);

  int flag = 1;
  std::string line;
  for (;;) {
    const int status = EPDReadLine(in, &line);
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
    EPDRecord* reply = handler(request, &flag);
    if (flag && reply) {
      fprintf(out, "%s\n", EPDEncode(reply).c_str());
      fflush(out);
    }
    EPDReleaseRecord(reply);
    EPDReleaseRecord(request);
    if (!flag || command == kRefDisconnect) break;
  }
  fflush(stdout);
  fclose(in);
  fclose(out);
  return flag;
}
