/*
 * Builds compressed table files for the tests, and reads and writes whole files. The encoder cuts
 * the data into blocks of 2^B bytes, turns each into literals and copies, and derives one Huffman
 * code from the symbol counts of all blocks together, so counting must finish before any block is
 * coded. It then lays out the index (header, checksums, bit fields, code lengths), seals it with a
 * checksum, and appends the stored blocks. All variable-width parts go through the same bit
 * writer, highest bit first.
 */
#include "tests/tb_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>
#include <stdexcept>

#include "tablebase/compressed.h"

// Bits fill each byte from the top: Put(5, 3) on an empty writer gives 0xA0 and leaves used at 3.
// A used of 0 means that the next bit needs a new byte. Bits of value above the given width are
// dropped, and a width of 0 writes nothing, which callers rely on for codes without extra bits.
void BitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; i--) {
    if (used == 0) bytes.push_back(0);
    if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
    used = (used + 1) & 7;
  }
}

// Gives a code length per symbol, 0 for those that don't occur. A lone symbol gets length 1,
// though PutCode then writes no bits for it.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint64_t>& frequency) {
  const int n = static_cast<int>(frequency.size());
  std::vector<uint8_t> lengths(n, 0);
  std::vector<uint64_t> f = frequency;
  for (;;) {
    std::vector<int> used;
    for (int s = 0; s < n; s++)
      if (f[s]) used.push_back(s);
    if (used.empty()) return lengths;
    if (used.size() == 1) {
      lengths[used[0]] = 1;
      return lengths;
    }
    // Tree nodes: leaves first, then merged nodes; parent links give depths.
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    // Merging n leaves adds n - 1 nodes, so 2n links suffice. The root keeps -1, which ends the
    // depth walks below.
    std::vector<int> parent(2 * used.size(), -1);
    for (size_t i = 0; i < used.size(); i++) heap.push({f[used[i]], static_cast<int>(i)});
    int next = static_cast<int>(used.size());
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      parent[a.second] = parent[b.second] = next;
      heap.push({a.first + b.first, next++});
    }
    int longest = 0;
    for (size_t i = 0; i < used.size(); i++) {
      int depth = 0;
      for (int p = static_cast<int>(i); parent[p] >= 0; p = parent[p]) depth++;
      lengths[used[i]] = static_cast<uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    // Lengths must fit the five-bit width of PutPlainLengths. The + 1 keeps a used symbol's count
    // above zero (1 stays 1, 1000 becomes 501), while repeated halving evens out the counts until
    // the tree is shallow enough.
    if (longest <= 31) return lengths;
    for (uint64_t& x : f)
      if (x) x = x / 2 + 1;  // flatten and try again
  }
}

// Codes count upwards within a length, in symbol order, and gain a zero bit when moving to the
// next length. Lengths {2, 1, 2} give symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the
// code 11.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (int length = 1; length < 32; length++) {
    for (size_t s = 0; s < lengths.size(); s++)
      if (lengths[s] == length) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

void PutPlainLengths(BitWriter* w, const std::vector<uint8_t>& lengths) {
  if (std::all_of(lengths.begin(), lengths.end(), [](uint8_t x) { return x == 0; })) {
    w->Put(1, 1);
    return;
  }
  w->Put(0, 1);
  const int width = 5;
  w->Put(width, 5);
  for (size_t i = 0; i < lengths.size();) {
    w->Put(lengths[i], width);
    if (lengths[i++]) continue;
    // The count covers the zeros after the one just written, so one item spans at most 16. Lengths
    // 5, 0, 0, 0, 0, 7 are written as 5, 0, count 3, 7.
    uint32_t zeros = 0;
    while (zeros < 15 && i < lengths.size() && lengths[i] == 0) zeros++, i++;
    w->Put(zeros, 4);
  }
}

namespace {

// One step of the coded description: a length, or a run of one length.
struct LengthItem {
  int symbol_a;
  int symbol_b = -1;  // run symbol, -1 none
  int extra_bits = 0;
  uint32_t extra = 0;
};

void PutCode(BitWriter* w, const std::vector<uint8_t>& lengths,
             const std::vector<uint32_t>& codes, int symbol) {
  int used = 0;
  for (uint8_t x : lengths) used += x != 0;
  if (used <= 1) return;  // a lone symbol is read without bits
  w->Put(codes[symbol], lengths[symbol]);
}

}  // namespace

