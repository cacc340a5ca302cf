#include "viewer/demo_pictures.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "viewer/jpeg_codec.h"
#include "viewer/mag_writer.h"
#include "viewer/q4_writer.h"

namespace viewer {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) *error = path + ": " + std::strerror(errno);
  return written;
}

bool make_dir(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *error = path + ": " + std::strerror(errno);
  return false;
}

uint8_t clamp_byte(double value) {
  return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// A PC-98 style analog palette: 4 bits a channel, as a byte 0x00..0xFF.
std::vector<Rgb> palette_16(const int (*rgb4)[3]) {
  std::vector<Rgb> palette(16);
  for (int i = 0; i < 16; ++i) {
    palette[i] = Rgb{uint8_t(rgb4[i][0] * 17), uint8_t(rgb4[i][1] * 17), uint8_t(rgb4[i][2] * 17)};
  }
  return palette;
}

Picture sunset() {
  Picture p{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = p.rgb.data() + (size_t(y) * kWidth + x) * 3;
      const double t = double(y) / kHeight;
      const double sun = std::hypot(x - 420.0, y - 250.0);
      if (y > 290) {  // the sea, with the sun's reflection
        const double glow = std::max(0.0, 1.0 - std::fabs(x - 420.0) / 90.0) * ((y / 6) % 2 ? 0.9 : 0.5);
        px[0] = clamp_byte(20 + 200 * glow);
        px[1] = clamp_byte(30 + 120 * glow);
        px[2] = clamp_byte(80 + 40 * glow);
      } else if (sun < 60) {
        px[0] = 255;
        px[1] = clamp_byte(200 + sun);
        px[2] = 90;
      } else {
        px[0] = clamp_byte(80 + 175 * t);
        px[1] = clamp_byte(40 + 100 * t);
        px[2] = clamp_byte(140 - 60 * t);
      }
    }
  }
  return p;
}

Picture mountain() {
  Picture p{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = p.rgb.data() + (size_t(y) * kWidth + x) * 3;
      const double ridge = 200 + 70 * std::sin(x / 70.0) + 25 * std::sin(x / 17.0 + 1.3);
      const double far_ridge = 160 + 50 * std::sin(x / 110.0 + 2.0);
      if (y > ridge) {
        px[0] = clamp_byte(40 + (y - ridge) / 4);
        px[1] = clamp_byte(110 + (y - ridge) / 3);
        px[2] = 50;
      } else if (y > far_ridge) {
        const bool snow = y < far_ridge + 18;
        px[0] = snow ? 235 : 100;
        px[1] = snow ? 240 : 110;
        px[2] = snow ? 250 : 150;
      } else {
        px[0] = clamp_byte(120 + y / 3);
        px[1] = clamp_byte(170 + y / 4);
        px[2] = 240;
      }
    }
  }
  return p;
}

Picture dots() {
  Picture p{320, 200, std::vector<uint8_t>(size_t(320) * 200 * 3)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* px = p.rgb.data() + (size_t(y) * 320 + x) * 3;
      const bool dot = std::hypot((x % 40) - 20.0, (y % 40) - 20.0) < 12;
      px[0] = dot ? clamp_byte(x * 0.8) : 240;
      px[1] = dot ? clamp_byte(y * 1.2) : 240;
      px[2] = dot ? 200 : 230;
    }
  }
  return p;
}

IndexedPicture indexed(int width, int height, std::vector<Rgb> palette) {
  return IndexedPicture{width, height, std::vector<uint8_t>(size_t(width) * height), std::move(palette)};
}

constexpr int kRainbowRgb4[16][3] = {
    {0, 0, 0},   {15, 0, 0},   {15, 8, 0}, {15, 15, 0}, {0, 15, 0},   {0, 15, 15},  {0, 0, 15},   {9, 0, 15},
    {15, 0, 15}, {15, 15, 15}, {8, 8, 8},  {4, 4, 4},   {15, 12, 12}, {12, 15, 12}, {12, 12, 15}, {2, 2, 6}};

IndexedPicture rainbow() {
  IndexedPicture p = indexed(kWidth, kHeight, palette_16(kRainbowRgb4));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double ring = std::hypot(x - 320.0, y - 420.0);
      uint8_t colour = 15;
      if (ring < 380 && ring > 380 - 8 * 24) colour = uint8_t(1 + int(380 - ring) / 24);
      if (y > 360) colour = 4;
      p.index[size_t(y) * kWidth + x] = colour;
    }
  }
  return p;
}

IndexedPicture tiles() {
  IndexedPicture p = indexed(kWidth, kHeight, palette_16(kRainbowRgb4));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int tile = (x / 40 + y / 40) % 2;
      const bool border = x % 40 == 0 || y % 40 == 0;
      p.index[size_t(y) * kWidth + x] = uint8_t(border ? 11 : tile ? 12 + (x / 80 + y / 80) % 3 : 9);
    }
  }
  return p;
}

IndexedPicture stripes() {
  IndexedPicture p = indexed(kWidth, kHeight, palette_16(kRainbowRgb4));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) p.index[size_t(y) * kWidth + x] = uint8_t(1 + ((x + y) / 32) % 8);
  }
  return p;
}

IndexedPicture lake_200_lines() {
  IndexedPicture p = indexed(kWidth, kHeight / 2, palette_16(kRainbowRgb4));
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double shore = 110 + 10 * std::sin(x / 50.0);
      uint8_t colour = y < 60 ? 14 : y < shore ? 4 : ((x / 8 + y) % 7 == 0 ? 9 : 6);
      if (std::hypot(x - 500.0, (y - 35.0) * 2) < 30) colour = 3;
      p.index[size_t(y) * kWidth + x] = colour;
    }
  }
  return p;
}

