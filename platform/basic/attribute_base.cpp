#include <zelvar/basic/attribute_base.h>

#include <stdexcept>

namespace zelvar {

// Out of line so that the vtable and type information live in this library only.
AttributeBase::~AttributeBase() = default;

namespace detail {

void throw_invalid_subscript() {
    throw std::out_of_range{"invalid vector subscript"};
}

}  // namespace detail
}  // namespace zelvar
