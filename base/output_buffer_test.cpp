#include "base/output_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace base {
namespace {

// Appends `total` bytes of a pattern that changes with the offset, in pieces of changing
// sizes and through every way of writing, to the buffer and to a string alike.
void fill(OutputBuffer& b, std::string& expected, std::size_t total) {
    std::size_t piece = 1;
    while (expected.size() < total) {
        std::string chunk;
        for (std::size_t i = 0; i < piece; ++i)
            chunk.push_back(static_cast<char>('a' + (expected.size() + i) % 23));
        switch (piece % 5) {
            case 0:
                b.append(chunk);
                break;
            case 1:
                for (char c : chunk) b.push_back(c);
                break;
            case 2: {
                char* at = b.room_for(chunk.size() + 100);  // more room than is used
                at = std::copy(chunk.begin(), chunk.end(), at);
                b.commit(at);
                break;
            }
            case 3:
                b += chunk;
                break;
            default: {
                const std::string block = chunk + std::string(OutputBuffer::block_size, '#');
                b.append_from_block(block.data(), chunk.size());
            }
        }
        expected += chunk;
        piece = piece * 3 % 65521 + 1;
    }
}

TEST(OutputBuffer, KeepsEveryByteThroughEachGrowth) {
    OutputBuffer b;
    EXPECT_EQ(b.capacity(), OutputBuffer::initial_room);
    std::string expected;
    // Past the heap rooms, into a mapping, and through several remaps of it.
    for (std::size_t total :
         {std::size_t{100}, std::size_t{1} << 19, std::size_t{3} << 20, std::size_t{19} << 20}) {
        fill(b, expected, total);
        ASSERT_EQ(b.size(), expected.size());
        ASSERT_TRUE(b.view() == expected) << "after " << total << " bytes";
    }
    b.append(5, 'x');
    EXPECT_EQ(b.view().substr(b.size() - 6), expected.substr(expected.size() - 1) + "xxxxx");
}

TEST(OutputBuffer, MovesItsPagesWhenTheAddressesAfterItAreTaken) {
    OutputBuffer b;
    b.reserve(std::size_t{2} << 20);
    std::string expected;
    fill(b, expected, std::size_t{2} << 20);
    const char* before = b.data();
    // Take the page right after the room, unless something holds it already, so that the
    // room cannot grow in place.
    void* after = const_cast<char*>(b.data()) + b.capacity();
    void* blocker = mmap(after, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_TRUE(blocker == after || errno == EEXIST);
    fill(b, expected, std::size_t{5} << 20);
    EXPECT_NE(b.data(), before);
    EXPECT_TRUE(b.view() == expected);
    if (blocker == after) munmap(blocker, 4096);
}

TEST(OutputBuffer, MovedFromBufferIsEmptyAndUsable) {
    OutputBuffer a;
    std::string expected;
    fill(a, expected, std::size_t{3} << 20);
    OutputBuffer b(std::move(a));
    EXPECT_TRUE(b == expected);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state after a move is the point
    a.append("after");
    EXPECT_TRUE(a == "after");
    a = std::move(b);
    EXPECT_TRUE(a == expected);
}

}  // namespace
}  // namespace base
