#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/large_array.h>
#include <zelvar/basic/large_block_allocator.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace zelvar {
namespace {

using detail::LARGE_BLOCK_BYTES;
using detail::LargeArray;

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
constexpr std::size_t MIB = std::size_t{1} << 20;

bool on_huge_page(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % HUGE_PAGE == 0;
}

// Twelve bytes: byte counts of whole arrays are neither page multiples nor powers of two.
struct Triple {
    std::uint32_t a, b, c;
};
bool operator==(const Triple& x, const Triple& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c;
}

// Distinct for neighbouring indices, so that a shifted or partly copied block shows.
template <typename T>
T pattern(std::size_t i) {
    const auto h = static_cast<std::uint32_t>(i * 2654435761u + 1);
    if constexpr (std::is_same_v<T, Triple>) {
        return Triple{h, static_cast<std::uint32_t>(i), ~h};
    } else {
        return static_cast<T>(h);
    }
}

// Index of the first value in [0, count) off the pattern, or count.
template <typename T>
std::size_t first_wrong(const LargeArray<T>& a, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!(a[i] == pattern<T>(i))) {
            return i;
        }
    }
    return count;
}

enum class Growth { push_back, emplace_back, resize_steps, reserve_steps };

const char* name(Growth how) {
    switch (how) {
        case Growth::push_back:
            return "push_back";
        case Growth::emplace_back:
            return "emplace_back";
        case Growth::resize_steps:
            return "resize";
        case Growth::reserve_steps:
            return "reserve";
    }
    return "?";
}

// Grows an array to `target_bytes` worth of values and checks every value after each
// reallocation. Marks in `seen` the regimes the reallocations went through: small -> small
// (realloc), small -> large (copy into a mapped block), large -> large (moved pages).
template <typename T>
void grow_and_check(Growth how, std::size_t target_bytes, std::array<bool, 3>& seen) {
    LargeArray<T> a;
    std::size_t capacity = 0;
    const auto after_change = [&](std::size_t checked) {
        SCOPED_TRACE(::testing::Message() << name(how) << " size " << a.size());
        EXPECT_GE(a.capacity(), a.size());
        const std::size_t old_bytes = capacity * sizeof(T);
        const std::size_t new_bytes = a.capacity() * sizeof(T);
        if (new_bytes != old_bytes) {
            seen[old_bytes >= LARGE_BLOCK_BYTES   ? 2
                 : new_bytes >= LARGE_BLOCK_BYTES ? 1
                                                  : 0] = true;
        }
        if (new_bytes >= LARGE_BLOCK_BYTES) {
            EXPECT_TRUE(on_huge_page(a.data()));
        }
        capacity = a.capacity();
        EXPECT_EQ(first_wrong(a, checked), checked);
    };

    const std::size_t count = target_bytes / sizeof(T);
    if (how == Growth::push_back || how == Growth::emplace_back) {
        for (std::size_t i = 0; i < count; ++i) {
            if (how == Growth::push_back) {
                a.push_back(pattern<T>(i));
            } else {
                EXPECT_EQ(a.emplace_back(pattern<T>(i)), pattern<T>(i));
            }
            if (a.capacity() != capacity) {
                after_change(a.size());
            }
        }
    } else {
        const std::size_t edge = LARGE_BLOCK_BYTES / sizeof(T);
        // Both sides of the threshold, then sizes that stay within and leave the 2 MiB rounding.
        const std::size_t steps[] = {
            1,    7, 1000, edge - 1, edge, edge + 1, 3 * MIB / sizeof(T), 3 * MIB / sizeof(T) + 1,
            count};
        for (const std::size_t n : steps) {
            const std::size_t old_size = a.size();
            if (how == Growth::resize_steps) {
                a.resize(n);
                ASSERT_EQ(a.size(), n);
                for (std::size_t i = old_size; i < n; ++i) {
                    a[i] = pattern<T>(i);
                }
            } else {
                a.reserve(n);
                ASSERT_GE(a.capacity(), n);
                // Pushing up to the reserved count must not move the block again.
                const T* reserved = a.data();
                for (std::size_t i = old_size; i < n; ++i) {
                    a.push_back(pattern<T>(i));
                }
                EXPECT_EQ(a.data(), reserved) << n;
            }
            after_change(n);
        }
    }
    EXPECT_EQ(a.size(), count);
    EXPECT_EQ(first_wrong(a, count), count);
}

