/*
 * Checks every change to a VertexSet and forwards it to the set's *_impl methods. Each failure
 * throws a CorvaneException whose message starts with "[builder_name::operation]". The checks are
 * helpers (check_vertex, check_mask, check_permutation) that take the caller's operation name.
 * This lets other operations report errors under their own names.
 */
#include <zelvar/mesh/vertex_set_builder.h>

#include <numeric>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>

#include "mesh_arrays.h"

namespace zelvar {

VertexSetBuilder::VertexSetBuilder(VertexSet& mesh) : vertex_set_(mesh) {}

VertexSetBuilder::~VertexSetBuilder() = default;

index_t VertexSetBuilder::create_vertex() {
    // Returns the index of the new vertex.
    return create_vertices(1);
}

index_t VertexSetBuilder::create_vertices(index_t count) {
    // The returned value is the index of the first new vertex. With count 0 it is just the current
    // count, and nothing changes.
    const index_t first = vertex_set_.nb_vertices();
    // NO_ID must stay out of reach of valid indices.
    if (count >= NO_ID - first) {
        // Written as a subtraction so first + count cannot overflow. With 10 vertices, count must
        // stay below NO_ID - 10, which keeps the new total below NO_ID.
        fail("create_vertices", absl::StrCat("Cannot add ", count, " vertices to ", first));
    }
    if (count > 0) {
        vertex_set_.create_vertices_impl(count);
    }
    return first;
}

std::vector<index_t> VertexSetBuilder::delete_vertices(const std::vector<bool>& to_delete) {
    // The mask needs exactly one entry per vertex. A true entry marks a vertex to delete.
    check_mask("delete_vertices", to_delete, vertex_set_.nb_vertices());
    std::vector<index_t> old_to_new = detail::mapping_from_mask(to_delete);
    // Nothing to delete, the usual case after refining a mesh: no array needs a pass.
    if (old_to_new.empty() || old_to_new.back() == old_to_new.size() - 1) {
        return old_to_new;
    }
    // The mapping is returned on both paths, so the caller can renumber anything that refers to
    // vertices.
    vertex_set_.delete_vertices_impl(to_delete, old_to_new);
    return old_to_new;
}

void VertexSetBuilder::permute_vertices(absl::Span<const index_t> permutation) {
    // permutation[k] is the old index that moves to position k. The check returns the reverse map,
    // from old index to new.
    const std::vector<index_t> old_to_new =
        check_permutation("permute_vertices", permutation, vertex_set_.nb_vertices());
    vertex_set_.permute_vertices_impl(permutation, old_to_new);
}

std::vector<index_t> VertexSetBuilder::clean() {
    // Removes nothing and returns the identity mapping: {0, 1, 2} for three vertices.
    std::vector<index_t> identity(vertex_set_.nb_vertices());
    std::iota(identity.begin(), identity.end(), 0U);
    return identity;
}

const char* VertexSetBuilder::builder_name() const {
    return "VertexSetBuilder";
}

void VertexSetBuilder::fail(const char* operation, const std::string& detail) const {
    // Gives messages such as "[VertexSetBuilder::create_vertices] Cannot add ...".
    throw CorvaneException{absl::StrCat("[", builder_name(), "::", operation, "] ", detail)};
}

void VertexSetBuilder::check_vertex(const char* operation, index_t vertex) const {
    // NO_ID always fails here, because valid indices stay below it. The message then prints it as
    // "NO_ID" rather than as a number.
    if (vertex >= vertex_set_.nb_vertices()) {
        fail(operation,
             absl::StrCat("Vertex ", vertex == NO_ID ? "NO_ID" : absl::StrCat(vertex),
                          " is out of range (", vertex_set_.nb_vertices(), " vertices)"));
    }
}

void VertexSetBuilder::check_mask(const char* operation, const std::vector<bool>& mask,
                                  index_t count) const {
    if (mask.size() != count) {
        fail(operation,
             absl::StrCat("The mask has ", mask.size(), " entries for ", count, " elements"));
    }
}

std::vector<index_t> VertexSetBuilder::check_permutation(const char* operation,
                                                         absl::Span<const index_t> permutation,
                                                         index_t count) const {
    if (permutation.size() != count) {
        fail(operation, absl::StrCat("The permutation has ", permutation.size(), " entries for ",
                                     count, " elements"));
    }
    // NO_ID marks old indices not yet given a place, which is how a repeated entry is caught.
    std::vector<index_t> old_to_new(count, NO_ID);
    for (index_t k = 0; k < count; ++k) {
        const index_t old_index = permutation[k];
        // {2, 0, 1} gives old_to_new {1, 2, 0}. {0, 0, 1} fails at entry 1, because old index 0
        // already has a place.
        if (old_index >= count || old_to_new[old_index] != NO_ID) {
            fail(operation, absl::StrCat("Entry ", k, " (", old_index,
                                         ") is out of range or repeated: not a permutation"));
        }
        old_to_new[old_index] = k;
    }
    return old_to_new;
}

}  // namespace zelvar
