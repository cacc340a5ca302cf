#include "platform/dos/directory_watch.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace platform::dos {
namespace {

constexpr uint32_t kWatchedEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// The parts of one io_uring this file uses: one poll request at a time.
struct Ring {
  int fd = -1;
  void* sq_map = nullptr;
  std::size_t sq_map_size = 0;
  void* cq_map = nullptr;
  std::size_t cq_map_size = 0;
  io_uring_sqe* sqes = nullptr;
  std::size_t sqes_size = 0;
  uint32_t* sq_tail = nullptr;
  uint32_t* sq_mask = nullptr;
  uint32_t* sq_array = nullptr;
  uint32_t* cq_head = nullptr;
  uint32_t* cq_tail = nullptr;
};

struct Notice {
  bool attempted = false;
  bool usable = false;
  int inotify_fd = -1;
  Ring ring;
};

Notice& notice() {
  static Notice state;
  return state;
}

// A forked child shares the parent's ring; it goes without notice.
void forget_in_child() {
  notice().usable = false;
}

bool map_ring(Ring* ring) {
  io_uring_params params;
  std::memset(&params, 0, sizeof params);
  ring->fd = static_cast<int>(syscall(__NR_io_uring_setup, 2, &params));
  if (ring->fd < 0) return false;
  ring->sq_map_size = params.sq_off.array + params.sq_entries * sizeof(uint32_t);
  ring->cq_map_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  if (params.features & IORING_FEAT_SINGLE_MMAP) {
    ring->sq_map_size = ring->cq_map_size = std::max(ring->sq_map_size, ring->cq_map_size);
  }
  ring->sq_map = mmap(nullptr, ring->sq_map_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring->fd,
                      IORING_OFF_SQ_RING);
  if (ring->sq_map == MAP_FAILED) return false;
  ring->cq_map = ring->sq_map;
  if (!(params.features & IORING_FEAT_SINGLE_MMAP)) {
    ring->cq_map = mmap(nullptr, ring->cq_map_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                        ring->fd, IORING_OFF_CQ_RING);
    if (ring->cq_map == MAP_FAILED) return false;
  }
  ring->sqes_size = params.sq_entries * sizeof(io_uring_sqe);
  void* sqes = mmap(nullptr, ring->sqes_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring->fd,
                    IORING_OFF_SQES);
  if (sqes == MAP_FAILED) return false;
  ring->sqes = static_cast<io_uring_sqe*>(sqes);
  char* sq = static_cast<char*>(ring->sq_map);
  char* cq = static_cast<char*>(ring->cq_map);
  ring->sq_tail = reinterpret_cast<uint32_t*>(sq + params.sq_off.tail);
  ring->sq_mask = reinterpret_cast<uint32_t*>(sq + params.sq_off.ring_mask);
  ring->sq_array = reinterpret_cast<uint32_t*>(sq + params.sq_off.array);
  ring->cq_head = reinterpret_cast<uint32_t*>(cq + params.cq_off.head);
  ring->cq_tail = reinterpret_cast<uint32_t*>(cq + params.cq_off.tail);
  return true;
}

// Hands the ring one poll of the inotify descriptor for readable events.
bool submit_poll(Notice& n) {
  Ring& ring = n.ring;
  const uint32_t tail = *ring.sq_tail;
  const uint32_t index = tail & *ring.sq_mask;
  io_uring_sqe* sqe = &ring.sqes[index];
  std::memset(sqe, 0, sizeof *sqe);
  sqe->opcode = IORING_OP_POLL_ADD;
  sqe->fd = n.inotify_fd;
  sqe->poll32_events = POLLIN;
  ring.sq_array[index] = index;
  __atomic_store_n(ring.sq_tail, tail + 1, __ATOMIC_RELEASE);
  return syscall(__NR_io_uring_enter, ring.fd, 1, 0, 0, nullptr, 0) == 1;
}

bool completion_waiting(const Ring& ring) {
  return __atomic_load_n(ring.cq_tail, __ATOMIC_ACQUIRE) != *ring.cq_head;
}

void give_up(Notice& n) {
  n.usable = false;
}

Notice& ready_notice() {
  Notice& n = notice();
  if (n.attempted) return n;
  n.attempted = true;
  n.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (n.inotify_fd < 0) return n;
  if (!map_ring(&n.ring) || !submit_poll(n)) return n;
  pthread_atfork(nullptr, nullptr, forget_in_child);
  n.usable = true;
  return n;
}

}  // namespace

int directory_watch_add(const std::string& host_dir) {
  Notice& n = ready_notice();
  if (!n.usable) return -1;
  return inotify_add_watch(n.inotify_fd, host_dir.c_str(), kWatchedEvents);
}

void directory_watch_remove(int watch) {
  Notice& n = notice();
  if (watch >= 0 && n.inotify_fd >= 0) inotify_rm_watch(n.inotify_fd, watch);
}

bool directory_watch_changed() {
  Notice& n = notice();
  if (!n.usable) return true;
  if (!completion_waiting(n.ring)) return false;
  // Take the completion, read the events away, and ask again.
  __atomic_store_n(n.ring.cq_head, *n.ring.cq_head + 1, __ATOMIC_RELEASE);
  alignas(inotify_event) char events[4096];
  while (read(n.inotify_fd, events, sizeof events) > 0) {
  }
  if (!submit_poll(n)) give_up(n);
  return true;
}

}  // namespace platform::dos
