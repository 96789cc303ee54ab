#include <zelvar/basic/large_block_allocator.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zelvar {
namespace detail {

namespace {

std::atomic<std::size_t> set_budget{0};
std::atomic<std::size_t> mapped_bytes{0};

// Counts `length` fresh bytes that replace `replaced` counted bytes, which are given up once the
// fresh ones hold their content; false, counting nothing, when that passes the budget.
bool try_count(std::size_t length, std::size_t replaced) noexcept {
    const std::size_t budget = large_block_budget();
    std::size_t current = mapped_bytes.load(std::memory_order_relaxed);
    do {
        const std::size_t staying = current - std::min(current, replaced);
        if (length > budget || staying > budget - length) {
            return false;
        }
    } while (
        !mapped_bytes.compare_exchange_weak(current, current + length, std::memory_order_relaxed));
    return true;
}

void uncount(std::size_t length) noexcept {
    mapped_bytes.fetch_sub(length, std::memory_order_relaxed);
}

}  // namespace

std::size_t physical_memory_bytes() noexcept {
    static const std::size_t bytes = [] {
#if defined(__linux__)
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page_bytes = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_bytes > 0 &&
            static_cast<std::size_t>(pages) <=
                ~std::size_t{0} / static_cast<std::size_t>(page_bytes)) {
            return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_bytes);
        }
#endif
        return ~std::size_t{0};
    }();
    return bytes;
}

std::size_t large_block_budget() noexcept {
    const std::size_t budget = set_budget.load(std::memory_order_relaxed);
    return budget != 0 ? budget : physical_memory_bytes();
}

void set_large_block_budget(std::size_t bytes) noexcept {
    set_budget.store(bytes, std::memory_order_relaxed);
    if (large_block_mapped_bytes() > large_block_budget()) {
        release_kept_large_blocks();
    }
}

std::size_t large_block_mapped_bytes() noexcept {
    return mapped_bytes.load(std::memory_order_relaxed);
}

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

// Counts a fresh mapping as map_aligned says; the kept blocks are unmapped before it is refused.
void count_fresh(std::size_t length, std::size_t replaced) {
    if (!try_count(length, replaced)) {
        release_kept_large_blocks();
        if (!try_count(length, replaced)) {
            throw std::bad_alloc();
        }
    }
}

