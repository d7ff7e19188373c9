// Memory for the program's big blocks: whole-file texts, read or composed,
// and the tables of doubles. Large blocks come straight from the system as
// whole pages (advised to use huge pages), so that capacity that is reserved
// but never written costs no memory and a block can grow without a copy.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace cropzone {

// Gives a buffer's pages back to the system.
struct Unmap {
  std::size_t capacity = 0;
  void operator()(char* data) const noexcept { platform::unmapPages(data, capacity); }
};

// Bytes of a whole file, read or composed: `size` of them are in use.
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

// From this size on a table's cells are whole pages from the system rather
// than heap memory: below it the heap is as fast and wastes no page
// (bench/README.md, "Thresholds").
inline constexpr std::size_t kPagesFromSystemSize = std::size_t{1} << 20;

// The allocator of the big tables of doubles. Large blocks are whole pages
// from the system, and `resize` leaves new elements uninitialised instead of
// zeroing them, since every cell is written before it is read.
template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kPagesFromSystemSize) return static_cast<T*>(platform::mapPages(bytes));
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kPagesFromSystemSize) {
      platform::unmapPages(p, bytes);
    } else {
      ::operator delete(p);
    }
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const TableAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace cropzone
