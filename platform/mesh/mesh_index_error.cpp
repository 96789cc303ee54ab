/*
 * Throws the out-of-range index error that the mesh accessors share.
 */
#include <zelvar/mesh/mesh_index_error.h>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>

namespace zelvar {
namespace detail {

void throw_index_error(const char* where, const char* kind, index_t index, index_t count) {
    // NO_ID is printed by name, so a message reads like "[where] Polygon NO_ID is out of range (4
    // in the mesh)".
    throw CorvaneException{absl::StrCat("[", where, "] ", kind, " ",
                                        index == NO_ID ? std::string{"NO_ID"} : absl::StrCat(index),
                                        " is out of range (", count, " in the mesh)")};
}

}  // namespace detail
}  // namespace zelvar
