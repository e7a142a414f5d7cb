// The console's output: text under the display mask with its copy to the log.
#include "console/console.h"
#include "platform/platform.h"

int display_options = 0xCFF;

void WriteConsoleOutput(int mask, const char* text) {
  if (display_options & mask) fputs(text, stdout);
  fflush(stdout);
  if ((time_limit > 99 || time_remaining > 6000 || mask == 4095) && log_file) {
    fputs(text, log_file);
    FlushLog();
  }
}

void FlushLog() {
  if (!log_file) return;
  // A failed write (a full disk) is told once, not with every line, until
  // writing works again; the program goes on without what was lost.
  static int failing = 0;
  const int ok = fflush(log_file) == 0 && !ferror(log_file);
  if (!ok && !failing) {
    printf("ERROR!  unable to write the log file, lines are lost.\n");
    fflush(stdout);
  }
  failing = !ok;
  if (!ok) clearerr(log_file);
}

// Reverse video for announcements. Escape codes never go into a pipe or a
// file, where an interface or a script would read them as text.
void SetReverseVideo() {
  if (ansi_on && StandardOutputIsTerminal()) {
    fputs("\033[7m", stdout);
    fflush(stdout);
  }
}

void SetNormalVideo() {
  if (ansi_on && StandardOutputIsTerminal()) {
    fputs("\033[0m", stdout);
    fflush(stdout);
  }
}
