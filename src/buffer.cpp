/*
 * Creates and enlarges page-backed buffers, rounding each capacity up to whole pages so that the
 * size kept in the deleter matches the mapping.
 */
#include "buffer.h"

namespace cropzone {
namespace {

std::size_t roundUpToPage(std::size_t n) {
  return (n + platform::kPageSize - 1) / platform::kPageSize * platform::kPageSize;
}

}  // namespace

Buffer allocateBuffer(std::size_t capacity) {
  // A request for 0 bytes still gets one page.
  capacity = roundUpToPage(capacity == 0 ? 1 : capacity);
  return Buffer{std::unique_ptr<char, Unmap>(static_cast<char*>(platform::mapPages(capacity)),
                                             Unmap{capacity}),
                0};
}

void growBuffer(Buffer& buffer, std::size_t capacity) {
  const std::size_t old = buffer.capacity();
  if (capacity <= old) return;
  capacity = roundUpToPage(capacity);
  void* moved = platform::remapPages(buffer.data.get(), old, capacity);
  (void)buffer.data.release();
  // The old pointer was released without unmapping, because remapPages has already taken over its
  // pages.
  buffer.data = std::unique_ptr<char, Unmap>(static_cast<char*>(moved), Unmap{capacity});
}

}  // namespace cropzone
