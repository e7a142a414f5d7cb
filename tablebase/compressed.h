// Compressed table files (".emd"): a header with the block index and the
// file's Huffman code, then blocks of 2^B bytes of table data, each coded on
// its own (LZ with 24 fixed distances, one Huffman code per file) or stored
// raw, so any block decodes without the others. Internal to tablebase/.
//
// Every length, distance, code length and block number read from a file is
// checked against the header: a damaged file gives an error code, never a
// read outside the buffers.
#pragma once

#include <cstdint>
#include <cstdio>

// Error codes: identifier x 256 + category (2 read, 5 memory, 6 broken file,
// 7 bad call).
enum : int32_t {
  kEmdNoResult = 171271,
  kEmdShortHeader = 173058,
  kEmdBadSignature = 173826,
  kEmdBadGeometry = 176134,
  kEmdBadDistanceCount = 176902,
  kEmdBadMagic = 177670,
  kEmdNoIndexMemory = 178437,
  kEmdShortIndex = 179714,
  kEmdBadIndexChecksum = 181510,
  kEmdNoInfoMemory = 183557,
  kEmdBadLengthDescription = 196102,
  kEmdBadCode = 197894,
  kEmdBadBuffer = 215047,
  kEmdBadBlockNumber = 215815,
  kEmdSeekFailed = 218114,
  kEmdShortBlock = 218626,
  kEmdBadBlockChecksum = 219142,
  kEmdNoDecodeBuffer = 210693,
};
constexpr int EmdErrorCategory(int32_t code) { return code & 255; }

// The fixed 64 bytes every compressed file starts with.
extern const uint8_t kEmdSignature[64];

// Header, big-endian (bit streams most significant bit first):
//   0   64  signature          64  4  L: header + index length (>= 84)
//   68  2   unused             70  1  B: log2 block size (<= 16)
//   71  1   24 (distances)     72  4  n: block count
//   76  4   00 40 01 F5        80  8n checksum pairs (data, stored bytes)
//   80+8n   bit stream: n + 1 lengths and 24 distances, B bits each
//   then    bit stream: the main code's length description
//   L-4 4   checksum of bytes 0 .. L-5;  L: the stored blocks
constexpr int kEmdHeaderBytes = 80;
constexpr int kEmdDistances = 24;
constexpr int kEmdSymbols = 1024;  // 256 literals, 24 x 32 match codes
constexpr int kEmdMainTableBits = 13;
constexpr int kEmdSmallTableBits = 8;
static_assert(kEmdSymbols == 256 + kEmdDistances * 32);

// Canonical Huffman decoding: a first-level table for short codes; longer
// codes are finished length by length from the per-length counts.
struct HuffmanDecoder {
  int table_bits;
  int single_symbol;     // >= 0: every lookup gives it and reads no bits
  uint16_t table[1 << kEmdMainTableBits];  // symbol << 5 | length; 0: long code
  uint16_t count[32];    // codes of each length
  uint16_t sorted[kEmdSymbols];  // symbols by (length, symbol)
};

struct DecodeInfo {
  HuffmanDecoder main_code;
  uint32_t distance[kEmdDistances];
  uint32_t* checksums;   // 2n words when kept, else null
  uint64_t* block_start; // n + 1 file offsets; [n] ends the last block
  int block_bits;
  uint32_t block_size;
  uint32_t last_block_length;
  uint32_t blocks;
  int checksums_kept;
};

// Bytes counted for one DecodeInfo of n blocks, as the "egtb" report shows.
constexpr uint64_t DecodeInfoBytes(uint64_t blocks, bool checksums) {
  return 20620 + (checksums ? 12 : 4) * blocks;
}

constexpr int kDecodeInputSize = 8192;
constexpr uint32_t kDecodeCheckWord = 0x79a3f29d;
// Bytes counted for the decode buffer: its control block and input area.
constexpr int kDecodeBufferBytes = 64 + kDecodeInputSize;

// Bits most significant first from a bounded byte area.
struct BitReader {
  const uint8_t* bytes;
  uint64_t size;       // bytes that may be read; beyond them zeros come in
  uint64_t position;   // next byte to load
  uint64_t buffer;
  int count;
  uint64_t consumed;   // bits taken so far
};
// A decode buffer, shared by every compressed file: what the block
// being decoded needs between calls, and the block's stored bytes.
struct DecodeBuffer {
  uint8_t* output_area;
  uint32_t output_capacity;  // bytes the output area holds
  uint32_t available;        // bytes of a raw block already in the output
  uint32_t output_length;    // bytes the block decodes to
  int32_t block;             // -1 none
  uint32_t stored_length;
  uint32_t output_position;
  uint32_t copy_distance;    // a copy cut at the requested end
  uint32_t copy_length;
  BitReader reader;          // over the input area, saved between calls
  uint32_t check;
  uint8_t input[kDecodeInputSize];
};

uint32_t ComputeTableChecksum(uint32_t start, const uint8_t* bytes, uint64_t length);
// Reads the header and index from the file's current position (its start).
// Returns 0 or an error code; on an error nothing stays allocated.
int32_t OpenCompressedTable(DecodeInfo** result, FILE* file, bool keep_checksums);
void FreeDecodeInfo(DecodeInfo* info);
// Prepares the buffer to decode into an output area of the given capacity.
void PrepareDecodeBuffer(DecodeBuffer* buffer, uint8_t* output_area, uint32_t capacity);
int32_t ReadCompressedBlock(const DecodeInfo* info, DecodeBuffer* buffer, FILE* file,
                            uint32_t block);
// Decodes until the output reaches end (at most the block's length); 0 or
// an error code when the stream refers before the output's start.
int32_t DecodeBlock(const DecodeInfo* info, DecodeBuffer* buffer, uint32_t end);

// Reading a code, open to the tests: bits, the length description, the
// decoding tables.
void StartBitReader(BitReader* reader, const uint8_t* bytes, uint64_t size);
uint32_t ReadBits(BitReader* reader, int bits);
int32_t ReadCodeLengths(BitReader* reader, uint8_t* lengths, int count);
int32_t BuildDecodeTable(int count, const uint8_t* lengths, int table_bits,
                         HuffmanDecoder* decoder);
int DecodeSymbol(const HuffmanDecoder* decoder, BitReader* reader);