TEST(LargeArray, GrowthKeepsValuesThroughAllRegimes) {
    for (const Growth how :
         {Growth::push_back, Growth::emplace_back, Growth::resize_steps, Growth::reserve_steps}) {
        std::array<bool, 3> seen_uint32{};
        std::array<bool, 3> seen_triple{};
        grow_and_check<std::uint32_t>(how, 9 * MIB, seen_uint32);
        grow_and_check<Triple>(how, 9 * MIB, seen_triple);
        for (const auto& [type, seen] :
             {std::make_pair("uint32", seen_uint32), std::make_pair("Triple", seen_triple)}) {
            EXPECT_TRUE(seen[0]) << name(how) << ' ' << type << ": never grew on the heap";
            EXPECT_TRUE(seen[1]) << name(how) << ' ' << type << ": never crossed the threshold";
            EXPECT_TRUE(seen[2]) << name(how) << ' ' << type << ": never grew a large block";
        }
    }
}

TEST(LargeArray, OwnElementSurvivesTheReallocationItCauses) {
    // Full arrays whose next growth reallocates on the heap, crosses into a large block, or
    // moves a large block: the old storage is gone by the time the value is written.
    const std::size_t full_sizes[] = {16, LARGE_BLOCK_BYTES / sizeof(std::uint32_t) / 2 + 1,
                                      3 * MIB / sizeof(std::uint32_t)};
    constexpr std::uint32_t marker = 0xC0FFEEu;
    struct Operation {
        const char* name;
        std::function<void(LargeArray<std::uint32_t>&, std::size_t)> apply;
        // First index the operation fills with the marker, and the size it leaves.
        std::size_t (*first_new)(std::size_t);
        std::size_t (*new_size)(std::size_t);
    };
    const Operation operations[] = {
        {"push_back", [](auto& a, std::size_t) { a.push_back(a[0]); },
         [](std::size_t n) { return n; }, [](std::size_t n) { return n + 1; }},
        {"emplace_back", [](auto& a, std::size_t) { a.emplace_back(a[0]); },
         [](std::size_t n) { return n; }, [](std::size_t n) { return n + 1; }},
        {"resize", [](auto& a, std::size_t n) { a.resize(3 * n, a[0]); },
         [](std::size_t n) { return n; }, [](std::size_t n) { return 3 * n; }},
        {"assign", [](auto& a, std::size_t n) { a.assign(3 * n, a[0]); },
         [](std::size_t) { return std::size_t{0}; }, [](std::size_t n) { return 3 * n; }},
    };
    for (const std::size_t n : full_sizes) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(::testing::Message() << op.name << " on " << n << " values");
            LargeArray<std::uint32_t> a;
            a.reserve(n);
            a.resize(n);
            ASSERT_EQ(a.capacity(), n);
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = pattern<std::uint32_t>(i);
            }
            a[0] = marker;
            op.apply(a, n);
            ASSERT_EQ(a.size(), op.new_size(n));
            EXPECT_GE(a.capacity(), a.size());
            const std::size_t first_new = op.first_new(n);
            std::size_t wrong = 0;
            for (std::size_t i = 1; i < first_new; ++i) {
                wrong += a[i] != pattern<std::uint32_t>(i) ? 1 : 0;
            }
            for (std::size_t i = first_new; i < a.size(); ++i) {
                wrong += a[i] != marker ? 1 : 0;
            }
            EXPECT_EQ(a[0], marker);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(LargeArray, ConstructionAndAssignment) {
    // Two integers of the element type are a count and a value, not an iterator pair.
    const LargeArray<int> counted(3, 5);
    EXPECT_EQ(counted, (LargeArray<int>{5, 5, 5}));
    const LargeArray<std::size_t> counted_sizes(std::size_t{4}, std::size_t{9});
    ASSERT_EQ(counted_sizes.size(), 4u);
    EXPECT_EQ(counted_sizes.back(), 9u);
    EXPECT_EQ(LargeArray<double>(2).front(), 0.0);

    const LargeArray<int> listed{3, 5};
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], 3);
    EXPECT_EQ(listed[1], 5);

    const std::list<int> source{4, 8, 15, 16, 23, 42};
    const LargeArray<int> ranged(source.begin(), source.end());
    EXPECT_EQ(std::vector<int>(ranged.begin(), ranged.end()),
              std::vector<int>(source.begin(), source.end()));

    // assign replaces the content whatever the previous size.
    LargeArray<int> a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    a.assign(3, 7);
    EXPECT_EQ(a, (LargeArray<int>{7, 7, 7}));
    a.assign(12, -1);
    EXPECT_EQ(a, LargeArray<int>(12, -1));
    a.assign(0, 1);
    EXPECT_TRUE(a.empty());
    const std::vector<int> values{9, 8, 7, 6};
    a.assign(values.begin(), values.end());
    EXPECT_EQ(a, (LargeArray<int>{9, 8, 7, 6}));
    a.assign(source.begin(), source.end());
    EXPECT_EQ(a, ranged);
    a.assign(values.end(), values.end());
    EXPECT_TRUE(a.empty());
}