IndexedPicture palette_256() {
  std::vector<Rgb> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[i] = Rgb{uint8_t((i >> 5) * 36), uint8_t(((i >> 2) & 7) * 36), uint8_t((i & 3) * 85)};
  IndexedPicture p = indexed(512, 256, std::move(palette));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) p.index[size_t(y) * 512 + x] = uint8_t((y / 16) * 16 + x / 32);
  }
  return p;
}

// Q4 holds 640 x 400 in 16 colours of 4 bits a channel.
constexpr int kGardenRgb4[16][3] = {
    {0, 0, 0},    {6, 10, 15}, {8, 12, 15}, {11, 14, 15}, {2, 8, 2},   {3, 11, 3},  {5, 13, 4}, {9, 6, 3},
    {15, 15, 15}, {15, 4, 6},  {15, 12, 2}, {12, 5, 14},  {15, 9, 11}, {15, 15, 6}, {1, 5, 1},  {4, 3, 2}};

constexpr uint8_t kPetals[3] = {9, 11, 12};

IndexedPicture garden() {
  IndexedPicture p = indexed(kWidth, kHeight, palette_16(kGardenRgb4));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double hill = 230 + 30 * std::sin(x / 90.0) + 12 * std::sin(x / 23.0 + 0.7);
      uint8_t colour = y < 80 ? 1 : y < 160 ? 2 : 3;
      if (std::hypot(x - 540.0, y - 70.0) < 34) colour = 13;
      if (y > hill) colour = y > hill + 60 ? 4 : ((x / 6 + y / 3) % 5 == 0 ? 6 : 5);
      // Flowers on the lawn: a ring of petals round a yellow heart, on stems.
      const int cell_x = x / 80, cell_y = (y - 300) / 45;
      if (y >= 300 && cell_y < 2) {
        const double fx = cell_x * 80 + 40 + (cell_y % 2) * 20, fy = 300 + cell_y * 45 + 20;
        const double r = std::hypot(x - fx, y - fy);
        if (r < 5)
          colour = 10;
        else if (r < 13)
          colour = kPetals[(cell_x + cell_y) % 3];
        else if (std::abs(x - fx) < 1.5 && y > fy && y < fy + 24)
          colour = 14;
      }
      if (y > 380) colour = 15;
      p.index[size_t(y * kWidth + x)] = colour;
    }
  }
  return p;
}

IndexedPicture sea() {
  IndexedPicture p = indexed(kWidth, kHeight, palette_16(kRainbowRgb4));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double wave = 170 + 8 * std::sin(x / 30.0 + y / 9.0);
      uint8_t colour = y < 120 ? 14 : y < 170 ? 12 : 6;
      if (std::hypot(x - 150.0, y - 110.0) < 40) colour = 3;
      if (y > wave) colour = (int(y + 6 * std::sin(x / 17.0)) / 12) % 3 == 0 ? 5 : 6;
      if (y > 330 - 20 * std::sin(x / 120.0)) colour = 12;
      p.index[size_t(y * kWidth + x)] = colour;
    }
  }
  return p;
}

IndexedPicture weave() {
  IndexedPicture p = indexed(kWidth, kHeight, palette_16(kRainbowRgb4));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool over = ((x / 32) + (y / 32)) % 2 == 0;
      const int band = over ? (x % 32) / 8 : (y % 32) / 8;
      p.index[size_t(y * kWidth + x)] = uint8_t(band == 0 ? 11 : over ? 1 + (y / 32) % 7 : 8 + (x / 32) % 2);
    }
  }
  return p;
}

}  // namespace

bool write_demo_pictures(const std::string& dir, std::string* error) {
  struct JpegFile {
    const char* name;
    Picture (*draw)();
  };
  struct MagFile {
    const char* name;
    IndexedPicture (*draw)();
    bool lines_200;
  };
  static const JpegFile kJpegs[] = {
      {"SUNSET.JPG", sunset}, {"NATURE/MOUNTAIN.JPG", mountain}, {"PATTERNS/DOTS.JPG", dots}};
  static const MagFile kMags[] = {{"RAINBOW.MAG", rainbow, false},
                                  {"TILES.MAG", tiles, false},
                                  {"PALETTE.MAG", palette_256, false},
                                  {"NATURE/LAKE.MAG", lake_200_lines, true},
                                  {"PATTERNS/STRIPES.MAG", stripes, false}};
  struct Q4File {
    const char* name;
    IndexedPicture (*draw)();
  };
  static const Q4File kQ4s[] = {{"GARDEN.Q4", garden}, {"NATURE/SEA.Q4", sea}, {"PATTERNS/WEAVE.Q4", weave}};
  if (!make_dir(dir, error) || !make_dir(dir + "/NATURE", error) || !make_dir(dir + "/PATTERNS", error))
    return false;
  for (const JpegFile& file : kJpegs) {
    std::vector<uint8_t> bytes;
    if (!encode_jpeg(file.draw(), 88, ChromaSubsampling::k420, &bytes)) {
      *error = std::string(file.name) + ": the JPEG encoder failed";
      return false;
    }
    if (!write_file(dir + "/" + file.name, bytes, error)) return false;
  }
  for (const MagFile& file : kMags) {
    MagWriteOptions options;
    options.lines_200 = file.lines_200;
    options.comment = "tov demonstration picture";
    if (!write_file(dir + "/" + file.name, write_mag(file.draw(), options, nullptr), error)) return false;
  }
  for (const Q4File& file : kQ4s) {
    if (!write_file(dir + "/" + file.name, write_q4(file.draw(), {}), error)) return false;
  }
  return true;
}

}  // namespace viewer
