#pragma once

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/geometry/point.h>

namespace zelvar {
namespace test {

using PointDeque = std::deque<std::pair<Point<3>, unsigned int>>;

// The three value types attributes are used with.
using AttributeValueTypes = ::testing::Types<unsigned int, bool, PointDeque>;

// Readable names for the typed test instances.
struct ValueTypeNames {
    template <typename T>
    static std::string GetName(int /*index*/) {
        if constexpr (std::is_same_v<T, unsigned int>) {
            return "Unsigned";
        } else if constexpr (std::is_same_v<T, bool>) {
            return "Bool";
        } else {
            return "PointDeque";
        }
    }
};

// A value that depends on i, for filling attributes. bool cannot tell many elements apart, so
// tests that follow elements also carry an unsigned tag.
template <typename T>
T sample(index_t i);

template <>
inline unsigned int sample<unsigned int>(index_t i) {
    return 1000 + 7 * i;
}

template <>
inline bool sample<bool>(index_t i) {
    return i % 3 == 1;
}

template <>
inline PointDeque sample<PointDeque>(index_t i) {
    PointDeque values;
    for (index_t k = 0; k <= i % 3; ++k) {
        values.emplace_back(Point<3>{{static_cast<double>(i), static_cast<double>(k), 0.5}},
                            10 * i + k);
    }
    return values;
}

// A default value that differs from a value-initialized one.
template <typename T>
T marked_default();

template <>
inline unsigned int marked_default<unsigned int>() {
    return 99;
}

template <>
inline bool marked_default<bool>() {
    return true;
}

template <>
inline PointDeque marked_default<PointDeque>() {
    return PointDeque{{Point<3>{{-1.0, -2.0, -3.0}}, 99U}};
}

// A value type other than T, for mismatches.
template <typename T>
struct OtherValueType {
    using type = unsigned int;
};

template <>
struct OtherValueType<unsigned int> {
    using type = bool;
};

// An attribute holding sample(first) ... sample(first + count - 1).
template <typename T>
std::shared_ptr<VariableAttribute<T>> make_filled(index_t count, index_t first = 0,
                                                  T default_value = marked_default<T>(),
                                                  AttributeProperties properties = {}) {
    auto attribute = std::make_shared<VariableAttribute<T>>(std::move(default_value), properties);
    attribute->resize_values(count);
    for (index_t i = 0; i < count; ++i) {
        attribute->store_value(i, sample<T>(first + i));
    }
    return attribute;
}

}  // namespace test
}  // namespace zelvar