TEST(LargeArray, EraseKeepsTheOrderOfTheRest) {
    struct Case {
        std::size_t first, last;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {3, 6, {0, 1, 2, 6, 7, 8, 9}},
        {7, 10, {0, 1, 2, 3, 4, 5, 6}},
        {0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "erase [" << c.first << ", " << c.last << ")");
        LargeArray<int> a{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const int* const block = a.data();
        const auto next = a.erase(a.begin() + c.first, a.begin() + c.last);
        EXPECT_EQ(next, a.begin() + c.first);
        EXPECT_EQ(a.data(), block);
        EXPECT_EQ(std::vector<int>(a.begin(), a.end()), c.expected);
    }
}

TEST(LargeArray, PopClearAndEnds) {
    LargeArray<int> a{1, 2, 3};
    EXPECT_EQ(a.front(), 1);
    EXPECT_EQ(a.back(), 3);
    a.front() = 10;
    a.back() = 30;
    EXPECT_EQ(a, (LargeArray<int>{10, 2, 30}));
    a.pop_back();
    EXPECT_EQ(a.back(), 2);
    EXPECT_EQ(a.size(), 2u);

    // Clearing keeps the storage for reuse; resize afterwards fills with the new value, not with
    // what the storage held before.
    const std::size_t capacity = a.capacity();
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), capacity);
    a.resize(2, 4);
    EXPECT_EQ(a, (LargeArray<int>{4, 4}));
    a.clear();
    a.push_back(5);
    EXPECT_EQ(a, (LargeArray<int>{5}));
}

LargeArray<std::uint32_t> patterned(std::size_t count) {
    LargeArray<std::uint32_t> a(count);
    for (std::size_t i = 0; i < count; ++i) {
        a[i] = pattern<std::uint32_t>(i);
    }
    return a;
}

TEST(LargeArray, CopyMoveAndSwap) {
    // One small and one large array, so that each block is given back through its own path.
    const std::size_t large_count = 3 * MIB / sizeof(std::uint32_t);
    const LargeArray<std::uint32_t> large = patterned(large_count);
    const LargeArray<std::uint32_t> small = patterned(5);

    LargeArray<std::uint32_t> copy(large);
    ASSERT_NE(copy.data(), large.data());
    EXPECT_TRUE(copy == large);
    copy[large_count - 1] ^= 1u;
    EXPECT_TRUE(copy != large);
    EXPECT_EQ(large[large_count - 1], pattern<std::uint32_t>(large_count - 1));

    // Copy-assignment onto a larger array drops the surplus; onto a smaller one it grows.
    copy = small;
    EXPECT_EQ(copy, small);
    copy = large;
    EXPECT_EQ(copy, large);
    auto& same = copy;
    copy = same;
    EXPECT_EQ(copy, large);

    LargeArray<std::uint32_t> moved(std::move(copy));
    EXPECT_EQ(moved, large);
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(copy.capacity(), 0u);
    copy.push_back(1);
    EXPECT_EQ(copy, (LargeArray<std::uint32_t>{1}));

    // Moves and swaps hand over the blocks themselves.
    const std::uint32_t* large_block = moved.data();
    LargeArray<std::uint32_t> target(small);
    target = std::move(moved);
    EXPECT_EQ(target.data(), large_block);
    EXPECT_EQ(target, large);
    EXPECT_TRUE(moved.empty());

    LargeArray<std::uint32_t> other(small);
    const std::uint32_t* small_block = other.data();
    target.swap(other);
    EXPECT_EQ(target.data(), small_block);
    EXPECT_EQ(other.data(), large_block);
    EXPECT_EQ(target, small);
    EXPECT_EQ(other, large);
}

TEST(LargeArray, Equality) {
    const LargeArray<int> base{1, 2, 3};
    struct Case {
        LargeArray<int> other;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2, 3}, true}, {{1, 2}, false}, {{1, 2, 3, 4}, false}, {{1, 2, 4}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base == c.other, c.equal) << c.other.size();
        EXPECT_EQ(base != c.other, !c.equal) << c.other.size();
    }
    EXPECT_EQ(LargeArray<int>(), LargeArray<int>());
}

// Blocks given back by earlier tests stay mapped in the allocator's cache and would serve these
// tests' requests; each test starts and ends with none kept.
class LargeBlock : public ::testing::Test {
protected:
    void SetUp() override { detail::release_kept_large_blocks(); }
    void TearDown() override { detail::release_kept_large_blocks(); }
};

