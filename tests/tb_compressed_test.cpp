// The compressed table reader: a file assembled field by field by hand, every
// error code, the code-length rules, and round trips through the test encoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tablebase/compressed.h"
#include "tests/tb_encoder.h"

namespace {

void PutBig32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

// A two-block file with B = 5 (32-byte blocks). The main code has four
// symbols of length 2: 'A' 00, 'B' 01, 260 (distance D0, length 5) 10 and
// 271 (distance D0, length 16 + one extra bit) 11. Block 0 is coded, block 1
// ("xyz") is stored raw.
struct HandFixture {
  Bytes file;
  size_t index_length;
};

Bytes HandLengthDescription() {
  BitWriter w;
  w.Put(0, 1);  // not all zero; 1024 lengths: coded form
  // The 128 lengths of codes A and B, plain form, width 2; after each 0 a
  // 4-bit count of further zeros.
  w.Put(0, 1);
  w.Put(2, 5);
  const auto zeros = [&](int h) { w.Put(0, 2), w.Put(static_cast<uint32_t>(h), 4); };
  zeros(1);                             // 0-1
  w.Put(1, 2);                          // 2: code A's literal length 2
  zeros(15), zeros(12);                 // 3-31
  w.Put(1, 2);                          // 32: code A's run of zeros
  zeros(15), zeros(15), zeros(6);       // 33-71
  w.Put(2, 2);                          // 72: code B's run of 10 (8 + 2)
  zeros(15), zeros(11);                 // 73-100
  w.Put(2, 2);                          // 101: code B 37: 32 + 33 + 5 bits
  zeros(0);                             // 102
  w.Put(2, 2);                          // 103: code B 39: 128 + 33 + 7 bits
  zeros(0);                             // 104
  w.Put(2, 2);                          // 105: code B 41: 512 + 33 + 9 bits
  zeros(15), zeros(5);                  // 106-127
  // Code A: symbol 2 is 0, symbol 32 is 1. Code B: 8 00, 37 01, 39 10, 41 11.
  w.Put(1, 1), w.Put(1, 2), w.Put(0, 5);    // 65 zeros
  w.Put(0, 1), w.Put(0, 1);                 // 'A' and 'B' have length 2
  w.Put(1, 1), w.Put(2, 2), w.Put(32, 7);   // 193 zeros
  w.Put(0, 1);                              // 260
  w.Put(1, 1), w.Put(0, 2);                 // 10 zeros
  w.Put(0, 1);                              // 271
  w.Put(1, 1), w.Put(3, 2), w.Put(207, 9);  // 752 zeros
  return w.bytes;
}

HandFixture MakeHandFixture() {
  Bytes block0;
  {
    BitWriter w;
    // A B [260] [271 + 1] A [260] B B
    w.Put(0, 2), w.Put(1, 2), w.Put(2, 2), w.Put(3, 2), w.Put(1, 1);
    w.Put(0, 2), w.Put(2, 2), w.Put(1, 2), w.Put(1, 2);
    block0 = w.bytes;
  }
  const Bytes block1 = {'x', 'y', 'z'};
  Bytes f(kEmdSignature, kEmdSignature + 64);
  PutBig32(&f, 0);  // L, set below
  f.push_back(0), f.push_back(0);
  f.push_back(5);   // B
  f.push_back(24);
  PutBig32(&f, 2);  // n
  f.push_back(0x00), f.push_back(0x40), f.push_back(0x01), f.push_back(0xF5);
  for (int i = 0; i < 4; i++) PutBig32(&f, 0);  // block checksums, filled below
  BitWriter fields;
  fields.Put(static_cast<uint32_t>(block0.size()), 5);
  fields.Put(3, 5);
  fields.Put(3, 5);  // last block decodes to 3 bytes
  fields.Put(1, 5);  // D0
  for (int d = 1; d < 24; d++) fields.Put(0, 5);
  f.insert(f.end(), fields.bytes.begin(), fields.bytes.end());
  const Bytes description = HandLengthDescription();
  f.insert(f.end(), description.begin(), description.end());
  PutBig32(&f, 0);
  const size_t index_length = f.size();
  for (int shift = 24, i = 0; shift >= 0; shift -= 8, i++)
    f[64 + i] = static_cast<uint8_t>(index_length >> shift);
  const std::string decoded0 = "AB" + std::string(22, 'B') + "AAAAAABB";
  const uint32_t sums[4] = {
      ComputeTableChecksum(0, reinterpret_cast<const uint8_t*>(decoded0.data()), 32),
      ComputeTableChecksum(0, block0.data(), block0.size()),
      ComputeTableChecksum(0, block1.data(), 3), ComputeTableChecksum(0, block1.data(), 3)};
  for (int i = 0; i < 4; i++)
    for (int shift = 24, j = 0; shift >= 0; shift -= 8, j++)
      f[80 + 4 * i + j] = static_cast<uint8_t>(sums[i] >> shift);
  SealIndex(&f);
  f.insert(f.end(), block0.begin(), block0.end());
  f.insert(f.end(), block1.begin(), block1.end());
  return {f, index_length};
}

const std::string kExpectedBlock0 = "AB" + std::string(22, 'B') + "AAAAAABB";

// An open FILE* over bytes, through a temporary file.
struct TempFile {
  std::string path;
  FILE* file = nullptr;
  explicit TempFile(const Bytes& bytes) {
    char name[] = "/tmp/tuvrak_emd_XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) path.clear();
    close(fd);
    file = std::fopen(path.c_str(), "rb");
  }
  ~TempFile() {
    if (file) std::fclose(file);
    unlink(path.c_str());
  }
};

int32_t OpenBytes(const Bytes& bytes, DecodeInfo** info, bool keep = false) {
  TempFile t(bytes);
  return OpenCompressedTable(info, t.file, keep);
}

// Decodes one block of a file into text (or the error code's text).
std::string DecodeWhole(const DecodeInfo* info, FILE* file, uint32_t block) {
  static DecodeBuffer buffer;
  static uint8_t out[70000];
  PrepareDecodeBuffer(&buffer, out, sizeof out);
  if (int32_t e = ReadCompressedBlock(info, &buffer, file, block)) return "error " + std::to_string(e);
  if (int32_t e = DecodeBlock(info, &buffer, buffer.output_length)) return "error " + std::to_string(e);
  return std::string(reinterpret_cast<char*>(out), buffer.output_position);
}

TEST(CompressedFile, HandAssembledFileOpensAndDecodes) {
  const HandFixture h = MakeHandFixture();
  TempFile t(h.file);
  DecodeInfo* info = nullptr;
  ASSERT_EQ(OpenCompressedTable(&info, t.file, true), 0);
  EXPECT_EQ(info->blocks, 2u);
  EXPECT_EQ(info->block_size, 32u);
  EXPECT_EQ(info->last_block_length, 3u);
  EXPECT_EQ(info->distance[0], 1u);
  EXPECT_EQ(info->block_start[0], h.index_length);
  EXPECT_EQ(info->block_start[2], h.file.size());
  // Distance 1, length 5 repeats the preceding byte; code 271 with extra
  // bit 1 copies 17 bytes.
  EXPECT_EQ(DecodeWhole(info, t.file, 0), kExpectedBlock0);
  EXPECT_EQ(DecodeWhole(info, t.file, 1), "xyz");  // stored length = decoded: raw
  EXPECT_EQ(DecodeWhole(info, t.file, 2), "error " + std::to_string(kEmdBadBlockNumber));
  FreeDecodeInfo(info);
}

TEST(CompressedFile, DecodingInStepsResumesACutCopy) {
  const HandFixture h = MakeHandFixture();
  TempFile t(h.file);
  DecodeInfo* info = nullptr;
  ASSERT_EQ(OpenCompressedTable(&info, t.file, false), 0);
  static DecodeBuffer buffer;
  uint8_t out[64] = {0};
  PrepareDecodeBuffer(&buffer, out, sizeof out);
  ASSERT_EQ(ReadCompressedBlock(info, &buffer, t.file, 0), 0);
  for (uint32_t end : {1u, 3u, 10u, 20u, 31u, 32u}) {
    ASSERT_EQ(DecodeBlock(info, &buffer, end), 0);
    EXPECT_EQ(buffer.output_position, end);  // never past what was asked
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32), kExpectedBlock0);
  EXPECT_EQ(out[32], 0);
  FreeDecodeInfo(info);
}

