// Whole-file EPD processors (repair, purge, enumerate, score) and the
// two-file referee link.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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

// False, with g as it was, when a total would pass what it holds: the
// values come from other programs' files and may be of any size.
bool AddToGroup(EPDScoreGroup* g, long long acd, long long acn, long long acs) {
  EPDScoreGroup sum = *g;
  sum.count++;
  if (__builtin_add_overflow(sum.acd, acd, &sum.acd) || __builtin_add_overflow(sum.acn, acn, &sum.acn) ||
      __builtin_add_overflow(sum.acs, acs, &sum.acs))
    return false;
  *g = sum;
  return true;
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
    const char* const too_large = "holds an acd, acn or acs value too large to total";
    if (!AddToGroup(&stats->all, acd, acn, acs)) return too_large;
    // The result move is the first of the predicted variation (or the
    // predicted move); solved when it is a best move and not an avoid move.
    const char* result = EPDFirstOperand(r, "pv");
    if (!result) result = EPDFirstOperand(r, "pm");
    // An operation without operands counts as absent.
    const bool has_bm = EPDFirstOperand(r, "bm") != nullptr;
    const bool solved = result && (has_bm || EPDFirstOperand(r, "am")) &&
                        (!has_bm || EPDMoveInOperation(r, result, "bm")) &&
                        !EPDMoveInOperation(r, result, "am");
    return AddToGroup(solved ? &stats->solved : &stats->unsolved, acd, acn, acs) ? nullptr : too_large;
  });
}

