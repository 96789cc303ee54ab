#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/large_block_allocator.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace zelvar {
namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

bool on_huge_page(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % HUGE_PAGE == 0;
}

struct alignas(64) Wide {
    double values[8];
};

TEST(LargeBlockAllocator, BlocksFromTheThresholdUpStartOnAHugePage) {
    // Both sides of the threshold, so that a block freed through the wrong path shows under the
    // address sanitizer.
    struct Case {
        std::size_t bytes;
        bool large;
    };
    const Case cases[] = {
        {64, false},
        {detail::LARGE_BLOCK_BYTES - sizeof(double), false},
        {detail::LARGE_BLOCK_BYTES, true},
        {detail::LARGE_BLOCK_BYTES + sizeof(double), true},
        {5 * detail::LARGE_BLOCK_BYTES, true},
    };
    detail::LargeBlockAllocator<double> allocator;
    for (const Case& c : cases) {
        const std::size_t n = c.bytes / sizeof(double);
        double* block = allocator.allocate(n);
        ASSERT_NE(block, nullptr);
        if (c.large) {
            EXPECT_TRUE(on_huge_page(block)) << c.bytes << " bytes";
        }
        for (std::size_t i = 0; i < n; ++i) {
            block[i] = static_cast<double>(i);
        }
        EXPECT_EQ(block[n - 1], static_cast<double>(n - 1));
        allocator.deallocate(block, n);
    }
    // Small blocks still honour an alignment above the default one.
    detail::LargeBlockAllocator<Wide> wide;
    Wide* small = wide.allocate(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small) % alignof(Wide), 0u);
    wide.deallocate(small, 3);
}

TEST(LargeBlockAllocator, MappedBlockIsWritableToItsLastByte) {
    // Not a multiple of the huge page: the tail page must be mapped as well.
    for (const std::size_t bytes :
         {detail::LARGE_BLOCK_BYTES, std::size_t{3} << 20, (std::size_t{3} << 20) + 1}) {
        auto* block = static_cast<unsigned char*>(detail::allocate_large_block(bytes));
        ASSERT_TRUE(on_huge_page(block)) << bytes;
        for (std::size_t i = 0; i < bytes; ++i) {
            block[i] = static_cast<unsigned char>(i * 7);
        }
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            wrong += block[i] != static_cast<unsigned char>(i * 7) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << bytes;
        detail::release_large_block(block, bytes);
    }
    detail::release_large_block(nullptr, detail::LARGE_BLOCK_BYTES);
}

TEST(LargeBlockAllocator, RefusedRequestsThrow) {
    detail::LargeBlockAllocator<double> allocator;
    EXPECT_THROW((void)allocator.allocate(allocator.max_size() + 1), std::bad_array_new_length);
    // Far more than any address space: the system refuses, whether or not rounding the size up
    // to whole huge pages overflows.
    for (const std::size_t bytes : {std::numeric_limits<std::size_t>::max() / 2,
                                    std::numeric_limits<std::size_t>::max() - 10}) {
        void* block = nullptr;
        EXPECT_THROW(block = detail::allocate_large_block(bytes), std::bad_alloc) << bytes;
        EXPECT_EQ(block, nullptr) << bytes;
    }
    double* block = nullptr;
    EXPECT_THROW(block = allocator.allocate(allocator.max_size()), std::bad_alloc);
    EXPECT_EQ(block, nullptr);
}

constexpr std::size_t MIB = std::size_t{1} << 20;

// Blocks given back by earlier tests stay in the allocator's cache and would serve these tests'
// requests first, or fill the cache so that it keeps nothing more; each test starts and ends
// with none kept.
class KeptLargeBlocks : public ::testing::Test {
protected:
    void SetUp() override { detail::release_kept_large_blocks(); }
    void TearDown() override { detail::release_kept_large_blocks(); }
};

TEST_F(KeptLargeBlocks, GivenBackBlocksServeLaterRequestsWithTheirWholeLength) {
    // Only a few bytes are touched.
    const auto fill = [](void* block, std::size_t bytes, unsigned char value) {
        auto* bytes_of = static_cast<unsigned char*>(block);
        bytes_of[0] = value;
        bytes_of[bytes / 2] = value;
        bytes_of[bytes - 1] = value;
    };
    const auto holds = [](const void* block, std::size_t bytes, unsigned char value) {
        const auto* bytes_of = static_cast<const unsigned char*>(block);
        return bytes_of[0] == value && bytes_of[bytes / 2] == value && bytes_of[bytes - 1] == value;
    };

    void* first = detail::allocate_large_block(200 * MIB);
    fill(first, 200 * MIB, 1);
    detail::release_large_block(first, 200 * MIB);

    // A shorter request takes the kept block, and growing within it does not move.
    void* shorter = detail::allocate_large_block(150 * MIB);
    EXPECT_EQ(shorter, first);
    fill(shorter, 150 * MIB, 2);
    void* grown = detail::grow_large_block(shorter, 150 * MIB, 190 * MIB);
    EXPECT_EQ(grown, shorter);
    EXPECT_TRUE(holds(grown, 150 * MIB, 2));
    fill(grown, 190 * MIB, 3);

    // Given back under its requested size, the block is still kept whole: a request for its
    // full length gets it, and its last byte is mapped.
    detail::release_large_block(grown, 190 * MIB);
    void* whole = detail::allocate_large_block(200 * MIB);
    EXPECT_EQ(whole, first);
    fill(whole, 200 * MIB, 4);
    EXPECT_TRUE(holds(whole, 200 * MIB, 4));

    // Growing past a kept block's length moves the values into a new block.
    void* moved = detail::grow_large_block(whole, 200 * MIB, 260 * MIB);
    EXPECT_TRUE(holds(moved, 200 * MIB, 4));
    fill(moved, 260 * MIB, 5);
    EXPECT_TRUE(holds(moved, 260 * MIB, 5));
    detail::release_large_block(moved, 260 * MIB);
}