void PutCodedLengths(BitWriter* w, const std::vector<uint8_t>& lengths) {
  if (std::all_of(lengths.begin(), lengths.end(), [](uint8_t x) { return x == 0; })) {
    w->Put(1, 1);
    return;
  }
  w->Put(0, 1);
  std::vector<LengthItem> items;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) run++;
    if (run < 2) {
      items.push_back({lengths[i]});
      i++;
      continue;
    }
    // Symbols 0 to 31 of the first code are single lengths; adding 32 marks a run of that length,
    // whose size follows in the second code.
    LengthItem item{32 + lengths[i]};
    if (run <= 33) {
      item.symbol_b = static_cast<int>(run - 2);
    } else {
      // Finds the k for which 2^k + 33 <= run < 2^(k+1) + 33. A run of 65 gives k = 5, so symbol
      // 37 with five extra bits of value 0.
      int k = 0;
      while ((2ull << k) + 33 <= run) k++;
      item.symbol_b = 32 + k;
      item.extra_bits = k;
      item.extra = static_cast<uint32_t>(run - (1ull << k) - 33);
    }
    items.push_back(item);
    i += run;
  }
  std::vector<uint64_t> fa(64, 0), fb(64, 0);
  for (const LengthItem& it : items) {
    fa[it.symbol_a]++;
    if (it.symbol_b >= 0) fb[it.symbol_b]++;
  }
  std::vector<uint8_t> la = HuffmanLengths(fa), lb = HuffmanLengths(fb);
  std::vector<uint8_t> small(la);
  small.insert(small.end(), lb.begin(), lb.end());
  // Both codes' lengths go out as one list of 128 and come first, since the items after them can't
  // be decoded without them.
  PutPlainLengths(w, small);
  const std::vector<uint32_t> ca = CanonicalCodes(la), cb = CanonicalCodes(lb);
  for (const LengthItem& it : items) {
    PutCode(w, la, ca, it.symbol_a);
    if (it.symbol_b < 0) continue;
    PutCode(w, lb, cb, it.symbol_b);
    w->Put(it.extra, it.extra_bits);
  }
}

namespace {

// Ascending order matters: TokenizeBlock stops at the first distance that reaches before the
// block.
constexpr uint32_t kDistances[kEmdDistances] = {1,  2,  3,   4,   5,   6,   7,   8,
                                                 12, 16, 24,  32,  48,  64,  96,  128,
                                                 192, 256, 384, 512, 768, 1024, 2048, 4096};

// Symbols below 256 are literal bytes. Above that, each distance has 32 symbols, one per length
// class.
struct Token {
  int symbol;
  int extra_bits = 0;
  uint32_t extra = 0;
};

// Greedy: takes the longest copy at each position, and the shorter distance on a tie. Copies never
// reach into an earlier block, so each block decodes alone.
std::vector<Token> TokenizeBlock(const uint8_t* data, uint32_t size) {
  std::vector<Token> tokens;
  for (uint32_t pos = 0; pos < size;) {
    uint32_t best_length = 0;
    int best_distance = 0;
    for (int d = 0; d < kEmdDistances; d++) {
      if (kDistances[d] > pos) break;
      uint32_t length = 0;
      // The source may overlap the bytes being produced: at distance 1 this matches a whole run of
      // one value.
      while (pos + length < size && data[pos + length] == data[pos + length - kDistances[d]])
        length++;
      if (length > best_length) best_length = length, best_distance = d;
    }
    if (best_length < 3) {
      tokens.push_back({data[pos++]});
      continue;
    }
    Token t{0};
    if (best_length <= 15) {
      t.symbol = 256 + best_distance * 32 + static_cast<int>(best_length - 1);
    } else {
      // Length 17 gives k = 1 and extra 1; length 18 gives k = 2 and extra 0. The cap below only
      // bites at k = 17, and the rest of the match is then found again from the new position.
      int k = 1;
      while ((2u << k) + 14 <= best_length && k < 17) k++;
      const uint32_t top = (1u << k) + 14 + ((1u << k) - 1);
      if (best_length > top) best_length = top;
      t.symbol = 256 + best_distance * 32 + 14 + k;
      t.extra_bits = k;
      t.extra = best_length - (1u << k) - 14;
    }
    tokens.push_back(t);
    pos += best_length;
  }
  return tokens;
}

void PutBigEndian32(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 24);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 16);
  (*b)[at + 2] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 3] = static_cast<uint8_t>(v);
}

uint32_t ReadBigEndian32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

// The length at offset 64 must already be set: it locates the checksum in the index's last four
// bytes, and is itself covered by it. Call this again after changing any index byte.
void SealIndex(Bytes* file) {
  const uint32_t index_length = ReadBigEndian32(*file, 64);
  PutBigEndian32(file, index_length - 4,
                 ComputeTableChecksum(0, file->data(), index_length - 4));
}

