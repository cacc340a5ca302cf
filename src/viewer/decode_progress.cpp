#include "viewer/decode_progress.h"

namespace viewer {

void progress_sized(DecodeProgress* progress) {
  const std::lock_guard<std::mutex> lock(progress->mutex);
  progress->sized = true;
  progress->changed.notify_all();
}

void progress_rows(DecodeProgress* progress, int rows) {
  const std::lock_guard<std::mutex> lock(progress->mutex);
  progress->rows = rows;
  progress->changed.notify_all();
}

void progress_finished(DecodeProgress* progress) {
  const std::lock_guard<std::mutex> lock(progress->mutex);
  progress->finished = true;
  progress->changed.notify_all();
}

void wait_until_sized(DecodeProgress* progress) {
  std::unique_lock<std::mutex> lock(progress->mutex);
  progress->changed.wait(lock, [&] { return progress->sized || progress->finished; });
}

void wait_for_rows(DecodeProgress* progress, int rows) {
  std::unique_lock<std::mutex> lock(progress->mutex);
  progress->changed.wait(lock, [&] { return progress->finished || progress->rows >= rows; });
}

}  // namespace viewer
