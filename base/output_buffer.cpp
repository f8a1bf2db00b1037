/*
 * Obtains, enlarges, hands over and frees the storage behind the buffer. The flag mapped_ records
 * where the bytes live and so decides between free and munmap; it has to change together with
 * data_ and room_. Growth may move the bytes, so pointers obtained earlier do not outlive it.
 */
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
#endif

}  // namespace

OutputBuffer::OutputBuffer() : data_(static_cast<char*>(std::malloc(initial_room))), room_(initial_room) {
    if (data_ == nullptr) throw std::bad_alloc();
}

OutputBuffer::~OutputBuffer() {
    release();
}

// The source keeps a null pointer and no room, which its destructor can free and from which
// grow_to can start again.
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

// Leaves the members as they were, so the caller must overwrite them or be the destructor.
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
    // Comparing before adding keeps size_ + n from wrapping around.
    if (n > SIZE_MAX / 2 - size_) throw std::length_error("output buffer too large");
    grow_to(size_ + n);
}

void OutputBuffer::grow_to(std::size_t need) {
    // This limit also keeps the doubling below from overflowing. A need of 300 bytes in a room of
    // 128 gives 256, then 512.
    if (need > SIZE_MAX / 2) throw std::length_error("output buffer too large");
    std::size_t room = room_ < initial_room ? initial_room : room_;
    while (room < need) room *= 2;
    if (room == room_) return;
#ifdef __linux__
    if (room >= map_from) {
        // The rooms are 128 bytes doubled, so whole pages from here on.
        if (mapped_) {
            // If this fails, the old mapping and the members that describe it are still intact.
            void* grown = mremap(data_, room_, room, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<char*>(grown);
        } else {
            void* mapped = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) throw std::bad_alloc();
            // Only the committed bytes move over. The old block is freed after the copy, and data_
            // may be null when size_ is 0.
            if (size_ != 0) std::memcpy(mapped, data_, size_);
            std::free(data_);
            data_ = static_cast<char*>(mapped);
            mapped_ = true;
        }
        room_ = room;
        return;
    }
#endif
    // The result is held apart because a failed realloc leaves the old block allocated, still
    // owned by data_.
    char* grown = static_cast<char*>(std::realloc(data_, room));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    room_ = room;
}

std::ostream& operator<<(std::ostream& os, const OutputBuffer& buffer) {
    return os << buffer.view();
}

}  // namespace base
