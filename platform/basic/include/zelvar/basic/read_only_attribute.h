#pragma once

#include <type_traits>
#include <typeinfo>

#include <zelvar/basic/attribute_base.h>

namespace zelvar {

// Read access to one value of T per element.
template <typename T>
class ZELVAR_BASIC_API ReadOnlyAttribute : public AttributeBase {
public:
    // Throws std::out_of_range "invalid vector subscript" at or beyond the number of values.
    virtual const T& value_at(index_t element) const = 0;

    float value_as_float(index_t element) const final {
        const T& value = value_at(element);
        if constexpr (std::is_arithmetic_v<T>) {
            return static_cast<float>(value);
        } else {
            return 0.0F;
        }
    }
    float second_value_as_float(index_t element, local_index_t /*item*/) const final {
        return value_as_float(element);
    }
    bool has_float_value() const final { return std::is_arithmetic_v<T>; }
    bool always_true_flag() const final { return true; }
    absl::string_view value_type_name() const final {
        const char* name = typeid(T).name();
        return name == nullptr ? absl::string_view{} : absl::string_view{name};
    }

protected:
    explicit ReadOnlyAttribute(AttributeProperties properties) : AttributeBase(properties) {}
};

}  // namespace zelvar
