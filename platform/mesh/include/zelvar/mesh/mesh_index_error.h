#pragma once

#include <zelvar/basic/common.h>
#include <zelvar/mesh/mesh_export.h>

namespace zelvar {
namespace detail {

// Throws CorvaneException "[<where>] <kind> <index> is out of range (<count> <kind>s)". Kept out
// of line so that the checks in the queries stay small.
[[noreturn]] ZELVAR_MESH_API void throw_index_error(const char* where, const char* kind,
                                                    index_t index, index_t count);

// Checks an element index against the element count.
inline void check_index(const char* where, const char* kind, index_t index, index_t count) {
    if (index >= count) {
        throw_index_error(where, kind, index, count);
    }
}

}  // namespace detail
}  // namespace zelvar
