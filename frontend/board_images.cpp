// tuvrak-bitmaps: writes the square images that the HTML pages of
// "annotateh" name ("bitmaps/<square><piece>.gif"): 26 small GIFs, a light
// and a dark square each empty or holding one of the twelve men. The pieces
// are drawn here from a few shapes; the files are written byte by byte
// (GIF89a, one 4-colour image, LZW-coded).
//
//   tuvrak-bitmaps <directory of the page>   creates <directory>/bitmaps/
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 40;  // pixels a side

// Palette indices.
enum Colour : uint8_t { kLight = 0, kDark = 1, kWhite = 2, kBlack = 3 };
constexpr uint8_t kPalette[4][3] = {{0xf0, 0xd9, 0xb5}, {0xb5, 0x88, 0x63}, {0xff, 0xff, 0xff},
                                    {0x00, 0x00, 0x00}};

// ---------------------------------------------------------------------------
// Piece shapes on a 40 x 40 grid (y grows downwards): a union of filled
// circles, rectangles and polygons, less the cut-outs.
struct Point {
  double x, y;
};
struct Shape {
  char kind;  // 'c' circle (x, y, r), 'r' rectangle (x0, y0, x1, y1), 'p' polygon
  bool cut;   // a hole through what is drawn before it
  std::vector<double> v;
};

bool InsidePolygon(const std::vector<double>& v, double x, double y) {
  bool inside = false;
  const size_t n = v.size() / 2;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

bool InsideShape(const Shape& s, double x, double y) {
  switch (s.kind) {
    case 'c': return std::hypot(x - s.v[0], y - s.v[1]) <= s.v[2];
    case 'r': return x >= s.v[0] && x <= s.v[2] && y >= s.v[1] && y <= s.v[3];
    default: return InsidePolygon(s.v, x, y);
  }
}

const std::vector<Shape>& PieceShapes(char piece) {
  static const std::vector<Shape> kBase = {{'r', false, {9, 31, 31, 35}}};
  static const std::vector<Shape> pawn = {
      {'r', false, {11, 31, 29, 35}},
      {'p', false, {16, 20, 24, 20, 27, 31, 13, 31}},
      {'r', false, {14, 18, 26, 21}},
      {'c', false, {20, 13, 5.5}}};
  static const std::vector<Shape> knight = {
      kBase[0],
      {'p', false, {13, 31, 14, 25, 19, 19, 12, 22, 8, 19, 15, 10, 16, 5, 19, 8, 23, 8, 29, 14,
                    31, 23, 30, 31}},
      {'c', true, {18, 12, 1.5}}};
  static const std::vector<Shape> bishop = {
      kBase[0],
      {'r', false, {14, 27, 26, 31}},
      {'p', false, {20, 8, 27, 17, 27, 23, 24, 28, 16, 28, 13, 23, 13, 17}},
      {'c', false, {20, 7, 2.8}},
      {'p', true, {22.5, 13, 24.5, 15, 19.5, 20, 17.5, 18}}};
  static const std::vector<Shape> rook = {
      {'r', false, {8, 31, 32, 35}},
      {'r', false, {12, 14, 28, 31}},
      {'r', false, {10, 7, 30, 14}},
      {'r', true, {14.5, 6, 17.5, 10}},
      {'r', true, {22.5, 6, 25.5, 10}}};
  static const std::vector<Shape> queen = {
      {'r', false, {8, 31, 32, 35}},
      {'p', false, {9, 11, 12.5, 21, 14.5, 8, 17, 20, 20, 7, 23, 20, 25.5, 8, 27.5, 21, 31, 11,
                    28, 31, 12, 31}},
      {'c', false, {9, 10, 2.3}},
      {'c', false, {14.5, 7.5, 2.3}},
      {'c', false, {20, 6.5, 2.3}},
      {'c', false, {25.5, 7.5, 2.3}},
      {'c', false, {31, 10, 2.3}}};
  static const std::vector<Shape> king = {
      {'r', false, {8, 31, 32, 35}},
      {'p', false, {10, 17, 30, 17, 26, 31, 14, 31}},
      {'c', false, {14.5, 18, 5}},
      {'c', false, {25.5, 18, 5}},
      {'r', false, {18.5, 3, 21.5, 15}},
      {'r', false, {15, 6, 25, 9}}};
  switch (piece) {
    case 'p': return pawn;
    case 'n': return knight;
    case 'b': return bishop;
    case 'r': return rook;
    case 'q': return queen;
    default: return king;
  }
}

// The image of one square: its colour, and a man drawn on it (fill colour,
// black outline) unless piece is 0.
std::vector<uint8_t> DrawSquare(uint8_t square, char piece, uint8_t fill) {
  std::vector<uint8_t> pixels(kSize * kSize, square);
  if (!piece) return pixels;
  std::vector<bool> inside(kSize * kSize, false);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      bool in = false;
      for (const Shape& s : PieceShapes(piece))
        if (InsideShape(s, x + 0.5, y + 0.5)) in = !s.cut;
      inside[y * kSize + x] = in;
    }
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      if (!inside[y * kSize + x]) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize || !inside[ny * kSize + nx]) edge = true;
        }
      pixels[y * kSize + x] = edge ? static_cast<uint8_t>(kBlack) : fill;
    }
  return pixels;
}

