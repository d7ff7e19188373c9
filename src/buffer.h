// A byte buffer for whole files, read or composed. Large buffers come straight
// from the kernel and ask for transparent huge pages: a table of a hundred
// megabytes otherwise costs tens of thousands of page faults as it is first
// touched. Capacity that is reserved but never written costs no memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace cropzone {

// Gives a buffer's pages back to the kernel.
struct Unmap {
  std::size_t capacity = 0;
  void operator()(char* data) const noexcept;
};

struct Buffer {
  std::unique_ptr<char, Unmap> data;
  std::size_t size = 0;

  std::size_t capacity() const { return data.get_deleter().capacity; }
  std::string_view view() const { return {data.get(), size}; }
};

// An empty buffer with room for at least `capacity` bytes. Throws
// std::bad_alloc when the memory cannot be had.
Buffer allocateBuffer(std::size_t capacity);

// Makes room for at least `capacity` bytes, keeping the contents.
void growBuffer(Buffer& buffer, std::size_t capacity);

}  // namespace cropzone
