// Reader of compressed table files: header, block index, the file's Huffman
// code and the block decoder.
#include "tablebase/compressed.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Any fixed text serves; 64 bytes, the rest NUL.
const uint8_t kEmdSignature[64] = "Tuvrak compressed endgame table, LZ and Huffman, 24 distances";

namespace {

// Not the usual CRC-32 table: the polynomial goes in when the low bit is
// clear, and the stored checksums depend on exactly this.
constexpr std::array<uint32_t, 256> kChecksumTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t a = i;
    for (int k = 0; k < 8; k++) a = (a & 1) ? a >> 1 : (a >> 1) ^ 0xEDB88320u;
    table[i] = a;
  }
  return table;
}();

// Each byte is widened before its shift, because p[0] << 24 would be done in a signed int and
// overflow for bytes of 128 and up.
uint32_t ReadBigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Tops the buffer up to between 57 and 64 unread bits, the low count bits being the valid ones.
// Past the end it loads zeros and position keeps growing, so callers need no end check before a
// read.
void RefillBits(BitReader* r) {
  while (r->count <= 56) {
    const uint8_t byte = r->position < r->size ? r->bytes[r->position] : 0;
    r->position++;
    r->buffer = r->buffer << 8 | byte;
    r->count += 8;
  }
}

uint32_t PeekBits(BitReader* r, int bits) {
  RefillBits(r);
  // With a full buffer, zero bits would mean a shift by 64, which is undefined in C++.
  if (bits == 0) return 0;
  return static_cast<uint32_t>((r->buffer >> (r->count - bits)) & ((1ull << bits) - 1));
}

// Needs a PeekBits before it, so that count covers the bits dropped. Zeros supplied past the end
// are counted in consumed too, which is how StreamFits notices an overrun.
void SkipBits(BitReader* r, int bits) {
  r->count -= bits;
  r->consumed += static_cast<uint64_t>(bits);
}

// A file's bit position when the stream was read with ReadBits only.
bool StreamFits(const BitReader& r) { return r.consumed <= r.size * 8; }

}  // namespace

// There is no final inversion, so passing one call's result as the next call's start gives the
// checksum of the two areas joined.
uint32_t ComputeTableChecksum(uint32_t start, const uint8_t* bytes, uint64_t length) {
  uint32_t c = start;
  for (uint64_t i = 0; i < length; i++) c = kChecksumTable[(c ^ bytes[i]) & 255] ^ (c >> 8);
  return c;
}

void StartBitReader(BitReader* reader, const uint8_t* bytes, uint64_t size) {
  *reader = BitReader{bytes, size, 0, 0, 0, 0};
}

uint32_t ReadBits(BitReader* reader, int bits) {
  const uint32_t value = PeekBits(reader, bits);
  SkipBits(reader, bits);
  return value;
}