// ---------------------------------------------------------------------------
// GIF writing. Codes go out least significant bit first, packed into data
// sub-blocks of at most 255 bytes.
struct CodeWriter {
  std::vector<uint8_t> bytes;
  uint32_t bit_buffer = 0;
  int bit_count = 0;
  void Put(int code, int size) {
    bit_buffer |= static_cast<uint32_t>(code) << bit_count;
    bit_count += size;
    while (bit_count >= 8) {
      bytes.push_back(static_cast<uint8_t>(bit_buffer & 0xff));
      bit_buffer >>= 8;
      bit_count -= 8;
    }
  }
  void Flush() {
    if (bit_count > 0) bytes.push_back(static_cast<uint8_t>(bit_buffer & 0xff));
    bit_buffer = 0;
    bit_count = 0;
  }
};

// LZW over a 4-colour alphabet (minimum code size 2: clear code 4, end code
// 5). The table holds, for each code, its extension by each colour. The code
// size grows when the decoder's next free code, one behind ours, reaches the
// size's limit.
std::vector<uint8_t> CompressPixels(const std::vector<uint8_t>& pixels) {
  constexpr int kMinCodeSize = 2, kClear = 4, kEnd = 5, kMaxCodes = 4096;
  std::vector<int> table(kMaxCodes * 4, -1);
  CodeWriter out;
  int size = kMinCodeSize + 1;
  int next = kEnd + 1;
  out.Put(kClear, size);
  int prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); i++) {
    const int k = pixels[i];
    const int extended = table[prefix * 4 + k];
    if (extended >= 0) {
      prefix = extended;
      continue;
    }
    out.Put(prefix, size);
    if (next == kMaxCodes) {
      out.Put(kClear, size);
      std::fill(table.begin(), table.end(), -1);
      size = kMinCodeSize + 1;
      next = kEnd + 1;
    } else {
      table[prefix * 4 + k] = next++;
      if (next > (1 << size) && size < 12) size++;
    }
    prefix = k;
  }
  out.Put(prefix, size);
  if (next >= (1 << size) && size < 12) size++;
  out.Put(kEnd, size);
  out.Flush();
  return out.bytes;
}

void PutWord(std::vector<uint8_t>* file, int value) {
  file->push_back(static_cast<uint8_t>(value & 0xff));
  file->push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}

// Byte layout:
//   "GIF89a" | width:u16 height:u16 flags:0x91 background:0 aspect:0
//   | palette 4 x RGB | 0x2C left:u16 top:u16 width:u16 height:u16 flags:0
//   | minimum code size 2 | sub-blocks (length byte, data) ... 0x00 | 0x3B
std::vector<uint8_t> EncodeGif(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(&file, kSize);
  PutWord(&file, kSize);
  file.push_back(0x91);  // a global palette of 2^(1+1) colours, 2 bits a colour
  file.push_back(0);
  file.push_back(0);
  for (const auto& rgb : kPalette) file.insert(file.end(), rgb, rgb + 3);
  file.push_back(0x2C);
  PutWord(&file, 0);
  PutWord(&file, 0);
  PutWord(&file, kSize);
  PutWord(&file, kSize);
  file.push_back(0);
  file.push_back(2);
  const std::vector<uint8_t> data = CompressPixels(pixels);
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = data.size() - at < 255 ? data.size() - at : 255;
    file.push_back(static_cast<uint8_t>(n));
    file.insert(file.end(), data.begin() + static_cast<long>(at),
                data.begin() + static_cast<long>(at + n));
  }
  file.push_back(0);
  file.push_back(0x3B);
  return file;
}

bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty name would put the images under the root directory.
  if (argc != 2 || !argv[1][0]) {
    fprintf(stderr, "usage: tuvrak-bitmaps <directory of the annotated page>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/bitmaps";
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    fprintf(stderr, "unable to create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  // File names: square colour (w light, b dark), then the man's colour and
  // letter, or "sq" for an empty square.
  static const char kPieces[] = "pnbrqk";
  int written = 0;
  for (const char square : {'w', 'b'}) {
    const uint8_t square_colour = square == 'w' ? kLight : kDark;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    images.push_back({"sq", DrawSquare(square_colour, 0, 0)});
    for (const char side : {'w', 'b'})
      for (const char* p = kPieces; *p; p++)
        images.push_back({std::string(1, side) + *p,
                          DrawSquare(square_colour, *p, side == 'w' ? kWhite : kBlack)});
    for (const auto& [name, pixels] : images) {
      const std::string file = dir + "/" + square + name + ".gif";
      if (!WriteFile(file, EncodeGif(pixels))) {
        fprintf(stderr, "unable to write %s\n", file.c_str());
        return 1;
      }
      written++;
    }
  }
  printf("%d images written to %s\n", written, dir.c_str());
  return 0;
}
