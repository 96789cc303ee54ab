#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/large_array.h>
#include <zelvar/basic/large_block_allocator.h>

namespace zelvar {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// Sets a budget on top of the blocks still held, with no given-back block kept; gives back
// the default budget when it ends. Blocks are only mapped here, hardly touched.
class BudgetScope {
public:
    explicit BudgetScope(std::size_t room) {
        detail::release_kept_large_blocks();
        held_ = detail::large_block_mapped_bytes();
        detail::set_large_block_budget(held_ + room);
    }
    ~BudgetScope() { detail::set_large_block_budget(0); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

    // Bytes mapped beyond what was held when the scope began.
    std::size_t mapped() const { return detail::large_block_mapped_bytes() - held_; }

private:
    std::size_t held_{0};
};

TEST(LargeBlockBudget, DefaultsToPhysicalMemory) {
    detail::set_large_block_budget(0);
    EXPECT_EQ(detail::large_block_budget(), detail::physical_memory_bytes());
    // Some memory, and not the placeholder for an unknown amount.
    EXPECT_GE(detail::physical_memory_bytes(), 64 * MIB);
    EXPECT_LT(detail::physical_memory_bytes(), ~std::size_t{0});
}

TEST(LargeBlockBudget, RefusesFreshBlocksPastItAfterGivingUpTheKeptOnes) {
    struct Case {
        std::string name;
        std::size_t budget;
        // Held through the request, and given back before it (then kept for reuse).
        std::size_t held;
        std::size_t kept;
        // A fresh block of `bytes` when `grown_from` is 0, else a block of `grown_from` grown.
        std::size_t grown_from;
        std::size_t bytes;
        bool refused;
    };
    const std::vector<Case> cases{
        {"fresh block within", 64 * MIB, 0, 0, 0, 32 * MIB, false},
        {"fresh block up to the last byte", 64 * MIB, 32 * MIB, 0, 0, 32 * MIB, false},
        {"fresh block past what is held", 64 * MIB, 40 * MIB, 0, 0, 32 * MIB, true},
        {"fresh block larger than the budget", 64 * MIB, 0, 0, 0, 80 * MIB, true},
        // The grown block takes over the old one's pages: only the difference is new.
        {"growth counts its difference only", 64 * MIB, 0, 0, 24 * MIB, 48 * MIB, false},
        {"growth past what is held", 64 * MIB, 20 * MIB, 0, 24 * MIB, 48 * MIB, true},
        {"kept blocks give way", 64 * MIB, 0, 48 * MIB, 0, 40 * MIB, false},
        {"kept blocks give way to growth", 64 * MIB, 0, 40 * MIB, 16 * MIB, 48 * MIB, false},
        {"kept blocks cannot free what is held", 64 * MIB, 40 * MIB, 16 * MIB, 0, 32 * MIB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BudgetScope scope{c.budget};
        void* held = c.held > 0 ? detail::allocate_large_block(c.held) : nullptr;
        if (c.kept > 0) {
            detail::release_large_block(detail::allocate_large_block(c.kept), c.kept);
        }
        void* old = c.grown_from > 0 ? detail::allocate_large_block(c.grown_from) : nullptr;
        if (old != nullptr) {
            static_cast<unsigned char*>(old)[c.grown_from - 1] = 7;
        }
        const std::size_t before = scope.mapped();
        void* block = nullptr;
        try {
            block = old != nullptr ? detail::grow_large_block(old, c.grown_from, c.bytes)
                                   : detail::allocate_large_block(c.bytes);
            EXPECT_FALSE(c.refused);
            EXPECT_LE(scope.mapped(), c.budget);
        } catch (const std::bad_alloc&) {
            EXPECT_TRUE(c.refused);
            // Nothing more is held than before; at most the kept blocks are gone.
            EXPECT_LE(scope.mapped(), before);
            EXPECT_GE(scope.mapped(), c.held + c.grown_from);
        }
        if (block != nullptr && old != nullptr) {
            EXPECT_EQ(static_cast<unsigned char*>(block)[c.grown_from - 1], 7);
        }
        if (block == nullptr) {
            block = old;
        }
        const std::size_t block_bytes = block == old ? c.grown_from : c.bytes;
        if (block != nullptr) {
            detail::release_large_block(block, block_bytes);
        }
        if (held != nullptr) {
            detail::release_large_block(held, c.held);
        }
    }
}

TEST(LargeBlockBudget, RefusedGrowthLeavesTheArrayAsItWas) {
    const BudgetScope scope{16 * MIB};
    detail::LargeArray<std::uint64_t> values;
    std::uint64_t next = 0;
    try {
        for (;;) {
            values.push_back(next * 2654435761U);
            ++next;
        }
    } catch (const std::bad_alloc&) {
    }
    ASSERT_EQ(values.size(), next);
    // It grew to the budget's reach, then stopped instead of mapping past it.
    EXPECT_GE(values.size() * sizeof(std::uint64_t), 4 * MIB);
    EXPECT_LE(scope.mapped(), 16 * MIB);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        wrong += values[i] != i * 2654435761U ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0U);
}

}  // namespace
}  // namespace zelvar
