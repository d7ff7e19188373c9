// A byte buffer for whole files, read or composed. Large buffers come straight
// from the kernel and ask for transparent huge pages: a table of a hundred
// megabytes otherwise costs tens of thousands of page faults as it is first
// touched. Capacity that is reserved but never written costs no memory.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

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

// Whole pages from the kernel, advised to use huge pages when large; and back.
void* mapPages(std::size_t bytes);
void unmapPages(void* data, std::size_t bytes) noexcept;

// Below this size an allocation comes from the ordinary heap.
inline constexpr std::size_t kMappedAllocation = std::size_t{1} << 20;

// The allocator of the big tables of doubles. Large blocks come from
// `mapPages`; and `resize` leaves new elements uninitialised instead of
// zeroing them, since every cell is written before it is read.
template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMappedAllocation) return static_cast<T*>(mapPages(bytes));
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMappedAllocation) {
      unmapPages(p, bytes);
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