void SetBig32(Bytes* b, size_t at, uint32_t v) {
  for (int shift = 24, i = 0; shift >= 0; shift -= 8, i++) (*b)[at + i] = static_cast<uint8_t>(v >> shift);
}

TEST(CompressedFile, EveryOpeningErrorHasItsCode) {
  struct Case {
    const char* name;
    void (*edit)(HandFixture*);
    int32_t code;
  };
  const Case cases[] = {
      {"short header", [](HandFixture* h) { h->file.resize(79); }, kEmdShortHeader},
      {"signature", [](HandFixture* h) { h->file[10] ^= 1; }, kEmdBadSignature},
      {"B = 17", [](HandFixture* h) { h->file[70] = 17; }, kEmdBadGeometry},
      {"L = 83", [](HandFixture* h) { SetBig32(&h->file, 64, 83); }, kEmdBadGeometry},
      {"23 distances", [](HandFixture* h) { h->file[71] = 23; }, kEmdBadDistanceCount},
      {"magic", [](HandFixture* h) { h->file[79] = 0xF4; }, kEmdBadMagic},
      {"short index", [](HandFixture* h) { h->file.resize(h->index_length - 1); }, kEmdShortIndex},
      {"L past the file", [](HandFixture* h) { SetBig32(&h->file, 64, 0xFFFFFFF0u); }, kEmdShortIndex},
      {"index checksum", [](HandFixture* h) { h->file[h->index_length - 1] ^= 1; }, kEmdBadIndexChecksum},
      {"no blocks",
       [](HandFixture* h) {
         SetBig32(&h->file, 72, 0);
         SealIndex(&h->file);
       },
       kEmdBadGeometry},
      {"more blocks than the index holds",
       [](HandFixture* h) {
         SetBig32(&h->file, 72, 1000);
         SealIndex(&h->file);
       },
       kEmdBadGeometry},
      {"all-zero description", // the flag bit of the lengths: no symbol at all is valid
       [](HandFixture* h) {
         h->file[80 + 16 + 17] = 0x80;  // first byte after the 27 five-bit fields
         SealIndex(&h->file);
       },
       0},
  };
  for (const Case& c : cases) {
    HandFixture h = MakeHandFixture();
    c.edit(&h);
    DecodeInfo* info = nullptr;
    EXPECT_EQ(OpenBytes(h.file, &info), c.code) << c.name;
    EXPECT_EQ(info != nullptr, c.code == 0) << c.name;
    FreeDecodeInfo(info);
  }
  DecodeInfo* info = nullptr;
  TempFile t(MakeHandFixture().file);
  EXPECT_EQ(OpenCompressedTable(nullptr, t.file, false), kEmdNoResult);
  EXPECT_EQ(info, nullptr);
}

