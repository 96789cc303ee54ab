#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include <zelvar/basic/basic_export.h>

namespace zelvar {
namespace detail {

// Blocks of at least this many bytes are mapped on their own, aligned for huge pages.
inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{1} << 20;

// A block of `bytes` (at least LARGE_BLOCK_BYTES) mapped from the system and advised for
// transparent huge pages where the system offers them: a mesh of millions of elements then takes
// a few hundred page faults instead of a hundred thousand, and random access through it misses
// the TLB far less. Throws std::bad_alloc when the system refuses, or when the block would take
// the bytes mapped for large blocks past the budget.
ZELVAR_BASIC_API void* allocate_large_block(std::size_t bytes);
// Gives back a block of allocate_large_block, with the same byte count. Up to 1 GiB of given-back
// blocks stay mapped for later requests, which then need no fresh pages.
ZELVAR_BASIC_API void release_large_block(void* block, std::size_t bytes) noexcept;
// Unmaps every given-back block that is kept for later requests; blocks in use stay as they are.
ZELVAR_BASIC_API void release_kept_large_blocks() noexcept;
// A block of new_bytes (at least LARGE_BLOCK_BYTES and at least old_bytes) holding the first
// old_bytes of `block`, a block of allocate_large_block of old_bytes, which is given back. The
// pages move instead of being copied where the system allows it.
ZELVAR_BASIC_API void* grow_large_block(void* block, std::size_t old_bytes, std::size_t new_bytes);

// The machine's physical memory in bytes (the largest std::size_t when it cannot be told).
ZELVAR_BASIC_API std::size_t physical_memory_bytes() noexcept;
// The most bytes that large blocks may hold mapped at once, the given-back blocks kept for reuse
// included: physical memory unless set. Past it a request for a fresh block first unmaps the
// kept blocks, then throws std::bad_alloc, so that a run-away refinement ends in an exception
// instead of the system killing the process.
ZELVAR_BASIC_API std::size_t large_block_budget() noexcept;
// Sets the budget; 0 gives back the default.
ZELVAR_BASIC_API void set_large_block_budget(std::size_t bytes) noexcept;
// The bytes mapped for large blocks now, the kept ones included.
ZELVAR_BASIC_API std::size_t large_block_mapped_bytes() noexcept;

// The standard allocator for small arrays, large blocks for large ones: for the per-element
// arrays of meshes, attributes and queues that grow to hundreds of megabytes.
template <typename T>
class LargeBlockAllocator {
public:
    using value_type = T;

    LargeBlockAllocator() noexcept = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t n) {
        if (n > max_size()) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= LARGE_BLOCK_BYTES) {
            return static_cast<T*>(allocate_large_block(bytes));
        }
        return static_cast<T*>(::operator new (bytes, std::align_val_t{alignof(T)}));
    }

    void deallocate(T* block, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= LARGE_BLOCK_BYTES) {
            release_large_block(block, bytes);
        } else {
            ::operator delete (block, std::align_val_t{alignof(T)});
        }
    }

    static constexpr std::size_t max_size() noexcept { return ~std::size_t{0} / sizeof(T); }

    template <typename U>
    bool operator==(const LargeBlockAllocator<U>& /*other*/) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const LargeBlockAllocator<U>& /*other*/) const noexcept {
        return false;
    }
};

// A vector whose storage comes from LargeBlockAllocator.
template <typename T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

}  // namespace detail
}  // namespace zelvar
