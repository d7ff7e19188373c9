#include "buffer.h"

#include <sys/mman.h>

#include <new>

namespace cropzone {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

std::size_t roundUpToPage(std::size_t n) { return (n + kPage - 1) / kPage * kPage; }

void adviseHugePages(void* p, std::size_t capacity) {
  if (capacity >= kHugePageThreshold) madvise(p, capacity, MADV_HUGEPAGE);
}

}  // namespace

void Unmap::operator()(char* data) const noexcept {
  if (data != nullptr) unmapPages(data, capacity);
}

void* mapPages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(p, bytes);
  return p;
}

void unmapPages(void* data, std::size_t bytes) noexcept { munmap(data, bytes); }

Buffer allocateBuffer(std::size_t capacity) {
  capacity = roundUpToPage(capacity == 0 ? 1 : capacity);
  return Buffer{std::unique_ptr<char, Unmap>(static_cast<char*>(mapPages(capacity)), {capacity}), 0};
}

void growBuffer(Buffer& buffer, std::size_t capacity) {
  const std::size_t old = buffer.capacity();
  if (capacity <= old) return;
  capacity = roundUpToPage(capacity);
  void* p = mremap(buffer.data.get(), old, capacity, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  (void)buffer.data.release();
  buffer.data = std::unique_ptr<char, Unmap>(static_cast<char*>(p), {capacity});
  adviseHugePages(p, capacity);
}

}  // namespace cropzone