int DecodeSymbol(const HuffmanDecoder* d, BitReader* r) {
  if (d->single_symbol >= 0) return d->single_symbol;
  // An entry holds symbol and length together: symbol 300 with a 9-bit code is 300 * 32 + 9 =
  // 9609. A length is at least 1, so even symbol 0 never looks like the zero that marks a long
  // code.
  const uint16_t entry = d->table[PeekBits(r, d->table_bits)];
  if (entry) {
    SkipBits(r, entry & 31);
    return entry >> 5;
  }
  // Longer than the table: walk the canonical code one length at a time.
  uint32_t code = 0, first = 0, index = 0;
  // The PeekBits above left at least 57 bits loaded, enough for the longest code of 31. With one
  // code of length 1, one of length 2 and two of length 3, the bits 110 fail at 1 - 0 and 3 - 2,
  // then reach first = 6, index = 2 and give sorted[2].
  for (int length = 1; length < 32; length++) {
    code |= (r->buffer >> (r->count - length)) & 1;
    const uint32_t count = d->count[length];
    if (code - first < count) {
      SkipBits(r, length);
      return d->sorted[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return 0;  // a validated code never gets here
}

// Turns code lengths into the canonical code, shorter codes first and equal lengths in symbol
// order. The arrays of d bound the arguments: count up to kEmdSymbols, table_bits up to
// kEmdMainTableBits.
int32_t BuildDecodeTable(int count, const uint8_t* lengths, int table_bits,
                         HuffmanDecoder* d) {
  d->table_bits = table_bits;
  d->single_symbol = -1;
  std::memset(d->table, 0, sizeof(uint16_t) << table_bits);
  std::memset(d->count, 0, sizeof(d->count));
  int used = 0, last_used = 0;
  for (int s = 0; s < count; s++) {
    // Checked before the length is used as an index into count[32]; it also has to fit the five
    // low bits of a table entry.
    if (lengths[s] > 31) return kEmdBadCode;
    if (lengths[s]) {
      d->count[lengths[s]]++;
      used++;
      last_used = s;
    }
  }
  // No symbol has a code: every lookup gives 0 and takes no bits. A description whose first bit is
  // 1 ends here.
  if (used == 0) {
    d->single_symbol = 0;
    return 0;
  }
  if (used == 1) {
    if (lengths[last_used] != 1) return kEmdBadCode;
    d->single_symbol = last_used;
    return 0;
  }
  // Complete code: the codes pair up at every length down to one root.
  uint64_t nodes = 0;
  // Lengths 1, 2, 3, 3 give 2 nodes at length 3, halved to 1, then 2 and 1 at length 2, and 2 and
  // 1 at length 1, so one root remains. Lengths 1, 2 leave a single node at length 2 and are
  // refused; four codes of length 1 end at 2.
  for (int length = 31; length >= 1; length--) {
    nodes += d->count[length];
    if (nodes & 1) return kEmdBadCode;
    nodes >>= 1;
  }
  if (nodes != 1) return kEmdBadCode;

  uint32_t offset[33] = {0};
  // A counting sort: offset[length] starts as the first place for that length and then serves as
  // its write cursor. The array has 33 places because length + 1 reaches 32.
  for (int length = 1; length < 32; length++) offset[length + 1] = offset[length] + d->count[length];
  for (int s = 0; s < count; s++)
    if (lengths[s]) d->sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length < 32; length++) {
    for (int i = 0; i < d->count[length]; i++, k++, code++) {
      // The loop header still advances k and code, so the long codes keep their numbers though
      // they get no table entry.
      if (length > table_bits) continue;
      const uint32_t base = code << (table_bits - length);
      const uint16_t entry = static_cast<uint16_t>(d->sorted[k] << 5 | length);
      // A short code fills every entry that begins with it: code 10 in an 8-bit table has base 2
      // << 6 = 128 and fills 128 to 191.
      for (uint32_t j = 0; j < (1u << (table_bits - length)); j++) d->table[base + j] = entry;
    }
    code <<= 1;
  }
  return 0;
}

// Up to 128 lengths are stored as plain numbers with short zero runs. A larger set is itself
// Huffman coded, and the lengths of its two 64-symbol codes come first, in the plain form.
int32_t ReadCodeLengths(BitReader* r, uint8_t* lengths, int count) {
  std::memset(lengths, 0, static_cast<size_t>(count));
  if (ReadBits(r, 1)) return 0;
  if (count <= 128) {
    // A width of 0 is valid: each value is then 0 and only the zero runs carry information. The
    // loop still ends, since every pass moves i forward.
    const int width = static_cast<int>(ReadBits(r, 5));
    for (int i = 0; i < count;) {
      const uint32_t value = ReadBits(r, width);
      if (value > 31) return kEmdBadCode;
      lengths[i++] = static_cast<uint8_t>(value);
      if (value == 0) {
        const uint32_t zeros = ReadBits(r, 4);
        if (i + zeros > static_cast<uint32_t>(count)) return kEmdBadLengthDescription;
        i += static_cast<int>(zeros);  // already zero
      }
    }
    return 0;
  }
  uint8_t small[128];
  // The recursion goes one level deep, because 128 takes the plain branch.
  int32_t error = ReadCodeLengths(r, small, 128);
  if (error) return error;
  // From the heap, not per thread: a loaded plug-in's thread-local data is
  // allocated at a thread's first use, and when that fails the process ends.
  const std::unique_ptr<HuffmanDecoder[]> codes(new (std::nothrow) HuffmanDecoder[2]);
  if (!codes) return kEmdNoInfoMemory;
  HuffmanDecoder& code_a = codes[0];
  HuffmanDecoder& code_b = codes[1];
  if ((error = BuildDecodeTable(64, small, kEmdSmallTableBits, &code_a)) ||
      (error = BuildDecodeTable(64, small + 64, kEmdSmallTableBits, &code_b)))
    return error;
  for (int i = 0; i < count;) {
    // Past its end the stream reads as zeros, which would otherwise go on being decoded as
    // lengths.
    if (!StreamFits(*r)) return kEmdBadLengthDescription;
    // Symbols 0 to 31 are one length; 32 to 63 mean a run of length s - 32, with the run's size
    // taken from the second code.
    const int s = DecodeSymbol(&code_a, r);
    if (s <= 31) {
      lengths[i++] = static_cast<uint8_t>(s);
      continue;
    }
    const int run_symbol = DecodeSymbol(&code_b, r);
    uint64_t run;
    if (run_symbol <= 31) {
      run = static_cast<uint64_t>(run_symbol) + 2;
    } else {
      const int k = run_symbol - 32;
      // Continues without a gap from the 2 to 33 above: k = 0 gives 34, k = 1 gives 35 or 36, k =
      // 2 gives 37 to 40. At k = 31 the sum passes 32 bits, hence the 64-bit run.
      run = (1ull << k) + ReadBits(r, k) + 33;
    }
    if (i + run > static_cast<uint64_t>(count)) return kEmdBadLengthDescription;
    std::memset(lengths + i, s - 32, run);
    i += static_cast<int>(run);
  }
  return 0;
}

// Also takes a partly filled info, as its pointers start out null. The arrays come from malloc and
// the struct from new, so they are released differently.
void FreeDecodeInfo(DecodeInfo* info) {
  if (!info) return;
  std::free(info->checksums);
  std::free(info->block_start);
  delete info;
}

// Reads the whole index into one temporary area and verifies its checksum before using the block
// data. On success the caller owns the result and releases it with FreeDecodeInfo; the file is
// left open.
int32_t OpenCompressedTable(DecodeInfo** result, FILE* file, bool keep_checksums) {
  if (!result) return kEmdNoResult;
  *result = nullptr;
  uint8_t header[kEmdHeaderBytes];
  if (std::fread(header, 1, kEmdHeaderBytes, file) != kEmdHeaderBytes) return kEmdShortHeader;
  if (std::memcmp(header, kEmdSignature, 64) != 0) return kEmdBadSignature;
  const uint32_t index_length = ReadBigEndian32(header + 64);
  const int block_bits = header[70];
  // The minimum of 84 keeps the later subtractions of the header size and of the 4 checksum bytes
  // from wrapping.
  if (block_bits > 16 || index_length < 84) return kEmdBadGeometry;
  if (header[71] != kEmdDistances) return kEmdBadDistanceCount;
  static const uint8_t kMagic[4] = {0x00, 0x40, 0x01, 0xF5};
  if (std::memcmp(header + 76, kMagic, 4) != 0) return kEmdBadMagic;
  const uint32_t blocks = ReadBigEndian32(header + 72);

  // Never allocate more than the file holds.
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return kEmdShortIndex;
  const long file_end = std::ftell(file);
  if (file_end < here || std::fseek(file, here, SEEK_SET) != 0) return kEmdShortIndex;
  if (static_cast<uint64_t>(file_end - here) < index_length - kEmdHeaderBytes) return kEmdShortIndex;
  uint8_t* area = static_cast<uint8_t*>(std::malloc(index_length));
  if (!area) return kEmdNoIndexMemory;
  std::memcpy(area, header, kEmdHeaderBytes);
  int32_t error = 0;
  DecodeInfo* info = nullptr;
  // Computed in 64 bits so that a huge block count cannot wrap. With 10 blocks and block_bits 13,
  // the lengths start at 160, take (35 * 13 + 7) / 8 = 57 bytes, and the code description starts
  // at 217.
  const uint64_t lengths_at = kEmdHeaderBytes + 8ull * blocks;
  const uint64_t lengths_bytes = ((blocks + 25ull) * static_cast<uint64_t>(block_bits) + 7) / 8;
  const uint64_t code_at = lengths_at + lengths_bytes;
  const uint64_t checksum_at = index_length - 4;
  // The order of these tests matters: a short read leaves part of the area unset, so it is ruled
  // out before the checksum, and the fit of the index before anything is read at the computed
  // offsets.
  if (std::fread(area + kEmdHeaderBytes, 1, index_length - kEmdHeaderBytes, file) !=
      index_length - kEmdHeaderBytes) {
    error = kEmdShortIndex;
  } else if (ComputeTableChecksum(0, area, checksum_at) != ReadBigEndian32(area + checksum_at)) {
    error = kEmdBadIndexChecksum;
  } else if (blocks == 0 || code_at > checksum_at) {
    error = kEmdBadGeometry;  // no block, or an index that does not fit
  } else if (!(info = new (std::nothrow) DecodeInfo{})) {
    error = kEmdNoInfoMemory;
  } else {
    info->block_bits = block_bits;
    info->block_size = 1u << block_bits;
    info->blocks = blocks;
    info->checksums_kept = keep_checksums;
    info->block_start = static_cast<uint64_t*>(std::malloc((blocks + 1ull) * sizeof(uint64_t)));
    if (keep_checksums)
      info->checksums = static_cast<uint32_t*>(std::malloc(2ull * blocks * sizeof(uint32_t)));
    if (!info->block_start || (keep_checksums && !info->checksums)) error = kEmdNoInfoMemory;
  }
  if (!error) {
    if (keep_checksums)
      for (uint64_t i = 0; i < 2ull * blocks; i++)
        info->checksums[i] = ReadBigEndian32(area + kEmdHeaderBytes + 4 * i);
    BitReader r;
    StartBitReader(&r, area + lengths_at, lengths_bytes);
    uint64_t start = index_length;
    // One length more than there are blocks: the first ones are stored sizes, summed into file
    // offsets, and the extra one is the decoded size of the last block.
    for (uint32_t i = 0; i <= blocks; i++) {
      uint32_t length = ReadBits(&r, block_bits);
      // A full block's size needs one bit more than block_bits, so it is written as 0: with 13
      // bits, 8192 becomes 0.
      if (length == 0) length = info->block_size;
      if (i < blocks) {
        info->block_start[i] = start;
        start += length;
      } else {
        info->last_block_length = length;
      }
    }
    info->block_start[blocks] = start;
    // The distances follow the lengths in the same bit stream, so they must be read after them.
    // Their values are checked when a copy uses them.
    for (uint32_t& d : info->distance) d = ReadBits(&r, block_bits);

    uint8_t lengths[kEmdSymbols];
    // The code description starts on a byte boundary, so the reader is restarted rather than
    // continued.
    StartBitReader(&r, area + code_at, checksum_at - code_at);
    error = ReadCodeLengths(&r, lengths, kEmdSymbols);
    // The plain form has no end check of its own, and the last symbol read may also have run over.
    if (!error && !StreamFits(r)) error = kEmdBadLengthDescription;
    if (!error) error = BuildDecodeTable(kEmdSymbols, lengths, kEmdMainTableBits, &info->main_code);
  }
  std::free(area);
  if (error) {
    FreeDecodeInfo(info);
    return error;
  }
  *result = info;
  return 0;
}

// The output area stays the caller's. The check word marks the buffer as prepared, and
// ReadCompressedBlock refuses one without it.
void PrepareDecodeBuffer(DecodeBuffer* buffer, uint8_t* output_area, uint32_t capacity) {
  buffer->output_area = output_area;
  buffer->output_capacity = capacity;
  buffer->available = 0;
  buffer->output_length = 0;
  buffer->block = -1;
  buffer->stored_length = 0;
  buffer->output_position = 0;
  buffer->copy_distance = 0;
  buffer->copy_length = 0;
  buffer->check = kDecodeCheckWord;
}

// Loads one block's stored bytes and resets the decoding state; DecodeBlock then produces the
// output as far as it is asked to.
int32_t ReadCompressedBlock(const DecodeInfo* info, DecodeBuffer* buffer, FILE* file,
                            uint32_t block) {
  if (!buffer || buffer->check != kDecodeCheckWord) return kEmdBadBuffer;
  if (block >= info->blocks) return kEmdBadBlockNumber;
  const uint32_t output_length =
      block == info->blocks - 1 ? info->last_block_length : info->block_size;
  const uint64_t stored = info->block_start[block + 1] - info->block_start[block];
  if (output_length > buffer->output_capacity) return kEmdBadBuffer;
  if (stored > kDecodeInputSize) return kEmdShortBlock;
  if (fseeko(file, static_cast<off_t>(info->block_start[block]), SEEK_SET) != 0)
    return kEmdSeekFailed;
  if (std::fread(buffer->input, 1, stored, file) != stored) return kEmdShortBlock;
  if (info->checksums_kept &&
      ComputeTableChecksum(0, buffer->input, stored) != info->checksums[2ull * block + 1])
    return kEmdBadBlockChecksum;
  buffer->block = static_cast<int32_t>(block);
  buffer->stored_length = static_cast<uint32_t>(stored);
  buffer->output_length = output_length;
  buffer->copy_length = 0;
  // Equal sizes mean the block is stored raw. It is copied whole and the position set to its end,
  // so DecodeBlock finds nothing left to do.
  if (stored == output_length) {
    std::memcpy(buffer->output_area, buffer->input, stored);
    buffer->output_position = buffer->available = output_length;
  } else {
    buffer->output_position = buffer->available = 0;
  }
  StartBitReader(&buffer->reader, buffer->input, stored);
  return 0;
}

// Can be called again with a larger end to continue the same block. The output written so far must
// stay in place, since later copies read from it.
int32_t DecodeBlock(const DecodeInfo* info, DecodeBuffer* buffer, uint32_t end) {
  if (end > buffer->output_length) end = buffer->output_length;
  uint8_t* out = buffer->output_area;
  uint32_t pos = buffer->output_position;
  BitReader* r = &buffer->reader;
  uint32_t distance = buffer->copy_distance;
  uint64_t length = buffer->copy_length;
  // Every symbol yields at least one byte, so the loop ends even when the stored bytes run out and
  // zeros come in.
  while (pos < end) {
    if (length == 0) {
      const int s = DecodeSymbol(&info->main_code, r);
      if (s < 256) {
        out[pos++] = static_cast<uint8_t>(s);
        continue;
      }
      // Symbol 300 gives m = 44: distance number 1, and c = 12 for a length of 13. Symbol 1023
      // gives distance number 23, the last.
      const int m = s - 256;
      distance = info->distance[m >> 5];
      const int c = m & 31;
      if (c <= 14) {
        length = static_cast<uint64_t>(c) + 1;
      } else {
        const int k = c - 14;
        // Follows on from lengths 1 to 15: c = 15 gives 16 or 17, c = 16 gives 18 to 21.
        length = (1ull << k) + ReadBits(r, k) + 14;
      }
      // Checking once per copy is enough, as pos only grows while the copy runs, also when it
      // resumes in a later call.
      if (distance == 0 || distance > pos) {
        buffer->output_position = pos;
        buffer->copy_length = 0;
        return kEmdBadLengthDescription;  // refers before the block's start
      }
    }
    // Byte by byte: an overlapping source repeats what was just written.
    for (; length && pos < end; length--, pos++) out[pos] = out[pos - distance];
  }
  buffer->output_position = pos;
  buffer->copy_distance = distance;
  // What is left of a copy cut at end is kept, so the next call finishes it before reading another
  // symbol.
  buffer->copy_length = static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
  return 0;
}