TEST(CompressedFile, ErrorCategoriesNameWhatWentWrong) {
  EXPECT_EQ(EmdErrorCategory(kEmdBadSignature), 2);  // printed as a read error
  EXPECT_EQ(EmdErrorCategory(kEmdShortHeader), 2);
  EXPECT_EQ(EmdErrorCategory(kEmdBadGeometry), 6);
  EXPECT_EQ(EmdErrorCategory(kEmdNoIndexMemory), 5);
  EXPECT_EQ(EmdErrorCategory(kEmdBadBuffer), 7);
  EXPECT_EQ(EmdErrorCategory(kEmdNoDecodeBuffer), 5);
}

// The length description and the code, through a bit stream written here.
int32_t ReadLengthsFrom(const BitWriter& w, uint8_t* lengths, int count) {
  BitReader r;
  StartBitReader(&r, w.bytes.data(), w.bytes.size());
  return ReadCodeLengths(&r, lengths, count);
}

TEST(CodeLengths, PlainFormZeroRunsAndTheirLimit) {
  BitWriter w;
  w.Put(0, 1), w.Put(3, 5);
  w.Put(5, 3), w.Put(0, 3), w.Put(3, 4), w.Put(7, 3);  // 5, four zeros, 7
  uint8_t lengths[6];
  ASSERT_EQ(ReadLengthsFrom(w, lengths, 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 6), (std::vector<uint8_t>{5, 0, 0, 0, 0, 7}));
  BitWriter past;
  past.Put(0, 1), past.Put(3, 5), past.Put(5, 3), past.Put(0, 3), past.Put(5, 4);
  EXPECT_EQ(ReadLengthsFrom(past, lengths, 6), kEmdBadLengthDescription);
  BitWriter wide;  // a length above 31
  wide.Put(0, 1), wide.Put(6, 5), wide.Put(32, 6);
  EXPECT_EQ(ReadLengthsFrom(wide, lengths, 6), kEmdBadCode);
  BitWriter none;
  none.Put(1, 1);
  lengths[0] = 9;
  EXPECT_EQ(ReadLengthsFrom(none, lengths, 6), 0);
  EXPECT_EQ(lengths[0], 0);
}

