#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/round_trip_string.h>

namespace zelvar {

// A point (or vector) of dimension dim, held by value.
template <index_t dim>
class Point {
public:
    Point() { values_.fill(0.0); }
    Point(const std::array<double, dim>& values)
        : values_(values) {}  // NOLINT(google-explicit-constructor)

    double value(local_index_t i) const { return values_[i]; }
    void set_value(local_index_t i, double value) { values_[i] = value; }
    const std::array<double, dim>& values() const { return values_; }

    Point operator+(const Point& other) const {
        Point result;
        for (index_t i = 0; i < dim; ++i) {
            result.values_[i] = values_[i] + other.values_[i];
        }
        return result;
    }
    Point operator-(const Point& other) const {
        Point result;
        for (index_t i = 0; i < dim; ++i) {
            result.values_[i] = values_[i] - other.values_[i];
        }
        return result;
    }
    Point operator*(double factor) const {
        Point result;
        for (index_t i = 0; i < dim; ++i) {
            result.values_[i] = values_[i] * factor;
        }
        return result;
    }
    friend Point operator*(double factor, const Point& point) { return point * factor; }

    // The guard is written so that a NaN divisor fails it too.
    Point operator/(double divisor) const {
        if (!(std::fabs(divisor) > 1e-30)) {
            throw CorvaneException{
                "[Point::operator/] Cannot divide Point by something close to zero"};
        }
        Point result;
        for (index_t i = 0; i < dim; ++i) {
            result.values_[i] = values_[i] / divisor;
        }
        return result;
    }

    Point& operator+=(const Point& other) { return *this = *this + other; }
    Point& operator-=(const Point& other) { return *this = *this - other; }

    bool operator==(const Point& other) const { return values_ == other.values_; }
    bool operator!=(const Point& other) const { return !(*this == other); }

    // Equal within an absolute distance (1e-8 by default).
    bool inexact_equal(const Point& other, double epsilon = 1e-8) const {
        double squared = 0.0;
        for (index_t i = 0; i < dim; ++i) {
            const double d = values_[i] - other.values_[i];
            squared += d * d;
        }
        return squared <= epsilon * epsilon;
    }

    bool is_finite() const {
        for (const double v : values_) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
        return true;
    }

    std::string string() const {
        std::string text;
        for (index_t i = 0; i < dim; ++i) {
            absl::StrAppend(&text, i == 0 ? "" : " ", round_trip_string(values_[i]));
        }
        return text;
    }

    friend std::ostream& operator<<(std::ostream& out, const Point& point) {
        return out << point.string();
    }

private:
    std::array<double, dim> values_;
};

using Point2D = Point<2>;
using Point3D = Point<3>;

template <index_t dim>
double dot(const Point<dim>& a, const Point<dim>& b) {
    double result = 0.0;
    for (index_t i = 0; i < dim; ++i) {
        result += a.value(i) * b.value(i);
    }
    return result;
}

inline Point<3> cross(const Point<3>& a, const Point<3>& b) {
    return Point<3>{{a.value(1) * b.value(2) - a.value(2) * b.value(1),
                     a.value(2) * b.value(0) - a.value(0) * b.value(2),
                     a.value(0) * b.value(1) - a.value(1) * b.value(0)}};
}

namespace detail {

// Whether the square root of `squared`, a sum of squares, is the norm as it stands: a finite
// normal number, or not a number (then so is the norm). Otherwise the squares overflowed or lost
// digits to underflow.
inline bool is_plain_squared_norm(double squared) {
    return !(squared < std::numeric_limits<double>::min()) &&
           !(squared > std::numeric_limits<double>::max());
}

// The norm where the plain sum of squares overflows or underflows: the components are scaled by
// a power of two (exact) that brings the largest to [1, 2). Infinite only when a component is,
// or when the norm itself is beyond the largest double.
template <std::size_t dim>
double rescaled_norm(const std::array<double, dim>& components) {
    double largest = 0.0;
    for (const double value : components) {
        largest = std::max(largest, std::fabs(value));
    }
    if (largest == 0.0 || std::isinf(largest)) {
        return largest;
    }
    const int exponent = std::ilogb(largest);
    double squared = 0.0;
    for (const double value : components) {
        const double scaled = std::scalbn(value, -exponent);
        squared += scaled * scaled;
    }
    return std::scalbn(std::sqrt(squared), exponent);
}

}  // namespace detail

// Euclidean norm, for any finite components.
template <index_t dim>
double length(const Point<dim>& vector) {
    const double squared = dot(vector, vector);
    if (detail::is_plain_squared_norm(squared)) {
        return std::sqrt(squared);
    }
    return detail::rescaled_norm(vector.values());
}

}  // namespace zelvar