TEST_F(LargeBlock, GrowKeepsTheContentOnAFreshAlignedBlock) {
    const std::size_t sizes[] = {1 * MIB, 3 * MIB, 9 * MIB};
    auto* block = static_cast<unsigned char*>(detail::allocate_large_block(sizes[0]));
    ASSERT_TRUE(on_huge_page(block));
    for (std::size_t i = 0; i < sizes[0]; ++i) {
        block[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    }
    for (std::size_t step = 1; step < std::size(sizes); ++step) {
        const std::size_t old_bytes = sizes[step - 1];
        const std::size_t new_bytes = sizes[step];
        auto* const old_block = block;
        block = static_cast<unsigned char*>(detail::grow_large_block(block, old_bytes, new_bytes));
#if defined(__linux__)
        // The old block is given back: none of its pages is mapped any more.
        std::vector<unsigned char> resident(old_bytes / static_cast<std::size_t>(getpagesize()));
        const int status = mincore(old_block, old_bytes, resident.data());
        const int error = errno;
        EXPECT_EQ(status, -1) << old_bytes << " -> " << new_bytes;
        EXPECT_EQ(error, ENOMEM) << old_bytes << " -> " << new_bytes;
#endif
        ASSERT_NE(block, old_block);
        ASSERT_TRUE(on_huge_page(block)) << new_bytes;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < old_bytes; ++i) {
            wrong += block[i] != static_cast<unsigned char>(i * 7 + i / 4096) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << old_bytes << " -> " << new_bytes;
        // The grown part is usable up to its last byte.
        for (std::size_t i = old_bytes; i < new_bytes; ++i) {
            block[i] = static_cast<unsigned char>(i * 7 + i / 4096);
        }
    }
    detail::release_large_block(block, sizes[std::size(sizes) - 1]);
}

TEST_F(LargeBlock, GrowWithinTheSameHugePagesKeepsTheBlock) {
    struct Case {
        std::size_t old_bytes, new_bytes;
    };
    const Case cases[] = {
        {1 * MIB, 2 * MIB},
        {1 * MIB, 1 * MIB + 1},
        {2 * MIB + 1, 4 * MIB},
        {3 * MIB, 3 * MIB},
    };
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(detail::allocate_large_block(c.old_bytes));
        block[0] = 17;
        block[c.old_bytes - 1] = 29;
        void* grown = detail::grow_large_block(block, c.old_bytes, c.new_bytes);
        EXPECT_EQ(grown, block) << c.old_bytes << " -> " << c.new_bytes;
        // Already mapped up to the rounded length, so the new tail is writable in place.
        block[c.new_bytes - 1] = 31;
        EXPECT_EQ(block[0], 17);
        EXPECT_EQ(block[c.old_bytes - 1], c.old_bytes == c.new_bytes ? 31 : 29);
        detail::release_large_block(grown, c.new_bytes);
    }
}

TEST(LargeArray, RefusedRequestThrowsAndLeavesTheArrayAlone) {
    constexpr std::size_t all = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t largest = all / sizeof(double);
    struct Request {
        const char* name;
        void (*apply)(LargeArray<double>&);
    };
    // Too many values to count in bytes (one more than the largest count is exactly 2^64 bytes,
    // which wraps to zero), and byte counts no system maps.
    const Request requests[] = {
        {"reserve(max)", [](LargeArray<double>& a) { a.reserve(all); }},
        {"reserve(max / sizeof + 1)", [](LargeArray<double>& a) { a.reserve(largest + 1); }},
        {"resize(max / sizeof + 1)", [](LargeArray<double>& a) { a.resize(largest + 1, 1.0); }},
        {"reserve(max / sizeof)", [](LargeArray<double>& a) { a.reserve(largest); }},
        {"reserve(max / 2 / sizeof)", [](LargeArray<double>& a) { a.reserve(largest / 2); }},
        {"resize(max)", [](LargeArray<double>& a) { a.resize(all, 1.0); }},
        {"resize(max / sizeof)", [](LargeArray<double>& a) { a.resize(largest, 1.0); }},
    };
    // From the heap, and from a large block whose growth would go through grow_large_block.
    for (const std::size_t count : {std::size_t{5}, 2 * MIB / sizeof(double) + 3}) {
        for (const Request& r : requests) {
            SCOPED_TRACE(::testing::Message() << r.name << " on " << count << " values");
            LargeArray<double> a(count);
            for (std::size_t i = 0; i < count; ++i) {
                a[i] = 0.5 * static_cast<double>(i);
            }
            const double* const block = a.data();
            const std::size_t capacity = a.capacity();
            EXPECT_THROW(r.apply(a), std::bad_alloc);
            EXPECT_EQ(a.data(), block);
            EXPECT_EQ(a.size(), count);
            EXPECT_EQ(a.capacity(), capacity);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < count; ++i) {
                wrong += a[i] != 0.5 * static_cast<double>(i) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0u);
            // Still usable afterwards.
            a.push_back(-1.0);
            EXPECT_EQ(a.back(), -1.0);
        }
    }
}

}  // namespace
}  // namespace zelvar