TEST(CodeLengths, CodedFormRunPastTheEndIsAnError) {
  // Code A: symbol 32 alone (a run of zeros, read without bits); code B: 41
  // alone (512 + 33 + 9 bits): two runs of 1056 overrun 1024.
  std::vector<uint8_t> small(128, 0);
  small[32] = 1, small[64 + 41] = 1;
  BitWriter w;
  w.Put(0, 1);
  PutPlainLengths(&w, small);
  w.Put(511, 9);
  uint8_t lengths[1024];
  EXPECT_EQ(ReadLengthsFrom(w, lengths, 1024), kEmdBadLengthDescription);
}

TEST(CanonicalCode, CompleteCodesOnly) {
  struct Case {
    std::vector<uint8_t> lengths;
    int32_t code;
  };
  const Case cases[] = {
      {{1, 2, 2}, 0}, {{1, 1, 2}, kEmdBadCode}, {{2, 2, 2}, kEmdBadCode},
      {{0, 0, 0}, 0}, {{0, 1, 0}, 0},           {{0, 2, 0}, kEmdBadCode},
      {{1, 32}, kEmdBadCode}, {{3, 3, 3, 3, 3, 3, 3, 3}, 0},
  };
  static HuffmanDecoder d;
  for (const Case& c : cases)
    EXPECT_EQ(BuildDecodeTable(static_cast<int>(c.lengths.size()), c.lengths.data(), 8, &d), c.code)
        << testing::PrintToString(c.lengths);
}

TEST(CanonicalCode, SymbolsDecodeInCodeOrderAndLoneSymbolsReadNoBits) {
  static HuffmanDecoder d;
  const uint8_t lengths[3] = {2, 1, 2};  // 1: 0, 0: 10, 2: 11
  ASSERT_EQ(BuildDecodeTable(3, lengths, 8, &d), 0);
  BitWriter w;
  w.Put(0b011011, 6);
  BitReader r;
  StartBitReader(&r, w.bytes.data(), w.bytes.size());
  std::vector<int> got;
  for (int i = 0; i < 4; i++) got.push_back(DecodeSymbol(&d, &r));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(r.consumed, 6u);

  // Longer than the first-level table: 20 symbols of lengths 1..19, 19.
  std::vector<uint8_t> deep;
  for (int i = 1; i <= 19; i++) deep.push_back(static_cast<uint8_t>(i));
  deep.push_back(19);
  ASSERT_EQ(BuildDecodeTable(20, deep.data(), 13, &d), 0);
  BitWriter longw;
  longw.Put(0x7FFFF, 19);  // the all-ones code: the last symbol
  longw.Put(0x7FFFE, 19);
  longw.Put(0x3FFE, 14);
  StartBitReader(&r, longw.bytes.data(), longw.bytes.size());
  EXPECT_EQ(DecodeSymbol(&d, &r), 19);
  EXPECT_EQ(DecodeSymbol(&d, &r), 18);
  EXPECT_EQ(DecodeSymbol(&d, &r), 13);
  EXPECT_EQ(r.consumed, 52u);

  const uint8_t lone[4] = {0, 0, 1, 0};
  ASSERT_EQ(BuildDecodeTable(4, lone, 8, &d), 0);
  StartBitReader(&r, w.bytes.data(), w.bytes.size());
  for (int i = 0; i < 3; i++) EXPECT_EQ(DecodeSymbol(&d, &r), 2);
  EXPECT_EQ(r.consumed, 0u);
}

