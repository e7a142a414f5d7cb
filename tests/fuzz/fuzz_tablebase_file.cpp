// libFuzzer target: arbitrary bytes as a compressed table file. Opening it
// and decoding its blocks must give an error code or data, never a read or
// write outside the buffers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tablebase/compressed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The index checksum would stop nearly every mutation at the door: put the
  // right one in place when the index length fits the input.
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 84) {
    const uint32_t length = static_cast<uint32_t>(bytes[64]) << 24 | bytes[65] << 16 | bytes[66] << 8 | bytes[67];
    if (length >= 84 && length <= size) {
      const uint32_t sum = ComputeTableChecksum(0, bytes.data(), length - 4);
      for (int i = 0; i < 4; i++) bytes[length - 4 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    }
  }
  FILE* file = tmpfile();
  if (!file) return 0;
  std::fwrite(bytes.data(), 1, size, file);
  std::rewind(file);
  DecodeInfo* info = nullptr;
  if (OpenCompressedTable(&info, file, (size & 1) != 0) == 0) {
    static DecodeBuffer buffer;
    // A cache entry's data area: 8192 bytes and the slack behind them.
    static uint8_t area[8228];
    for (uint32_t block = 0; block < info->blocks && block < 64; block++) {
      PrepareDecodeBuffer(&buffer, area, sizeof area);
      if (ReadCompressedBlock(info, &buffer, file, block) == 0)
        DecodeBlock(info, &buffer, buffer.output_length);
    }
    FreeDecodeInfo(info);
  }
  std::fclose(file);
  return 0;
}