// A fresh mapping of `length` bytes (a multiple of the huge page size) starting on a huge page,
// counted against the budget as replacing `replaced` counted bytes.
void* map_aligned(std::size_t length, std::size_t replaced = 0) {
    count_fresh(length, replaced);
    // Map one huge page more than needed and trim, so that the block starts on a huge page.
    const std::size_t span = length + HUGE_PAGE_BYTES;
    const auto map = [span] {
        return mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    };
    void* mapped = map();
    if (mapped == MAP_FAILED) {
        // The kept blocks hold address space too.
        release_kept_large_blocks();
        mapped = map();
    }
    if (mapped == MAP_FAILED) {
        uncount(length);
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

// Blocks given back are kept for later requests instead of being unmapped, up to a bound. On
// virtual machines a fresh page costs a fault and its zeroing, far more than reusing a page
// already held, and a host refining model after model would otherwise pay for its memory
// again every time. A kept block may be handed out for a shorter request; its mapped length is
// then remembered, so that the array holding it grows inside it without moving.
class BlockCache {
public:
    static constexpr std::size_t MAX_KEPT_BYTES = std::size_t{1} << 30;

    BlockCache() {
        kept_.reserve(MAX_BLOCKS);
        longer_.reserve(MAX_BLOCKS);
    }

    // The shortest kept block of at least `length` bytes, or null.
    void* take(std::size_t length) {
        const std::lock_guard<std::mutex> lock{mutex_};
        auto best = kept_.end();
        for (auto block = kept_.begin(); block != kept_.end(); ++block) {
            if (block->length >= length && (best == kept_.end() || block->length < best->length)) {
                best = block;
            }
        }
        if (best == kept_.end() || (best->length > length && longer_.size() >= MAX_BLOCKS)) {
            return nullptr;
        }
        // A longer block holds more of the budget than asked for as long as its array lives: only
        // while the blocks in use leave plenty of room, so that it never makes a later request
        // that fits fail.
        const std::size_t in_use = large_block_mapped_bytes() - kept_bytes_;
        if (best->length > length && best->length + in_use > large_block_budget() / 2) {
            return nullptr;
        }
        const Block taken = *best;
        *best = kept_.back();
        kept_.pop_back();
        kept_bytes_ -= taken.length;
        if (taken.length > length) {
            longer_.push_back(taken);
        }
        return taken.address;
    }

    // The mapped length of a block of `length` bytes as requested.
    std::size_t mapped_length_of(void* address, std::size_t length) {
        const std::lock_guard<std::mutex> lock{mutex_};
        for (const Block& block : longer_) {
            if (block.address == address) {
                return block.length;
            }
        }
        return length;
    }

    // The same for a block that its owner no longer holds, whose length is then forgotten.
    std::size_t forget(void* address, std::size_t length) {
        const std::lock_guard<std::mutex> lock{mutex_};
        for (auto block = longer_.begin(); block != longer_.end(); ++block) {
            if (block->address == address) {
                const std::size_t mapped = block->length;
                *block = longer_.back();
                longer_.pop_back();
                return mapped;
            }
        }
        return length;
    }

    // Keeps a block of `mapped` bytes; false when it is the caller's to unmap.
    bool keep(void* address, std::size_t mapped) noexcept {
        const std::lock_guard<std::mutex> lock{mutex_};
        if (mapped > MAX_KEPT_BYTES - kept_bytes_ || kept_.size() >= MAX_BLOCKS) {
            return false;
        }
        kept_.push_back(Block{address, mapped});
        kept_bytes_ += mapped;
        return true;
    }

    // Unmaps every kept block.
    void clear() noexcept {
        const std::lock_guard<std::mutex> lock{mutex_};
        for (const Block& block : kept_) {
            munmap(block.address, block.length);
            uncount(block.length);
        }
        kept_.clear();
        kept_bytes_ = 0;
    }

private:
    struct Block {
        void* address;
        std::size_t length;
    };
    // Both lists are reserved to this size, so that keeping never allocates.
    static constexpr std::size_t MAX_BLOCKS = 256;

    std::mutex mutex_;
    std::vector<Block> kept_;
    std::vector<Block> longer_;
    std::size_t kept_bytes_{0};
};

BlockCache& block_cache() {
    // Never destroyed: blocks may still be given back while the process exits.
    static auto* const cache = new BlockCache;
    return *cache;
}

// A block of at least `length` bytes.
void* map_block(std::size_t length) {
    if (void* kept = block_cache().take(length)) {
        return kept;
    }
    return map_aligned(length);
}

void unmap_block(void* block, std::size_t mapped) noexcept {
    if (!block_cache().keep(block, mapped)) {
        munmap(block, mapped);
        uncount(mapped);
    }
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    return map_block(mapped_length(bytes));
}

void release_large_block(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    unmap_block(block, block_cache().forget(block, round_up(bytes, HUGE_PAGE_BYTES)));
}

void release_kept_large_blocks() noexcept {
    block_cache().clear();
}

void* grow_large_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
    BlockCache& cache = block_cache();
    const std::size_t old_length =
        cache.mapped_length_of(block, round_up(old_bytes, HUGE_PAGE_BYTES));
    const std::size_t new_length = mapped_length(new_bytes);
    if (new_length <= old_length) {
        return block;
    }
    if (void* kept = cache.take(new_length)) {
        // Copying into pages already held costs less than faulting in fresh ones.
        std::memcpy(kept, block, old_bytes);
        unmap_block(block, cache.forget(block, old_length));
        return kept;
    }
    // The old block's pages move into the new one: only the difference is new.
    void* target = map_aligned(new_length, old_length);
    cache.forget(block, old_length);
    // Moves the old pages to the start of the new block, which stays huge-page aligned.
    void* moved = mremap(block, old_length, old_length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        std::memcpy(target, block, old_bytes);
        munmap(block, old_length);
    }
    uncount(old_length);
    return target;
}

#else

namespace {

void* new_counted(std::size_t bytes, std::size_t replaced) {
    if (!try_count(bytes, replaced)) {
        throw std::bad_alloc();
    }
    try {
        return ::operator new(bytes);
    } catch (...) {
        uncount(bytes);
        throw;
    }
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    return new_counted(bytes, 0);
}

void release_large_block(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    ::operator delete(block);
    uncount(bytes);
}

void release_kept_large_blocks() noexcept {}

void* grow_large_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
    void* grown = new_counted(new_bytes, old_bytes);
    std::memcpy(grown, block, old_bytes);
    ::operator delete(block);
    uncount(old_bytes);
    return grown;
}

#endif

}  // namespace detail
}  // namespace zelvar
