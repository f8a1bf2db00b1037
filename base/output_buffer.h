// The buffer of a document that is built whole in memory and then written in one piece (the
// syntax-tree JSON, the model and results files).
//
// It starts with room for 128 bytes and doubles its room when it grows. Small rooms live on
// the heap. From 1 MiB on, the bytes live in an anonymous mapping that grows with mremap,
// which moves the pages instead of copying them: a document of a hundred megabytes is never
// copied while it grows, and each of its pages is faulted in once. (Transparent huge pages
// were measured too: fresh ones were often slow to obtain and made a 100 MB results text up
// to three times slower to write.)
//
// Writers either append pieces, or ask for room with `room_for(n)`, write up to n bytes at the
// pointer it returns, and `commit` the end of what they wrote. Failing to get memory throws
// std::bad_alloc, as the standard containers do.
#pragma once

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace base {

class OutputBuffer {
public:
    static constexpr std::size_t initial_room = 128;

    OutputBuffer();
    ~OutputBuffer();
    OutputBuffer(OutputBuffer&& other) noexcept;
    OutputBuffer& operator=(OutputBuffer&& other) noexcept;
    // A copy of a large document is never wanted by accident; `str()` makes one on purpose.
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return room_; }
    const char* data() const { return data_; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    // Room for at least `n` bytes in all.
    void reserve(std::size_t n) {
        if (n > room_) grow_to(n);
    }
    // Where the next `n` bytes go; nothing is written until `commit`.
    char* room_for(std::size_t n) {
        if (room_ - size_ < n) grow_by(n);
        return data_ + size_;
    }
    // Ends the text at `end`, a pointer into the room `room_for` returned.
    void commit(char* end) { size_ = static_cast<std::size_t>(end - data_); }

    void append(const char* text, std::size_t n) {
        char* at = room_for(n);
        if (n != 0) std::memcpy(at, text, n);
        size_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Appends the first `n` bytes of `block`, which has at least `block_size` readable bytes
    // (a table of indentation, say): up to that size it copies the whole block, a few stores
    // instead of a call, and keeps only the `n` bytes.
    static constexpr std::size_t block_size = 32;
    void append_from_block(const char* block, std::size_t n) {
        if (n > block_size) return append(block, n);
        char* at = room_for(block_size);
        std::memcpy(at, block, block_size);
        size_ += n;
    }
    void append(std::size_t n, char c) {
        char* at = room_for(n);
        if (n != 0) std::memset(at, c, n);
        size_ += n;
    }
    void push_back(char c) {
        *room_for(1) = c;
        ++size_;
    }
    OutputBuffer& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    OutputBuffer& operator+=(char c) {
        push_back(c);
        return *this;
    }

    friend bool operator==(const OutputBuffer& a, std::string_view b) { return a.view() == b; }

private:
    void grow_by(std::size_t n);
    void grow_to(std::size_t room);
    void release() noexcept;

    char* data_;
    std::size_t size_ = 0;
    std::size_t room_;
    bool mapped_ = false;
};

// The text, for test failure messages.
std::ostream& operator<<(std::ostream& os, const OutputBuffer& buffer);

}  // namespace base