Bytes EncodeTable(const Bytes& data, const EncodeOptions& options) {
  const uint32_t block_size = 1u << options.block_bits;
  const uint32_t blocks = static_cast<uint32_t>((data.size() + block_size - 1) / block_size);
  std::vector<std::vector<Token>> tokens(blocks);
  std::vector<uint64_t> frequency(kEmdSymbols, 0);
  for (uint32_t b = 0; b < blocks; b++) {
    const uint32_t size = static_cast<uint32_t>(
        std::min<uint64_t>(block_size, data.size() - uint64_t{b} * block_size));
    if (!options.compress) continue;
    tokens[b] = TokenizeBlock(data.data() + uint64_t{b} * block_size, size);
    for (const Token& t : tokens[b]) frequency[t.symbol]++;
  }
  const std::vector<uint8_t> lengths = HuffmanLengths(frequency);
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  std::vector<Bytes> stored(blocks);
  for (uint32_t b = 0; b < blocks; b++) {
    const uint8_t* start = data.data() + uint64_t{b} * block_size;
    const uint32_t size = static_cast<uint32_t>(
        std::min<uint64_t>(block_size, data.size() - uint64_t{b} * block_size));
    BitWriter w;
    for (const Token& t : tokens[b]) {
      PutCode(&w, lengths, codes, t.symbol);
      w.Put(t.extra, t.extra_bits);
    }
    // Happens when the file uses a single symbol: the data {7, 7} becomes two literals that take
    // no bits.
    if (w.bytes.empty()) w.bytes.push_back(0);  // a stored length of 0 reads as 2^B
    // Raw unless coding saves something (equal lengths would read as raw).
    if (options.compress && w.bytes.size() < size)
      stored[b] = w.bytes;
    else
      stored[b].assign(start, start + size);
  }
  const uint32_t last_length =
      static_cast<uint32_t>(data.size() - uint64_t{blocks - 1} * block_size);

  // Each block has two checksums here, first of its decoded bytes, then of its bytes as stored.
  Bytes file(kEmdHeaderBytes + 8ull * blocks, 0);
  std::memcpy(file.data(), kEmdSignature, 64);
  file[70] = static_cast<uint8_t>(options.block_bits);
  file[71] = kEmdDistances;
  PutBigEndian32(&file, 72, blocks);
  file[76] = 0x00, file[77] = 0x40, file[78] = 0x01, file[79] = 0xF5;
  for (uint32_t b = 0; b < blocks; b++) {
    const uint32_t size = b + 1 < blocks ? block_size : last_length;
    PutBigEndian32(&file, kEmdHeaderBytes + 8 * b,
                   ComputeTableChecksum(0, data.data() + uint64_t{b} * block_size, size));
    PutBigEndian32(&file, kEmdHeaderBytes + 8 * b + 4,
                   ComputeTableChecksum(0, stored[b].data(), stored[b].size()));
  }
  // A field of B bits can't hold 2^B, so a full block's length is written as 0.
  const auto field = [&](uint64_t v) { return static_cast<uint32_t>(v == block_size ? 0 : v); };
  BitWriter fields;
  for (uint32_t b = 0; b < blocks; b++) fields.Put(field(stored[b].size()), options.block_bits);
  fields.Put(field(last_length), options.block_bits);
  // With small blocks the larger distances lose their high bits here, but no token uses them, as a
  // copy's distance is always less than the block size.
  for (uint32_t d : kDistances) fields.Put(d, options.block_bits);
  file.insert(file.end(), fields.bytes.begin(), fields.bytes.end());
  // A new writer makes the code lengths start on a byte boundary. Two blocks at B = 5 have 27
  // fields, 135 bits, padded to 17 bytes.
  BitWriter code;
  PutCodedLengths(&code, lengths);
  file.insert(file.end(), code.bytes.begin(), code.bytes.end());
  // Room for the index checksum, which the length at offset 64 includes. The blocks are appended
  // only after sealing, so that this length is the index's alone.
  file.resize(file.size() + 4);
  PutBigEndian32(&file, 64, static_cast<uint32_t>(file.size()));
  SealIndex(&file);
  for (const Bytes& s : stored) file.insert(file.end(), s.begin(), s.end());
  return file;
}

// A file that can't be opened gives the same empty result as an empty one.
Bytes ReadWholeFile(const std::string& path) {
  Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// Replaces an existing file, and throws if the path can't be opened for writing.
void WriteWholeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
