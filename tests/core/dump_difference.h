#pragma once

#include <cstddef>
#include <sstream>
#include <string>

namespace zelvar {
namespace test {

// Where two line-oriented texts first differ, as "line <n>: '<a>' / '<b>'"; "none" when equal.
inline std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream first{a};
    std::istringstream second{b};
    std::string line_a;
    std::string line_b;
    for (std::size_t line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(first, line_a));
        const bool more_b = static_cast<bool>(std::getline(second, line_b));
        if (!more_a && !more_b) {
            return "none";
        }
        if (!more_a) {
            line_a = "<end>";
        }
        if (!more_b) {
            line_b = "<end>";
        }
        if (!more_a || !more_b || line_a != line_b) {
            return "line " + std::to_string(line) + ": '" + line_a + "' / '" + line_b + "'";
        }
    }
}

}  // namespace test
}  // namespace zelvar