TEST(CompressedFile, ChecksumIsTheFilesOwnTable) {
  // Worked from the table rule: the polynomial enters when the low bit is
  // clear, no final inversion (the usual CRC-32 of "123456789" is cbf43926).
  EXPECT_EQ(ComputeTableChecksum(0, reinterpret_cast<const uint8_t*>("\0"), 1), 0x2d02ef8du);
  EXPECT_EQ(ComputeTableChecksum(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0x20d421b6u);
}

TEST(CompressedFile, BlockReadErrors) {
  HandFixture h = MakeHandFixture();
  DecodeInfo* info = nullptr;
  {
    TempFile t(h.file);
    ASSERT_EQ(OpenCompressedTable(&info, t.file, true), 0);
  }
  static DecodeBuffer buffer;
  uint8_t out[64];
  {
    Bytes cut = h.file;
    cut.resize(cut.size() - 1);  // the raw last block lacks a byte
    TempFile t(cut);
    PrepareDecodeBuffer(&buffer, out, sizeof out);
    EXPECT_EQ(ReadCompressedBlock(info, &buffer, t.file, 1), kEmdShortBlock);
    EXPECT_EQ(ReadCompressedBlock(info, &buffer, t.file, 0), 0);
  }
  {
    Bytes bad = h.file;
    bad[h.index_length] ^= 0x40;  // block 0's stored bytes no longer match
    TempFile t(bad);
    EXPECT_EQ(ReadCompressedBlock(info, &buffer, t.file, 0), kEmdBadBlockChecksum);
    buffer.check = 0;
    EXPECT_EQ(ReadCompressedBlock(info, &buffer, t.file, 0), kEmdBadBuffer);
    EXPECT_EQ(ReadCompressedBlock(info, nullptr, t.file, 0), kEmdBadBuffer);
    PrepareDecodeBuffer(&buffer, out, 16);  // a block longer than the output area
    EXPECT_EQ(ReadCompressedBlock(info, &buffer, t.file, 0), kEmdBadBuffer);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* unseekable = fdopen(fds[0], "rb");
  PrepareDecodeBuffer(&buffer, out, sizeof out);
  EXPECT_EQ(ReadCompressedBlock(info, &buffer, unseekable, 0), kEmdSeekFailed);
  std::fclose(unseekable);
  close(fds[1]);
  FreeDecodeInfo(info);
}

TEST(CompressedFile, AMatchBeforeTheBlockStartFailsTheDecode) {
  HandFixture h = MakeHandFixture();
  // The first code becomes 260: a copy from before the start.
  h.file[h.index_length] = static_cast<uint8_t>((h.file[h.index_length] & 0x3F) | 0x80);
  TempFile t(h.file);
  DecodeInfo* info = nullptr;
  ASSERT_EQ(OpenCompressedTable(&info, t.file, false), 0);
  EXPECT_EQ(DecodeWhole(info, t.file, 0), "error " + std::to_string(kEmdBadLengthDescription));
  FreeDecodeInfo(info);
}

Bytes TableLikeData(size_t size, uint32_t seed) {
  Bytes data(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    // Long runs with occasional noise, as distance-to-mate tables look.
    data[i] = (x >> 24) < 40 ? static_cast<uint8_t>(x >> 16) : static_cast<uint8_t>(i / 97 % 5);
  }
  return data;
}

TEST(CompressedFile, EncoderRoundTrips) {
  struct Case {
    const char* name;
    Bytes data;
    EncodeOptions options;
  };
  Bytes noise(20000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const Case cases[] = {
      {"table-like, short last block", TableLikeData(50000, 1), {}},
      {"full last block (length field 0)", TableLikeData(3 * 8192, 2), {}},
      {"noise stays raw", noise, {}},
      {"all raw", TableLikeData(9000, 3), {13, false}},
      {"one byte", Bytes(1, 7), {}},
      {"one value throughout", Bytes(30000, 0x7f), {}},
      {"small blocks", TableLikeData(1000, 4), {6, true}},
  };
  for (const Case& c : cases) {
    const Bytes file = EncodeTable(c.data, c.options);
    TempFile t(file);
    DecodeInfo* info = nullptr;
    ASSERT_EQ(OpenCompressedTable(&info, t.file, true), 0) << c.name;
    std::string all;
    for (uint32_t b = 0; b < info->blocks; b++) all += DecodeWhole(info, t.file, b);
    EXPECT_EQ(all, std::string(c.data.begin(), c.data.end())) << c.name;
    FreeDecodeInfo(info);
  }
}

}  // namespace
