#include <zelvar/basic/large_block_allocator.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelvar {
namespace detail {

#if defined(__linux__)

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

// The mapped length of a block of that many bytes; a request too large to map (whose rounding
// would wrap around) is refused.
std::size_t mapped_length(std::size_t bytes) {
    if (bytes > ~std::size_t{0} - 2 * HUGE_PAGE_BYTES) {
        throw std::bad_alloc();
    }
    return round_up(bytes, HUGE_PAGE_BYTES);
}

// A fresh mapping of `length` bytes (a multiple of the huge page size) starting on a huge page.
void* map_aligned(std::size_t length) {
    // Map one huge page more than needed and trim, so that the block starts on a huge page.
    const std::size_t span = length + HUGE_PAGE_BYTES;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::size_t head = round_up(address, HUGE_PAGE_BYTES) - address;
    const std::size_t tail = span - head - length;
    char* const block = static_cast<char*>(mapped) + head;
    if (head > 0) {
        munmap(mapped, head);
    }
    if (tail > 0) {
        munmap(block + length, tail);
    }
    // Only advice: without huge pages the block is ordinary memory.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    return map_aligned(mapped_length(bytes));
}

void release_large_block(void* block, std::size_t bytes) noexcept {
    if (block != nullptr) {
        munmap(block, round_up(bytes, HUGE_PAGE_BYTES));
    }
}

void* grow_large_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
    const std::size_t old_length = round_up(old_bytes, HUGE_PAGE_BYTES);
    const std::size_t new_length = mapped_length(new_bytes);
    if (new_length == old_length) {
        return block;
    }
    void* target = map_aligned(new_length);
    // Moves the old pages to the start of the new block, which stays huge-page aligned.
    void* moved = mremap(block, old_length, old_length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        std::memcpy(target, block, old_bytes);
        munmap(block, old_length);
    }
    return target;
}

#else

void* allocate_large_block(std::size_t bytes) {
    return ::operator new(bytes);
}

void release_large_block(void* block, std::size_t /*bytes*/) noexcept {
    ::operator delete(block);
}

void* grow_large_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
    void* grown = ::operator new(new_bytes);
    std::memcpy(grown, block, old_bytes);
    ::operator delete(block);
    return grown;
}

#endif

}  // namespace detail
}  // namespace zelvar
