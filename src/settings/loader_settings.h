// The loaders, their launch patterns, options and stop switches, per image type.
#pragma once
#include <cstdint>

using ImageType = int16_t;  // 1 = JPG, 2 = Q4, 3 = MAG
inline constexpr ImageType kImageJpg = 1;
inline constexpr ImageType kImageQ4 = 2;
inline constexpr ImageType kImageMag = 3;
inline constexpr int kImageTypeCount = 3;

using LaunchPattern = int16_t;  // 1..4

inline constexpr int kLoaderSize = 60;
inline constexpr int kOptionSize = 32;
inline constexpr int kStopSwitchSize = 4;
inline constexpr char kEmptyValue[] = " ";

// Index = ImageType - 1.
struct LoaderSettings {
  int16_t pattern[kImageTypeCount];
  char loader[kImageTypeCount][kLoaderSize];
  char option1[kImageTypeCount][kOptionSize];
  char option2[kImageTypeCount][kOptionSize];
  char stop_switch[kImageTypeCount][kStopSwitchSize];
};

// The one record of the run.
extern LoaderSettings g_loader_settings;

// Sets every field to its initial value (pattern 1, texts the empty value).
void reset_loader_settings(LoaderSettings* settings);
