// How far a decode has come, for a reader in another thread: the PNG writer
// compresses the first rows while the decoder is still at later ones.
#pragma once
#include <condition_variable>
#include <mutex>

namespace viewer {

struct DecodeProgress {
  std::mutex mutex;
  std::condition_variable changed;
  bool sized = false;     // the picture's size and pixel buffer are set, and stay
  bool finished = false;  // the decode is over: every row is final (or the picture is empty)
  int rows = 0;           // rows final so far, from the top
  // Set by the reader before the decode starts: the room the picture is to be
  // shown in. A decoder that can decode smaller (JPEG's DCT scaling) then gives
  // the smallest picture that still covers the picture's shown size there
  // (see shown_size); 0 x 0 asks for the whole picture.
  int room_width_px = 0;
  int room_height_px = 0;
};

// The decoder's side.
void progress_sized(DecodeProgress* progress);
void progress_rows(DecodeProgress* progress, int rows);
void progress_finished(DecodeProgress* progress);

// The reader's side: waits until the picture is sized or the decode is over
// (a decoder that does not stream rows only finishes), or until `rows` rows
// are final.
void wait_until_sized(DecodeProgress* progress);
void wait_for_rows(DecodeProgress* progress, int rows);

}  // namespace viewer
