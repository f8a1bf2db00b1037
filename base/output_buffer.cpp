#include "base/output_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <stdexcept>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace base {

namespace {

#ifdef __linux__
constexpr std::size_t map_from = std::size_t{1} << 20;  // rooms from 1 MiB on are mapped
constexpr std::size_t huge_page = std::size_t{2} << 20;

// A fresh mapping of `room` bytes (a multiple of huge_page) that starts on a huge-page
// boundary, so that every 2 MiB of it can be one huge page: one huge page more is mapped and
// the ends are trimmed. `usable` false gives an inaccessible range to move a mapping onto.
char* map_aligned(std::size_t room, bool usable) {
    const int prot = usable ? PROT_READ | PROT_WRITE : PROT_NONE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (usable ? 0 : MAP_NORESERVE);
    void* raw = mmap(nullptr, room + huge_page, prot, flags, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
    if (aligned != start) munmap(raw, aligned - start);
    if (const std::size_t tail = start + huge_page - aligned; tail != 0) {
        munmap(reinterpret_cast<void*>(aligned + room), tail);
    }
    // Only a hint: where huge pages are off, the pages are small.
    if (usable) madvise(reinterpret_cast<void*>(aligned), room, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

// Grows a mapping to `room` bytes without copying: in place when the addresses after it are
// free, otherwise its pages move to a fresh aligned range.
char* remap(char* data, std::size_t old_room, std::size_t room) {
    void* grown = mremap(data, old_room, room, 0);
    if (grown != MAP_FAILED) return static_cast<char*>(grown);
    char* target = map_aligned(room, false);
    grown = mremap(data, old_room, room, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (grown == MAP_FAILED) {
        munmap(target, room);
        throw std::bad_alloc();
    }
    return static_cast<char*>(grown);
}
#endif

}  // namespace

OutputBuffer::OutputBuffer() : data_(static_cast<char*>(std::malloc(initial_room))), room_(initial_room) {
    if (data_ == nullptr) throw std::bad_alloc();
}

OutputBuffer::~OutputBuffer() { release(); }

OutputBuffer::OutputBuffer(OutputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      room_(std::exchange(other.room_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

OutputBuffer& OutputBuffer::operator=(OutputBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        room_ = std::exchange(other.room_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void OutputBuffer::release() noexcept {
#ifdef __linux__
    if (mapped_) {
        munmap(data_, room_);
        return;
    }
#endif
    std::free(data_);
}

void OutputBuffer::grow_by(std::size_t n) {
    if (n > SIZE_MAX / 2 - size_) throw std::length_error("output buffer too large");
    grow_to(size_ + n);
}

void OutputBuffer::grow_to(std::size_t need) {
    if (need > SIZE_MAX / 2) throw std::length_error("output buffer too large");
    std::size_t room = room_ < initial_room ? initial_room : room_;
    while (room < need) room *= 2;
    if (room == room_) return;
#ifdef __linux__
    if (room >= map_from) {
        room = (room + huge_page - 1) & ~(huge_page - 1);
        if (mapped_) {
            data_ = remap(data_, room_, room);
        } else {
            char* mapped = map_aligned(room, true);
            if (size_ != 0) std::memcpy(mapped, data_, size_);
            std::free(data_);
            data_ = mapped;
            mapped_ = true;
        }
        room_ = room;
        return;
    }
#endif
    char* grown = static_cast<char*>(std::realloc(data_, room));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    room_ = room;
}

std::ostream& operator<<(std::ostream& os, const OutputBuffer& buffer) { return os << buffer.view(); }

}  // namespace base
