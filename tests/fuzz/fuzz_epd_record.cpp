// libFuzzer target: arbitrary text through the EPD toolkit's record reader.
// A record it accepts must encode to text that reads back to the same
// encoding; a legal position must give moves whose SAN reads back as them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/epdkit/epdkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size < 8192 ? size : 8192);
  for (char& c : line)
    if (c == 0 || c == '\n') c = ' ';
  EPDRecord* r = EPDDecode(line.c_str());
  if (!r) return 0;
  const std::string text = EPDEncode(r);
  EPDRecord* again = EPDDecode(text.c_str());
  if (!again || EPDEncode(again) != text) abort();
  EPDReleaseRecord(again);
  if (EPDSetCurrentFromRecord(r)) {
    const int count = EPDGenerateMoves();
    for (int i = 0; i < count; i++) {
      const EPDMove m = EPDMoves()[i];
      const EPDMove* back = EPDDecodeSAN(EPDEncodeSAN(m).c_str());
      if (!back || back->from != m.from || back->to != m.to || back->special != m.special) abort();
    }
    if (count > 0) {
      EPDExecute(EPDMoves()[0]);
      EPDRetract();
    }
    EPDPerft(*EPDCurrentPosition(), 2);
  }
  EPDReleaseRecord(r);
  return 0;
}
