/*
 * Keeps a running byte charge against a fixed budget, shared by concurrent callers without a lock.
 * try_charge adds only when the total stays within bytes_, and give_back subtracts a charge taken
 * earlier.
 */
#include "line_point_budget.h"

#include <limits>

namespace zelvar {
namespace detail {

std::size_t PointBudget::try_charge(std::size_t bytes) {
    std::size_t current = charged_.load(std::memory_order_relaxed);
    for (;;) {
        // Saturates rather than wraps, for a budget close to the largest std::size_t.
        const std::size_t wanted = bytes > std::numeric_limits<std::size_t>::max() - current
                                       ? std::numeric_limits<std::size_t>::max()
                                       : current + bytes;
        // A refused charge leaves charged_ unchanged but still returns the would-be total.
        if (wanted > bytes_) {
            return wanted;
        }
        // On failure current is reloaded with the latest charge, so the loop recomputes the sum
        // from it.
        if (charged_.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
            return wanted;
        }
    }
}

void PointBudget::give_back(std::size_t bytes) noexcept {
    charged_.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace zelvar
