#pragma once

#include <atomic>
#include <cstddef>

namespace zelvar {
namespace detail {

// The bytes that the new points of one remesh_lines call may take, shared by the line tasks of
// that call: lines that each fit can still be too many together.
class PointBudget {
public:
    explicit PointBudget(std::size_t bytes) : bytes_(bytes) {}
    PointBudget(const PointBudget&) = delete;
    PointBudget& operator=(const PointBudget&) = delete;

    std::size_t bytes() const { return bytes_; }
    std::size_t charged() const { return charged_.load(std::memory_order_relaxed); }

    // Adds `bytes` to the charge unless that takes it past the budget. Returns the charge with
    // them, taken or not: past bytes() means refused.
    std::size_t try_charge(std::size_t bytes);
    // Gives back bytes of an earlier charge.
    void give_back(std::size_t bytes) noexcept;

private:
    const std::size_t bytes_;
    std::atomic<std::size_t> charged_{0};
};

}  // namespace detail
}  // namespace zelvar
