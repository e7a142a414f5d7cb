// Test-only writer of compressed table files, so that plain -> compressed
// -> probe can be checked, plus the pieces the hand-made fixtures use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Most significant bit first, as the reader takes them.
struct BitWriter {
  Bytes bytes;
  int used = 0;  // bits used in the last byte (0: start a new one)
  void Put(uint32_t value, int bits);
  void Align() { used = 0; }
};

// Code lengths of a Huffman code for the frequencies (at most 31 bits; a
// single used symbol gets length 1).
std::vector<uint8_t> HuffmanLengths(const std::vector<uint64_t>& frequency);
// Canonical codes for the lengths, as the reader assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths);
// The length description of up to 128 lengths in the plain form.
void PutPlainLengths(BitWriter* w, const std::vector<uint8_t>& lengths);
// The length description of the 1024 main-code lengths (coded form).
void PutCodedLengths(BitWriter* w, const std::vector<uint8_t>& lengths);

struct EncodeOptions {
  int block_bits = 13;
  bool compress = true;   // false: every block raw
};
// A whole compressed file of the data.
Bytes EncodeTable(const Bytes& data, const EncodeOptions& options = {});
// Puts the index checksum in place after a fixture edits the header.
void SealIndex(Bytes* file);

Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);