namespace {

// Set by an interrupt while the link runs: the way a user ends it.
volatile sig_atomic_t link_interrupted = 0;
void NoteLinkInterrupt(int) { link_interrupted = 1; }

// How long a wait on the referee lasts before the interrupt is looked at.
constexpr int kLinkPollMilliseconds = 200;

// Opens one of the link's FIFOs without waiting for the other end; -1, with
// the reason printed, when the name is no FIFO.
int OpenLinkFifo(const std::string& name, int access) {
  int fd;
  do {
    fd = open(name.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) {
      printf("EPD link: %s does not exist; the referee makes both FIFOs before the link starts\n",
             name.c_str());
    } else {
      printf("EPD link: can't open %s (%s)\n", name.c_str(), std::strerror(errno));
    }
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    printf("EPD link: %s is not a FIFO; the referee makes both before the link starts\n", name.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

// The referee's end of the link. Its input is opened read-only, so that the
// referee's close shows as the end of the stream (a descriptor that could
// also write would keep the FIFO open for ever).
struct LinkInput {
  int fd;
  std::string pending;
  bool writer_seen;  // until the referee first opens its end, no data is no end
};

enum LinkStatus { kLinkLine = 1, kLinkClosed = 0, kLinkTooLong = -1, kLinkInterrupted = -2,
                  kLinkFailed = -3 };

LinkStatus ReadLinkLine(LinkInput* in, std::string* line) {
  for (;;) {
    const size_t end = in->pending.find('\n');
    if (end != std::string::npos || in->pending.size() > static_cast<size_t>(kEPDLineSize)) {
      if (end == std::string::npos || end > static_cast<size_t>(kEPDLineSize)) return kLinkTooLong;
      line->assign(in->pending, 0, end);
      in->pending.erase(0, end + 1);
      return kLinkLine;
    }
    if (link_interrupted) return kLinkInterrupted;
    pollfd p{in->fd, POLLIN, 0};
    if (poll(&p, 1, kLinkPollMilliseconds) < 0 && errno != EINTR) return kLinkFailed;
    // A hang-up is reported only once a writer has come and gone.
    if (p.revents & POLLHUP) in->writer_seen = true;
    char buffer[4096];
    const ssize_t n = read(in->fd, buffer, sizeof buffer);
    if (n > 0) {
      in->writer_seen = true;
      in->pending.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 && in->writer_seen) {
      return kLinkClosed;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return kLinkFailed;
    }
  }
}

// Writes one line to the referee, waiting (interruptibly) while the FIFO is
// full; 0 with a message when it cannot.
int WriteLinkLine(int fd, const LinkInput& in, const std::string& name, const std::string& text) {
  const std::string line = text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      printf("EPD link: can't write %s (%s)\n", name.c_str(), std::strerror(errno));
      return 0;
    }
    if (link_interrupted) {
      printf("EPD link: interrupted\n");
      return 0;
    }
    // No reader drains a full FIFO once the referee has gone.
    pollfd p[2] = {{fd, POLLOUT, 0}, {in.fd, 0, 0}};
    poll(p, 2, kLinkPollMilliseconds);
    if (in.writer_seen && (p[1].revents & POLLHUP)) {
      printf("EPD link: the referee closed the link without \"disconnect\"\n");
      return 0;
    }
  }
  return 1;
}

// The link proper, with both FIFOs open.
int RunLink(int out_fd, const std::string& out_name, LinkInput* in, const std::string& in_name,
            EPDCommHandler handler) {
  EPDRecord* sign_on = EPDRecordFromCurrent();
  EPDAppendOperation(sign_on, "refreq", {{epd_referee_requests[kReqSignOn], false}});
  const int signed_on = WriteLinkLine(out_fd, *in, out_name, EPDEncode(sign_on));
  EPDReleaseRecord(sign_on);
  if (!signed_on) return 0;
  std::string line;
  for (;;) {
    switch (ReadLinkLine(in, &line)) {
      case kLinkLine: break;
      case kLinkClosed:
        printf("EPD link: the referee closed the link without \"disconnect\"\n");
        return 0;
      case kLinkTooLong: printf("EPD link: line longer than %d characters\n", kEPDLineSize); return 0;
      case kLinkInterrupted: printf("EPD link: interrupted\n"); return 0;
      case kLinkFailed: printf("EPD link: can't read %s (%s)\n", in_name.c_str(), std::strerror(errno)); return 0;
    }
    EPDRecord* request = EPDDecode(line.c_str());
    if (!request) {
      printf("EPD link: not an EPD record: %s\n", line.c_str());
      return 0;
    }
    const int command = EPDRefereeCommandOf(request);
    if (command < 0) {
      printf("EPD link: unknown referee command\n");
      EPDReleaseRecord(request);
      return 0;
    }
    int flag = 1;
    EPDRecord* reply = handler(request, &flag);
    if (flag && reply && !WriteLinkLine(out_fd, *in, out_name, EPDEncode(reply))) flag = 0;
    EPDReleaseRecord(reply);
    EPDReleaseRecord(request);
    if (!flag || command == kRefDisconnect) return flag;
  }
}

}  // namespace

int EPDComm(const char* base, EPDCommHandler handler) {
  const std::string out_name = std::string(base) + ".pc0", in_name = std::string(base) + ".pc1";
  // The output is opened for reading too, so that opening it does not wait
  // for the referee to read.
  const int out_fd = OpenLinkFifo(out_name, O_RDWR);
  const int in_fd = out_fd < 0 ? -1 : OpenLinkFifo(in_name, O_RDONLY);
  if (in_fd < 0) {
    if (out_fd >= 0) close(out_fd);
    return 0;
  }
  link_interrupted = 0;
  struct sigaction interrupt = {}, before = {};
  interrupt.sa_handler = NoteLinkInterrupt;
  sigemptyset(&interrupt.sa_mask);
  // No SA_RESTART: the interrupt wakes a wait at once.
  sigaction(SIGINT, &interrupt, &before);
  LinkInput in{in_fd, "", false};
  const int result = RunLink(out_fd, out_name, &in, in_name, handler);
  sigaction(SIGINT, &before, nullptr);
  fflush(stdout);
  close(in_fd);
  close(out_fd);
  return result;
}
