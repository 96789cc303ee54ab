#include <zelvar/basic/large_block_allocator.h>

#include <cstdint>
#include <cstdlib>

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

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    const std::size_t length = round_up(bytes, HUGE_PAGE_BYTES);
    // Map one huge page more than needed and trim, so that the block starts on a huge page.
    const std::size_t span = length + HUGE_PAGE_BYTES;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = round_up(address, HUGE_PAGE_BYTES);
    const std::size_t head = start - address;
    const std::size_t tail = span - head - length;
    if (head > 0) {
        munmap(mapped, head);
    }
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(start + length), tail);
    }
    auto* block = reinterpret_cast<void*>(start);
    // Only advice: without huge pages the block is ordinary memory.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void release_large_block(void* block, std::size_t bytes) noexcept {
    if (block != nullptr) {
        munmap(block, round_up(bytes, HUGE_PAGE_BYTES));
    }
}

#else

void* allocate_large_block(std::size_t bytes) {
    return ::operator new(bytes);
}

void release_large_block(void* block, std::size_t /*bytes*/) noexcept {
    ::operator delete(block);
}

#endif

}  // namespace detail
}  // namespace zelvar