#if defined(__linux__)
bool is_mapped(void* block, std::size_t bytes) {
    std::vector<unsigned char> resident(bytes / static_cast<std::size_t>(getpagesize()));
    if (mincore(block, bytes, resident.data()) == 0) {
        return true;
    }
    EXPECT_EQ(errno, ENOMEM);
    return false;
}

TEST_F(KeptLargeBlocks, ReleasingThemUnmapsKeptBlocksOnly) {
    const std::size_t bytes = 4 * MIB;
    void* kept = detail::allocate_large_block(bytes);
    void* held = detail::allocate_large_block(bytes);
    static_cast<unsigned char*>(held)[bytes - 1] = 9;
    detail::release_large_block(kept, bytes);
    EXPECT_TRUE(is_mapped(kept, bytes));

    detail::release_kept_large_blocks();
    EXPECT_FALSE(is_mapped(kept, bytes));
    ASSERT_TRUE(is_mapped(held, bytes));
    EXPECT_EQ(static_cast<unsigned char*>(held)[bytes - 1], 9);
    // A later request maps a fresh block instead of reusing the unmapped one.
    void* fresh = detail::allocate_large_block(bytes);
    EXPECT_TRUE(is_mapped(fresh, bytes));
    detail::release_large_block(fresh, bytes);
    detail::release_large_block(held, bytes);
}
#endif

TEST(LargeVector, GrowsAcrossTheThresholdKeepingItsValues) {
    const std::size_t count = 3 * detail::LARGE_BLOCK_BYTES / sizeof(std::uint32_t);
    detail::LargeVector<std::uint32_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<std::uint32_t>(i * 2654435761u));
    }
    ASSERT_EQ(values.size(), count);
    EXPECT_TRUE(on_huge_page(values.data()));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
        wrong += values[i] != static_cast<std::uint32_t>(i * 2654435761u) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    // Shrinking below the threshold copies into a small block and unmaps the large one.
    values.resize(100);
    values.shrink_to_fit();
    ASSERT_EQ(values.size(), 100u);
    EXPECT_EQ(values[99], static_cast<std::uint32_t>(99 * 2654435761u));

    // The packed bool vector rebinds the allocator to its word type.
    const std::size_t bits = 9 * detail::LARGE_BLOCK_BYTES;
    detail::LargeVector<bool> flags;
    for (std::size_t i = 0; i < bits; ++i) {
        flags.push_back(i % 3 == 0);
    }
    ASSERT_EQ(flags.size(), bits);
    std::size_t wrong_flags = 0;
    for (std::size_t i = 0; i < bits; ++i) {
        wrong_flags += flags[i] != (i % 3 == 0) ? 1 : 0;
    }
    EXPECT_EQ(wrong_flags, 0u);
}

TEST(LargeVector, CopyMoveAndSwapKeepTheirBlocks) {
    const std::size_t count = 2 * detail::LARGE_BLOCK_BYTES / sizeof(double);
    detail::LargeVector<double> large(count);
    for (std::size_t i = 0; i < count; ++i) {
        large[i] = 0.5 * static_cast<double>(i);
    }
    detail::LargeVector<double> small{1.0, 2.0, 3.0};

    detail::LargeVector<double> copy = large;
    ASSERT_NE(copy.data(), large.data());
    EXPECT_TRUE(copy == large);
    copy[count - 1] = -1.0;
    EXPECT_EQ(large[count - 1], 0.5 * static_cast<double>(count - 1));

    // The allocators compare equal, so moves and swaps hand over the blocks themselves.
    const double* large_block = large.data();
    const double* small_block = small.data();
    detail::LargeVector<double> moved = std::move(large);
    EXPECT_EQ(moved.data(), large_block);
    EXPECT_EQ(moved.size(), count);
    moved.swap(small);
    EXPECT_EQ(small.data(), large_block);
    EXPECT_EQ(moved.data(), small_block);
    EXPECT_EQ(moved, (detail::LargeVector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(small[count - 1], 0.5 * static_cast<double>(count - 1));

    // Move assignment over a large block releases it through the mapped path.
    copy = std::move(moved);
    EXPECT_EQ(copy.data(), small_block);
    EXPECT_EQ(copy.size(), 3u);
}

}  // namespace
}  // namespace zelvar
