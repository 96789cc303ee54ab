#pragma once

#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <zelvar/basic/attribute_manager.h>
#include <zelvar/basic/common.h>
#include <zelvar/basic/large_array.h>
#include <zelvar/basic/mesh_component_vertex.h>
#include <zelvar/basic/uuid.h>
#include <zelvar/basic/variable_attribute.h>
#include <zelvar/model/model_export.h>

namespace zelvar {

class ModelCopyMapping;
namespace detail {
template <index_t dim>
class ModelBuilderBase;
}  // namespace detail

// The unique vertices of a model: each one gathers the component vertices (corner, line and
// surface mesh vertices) that stand for one point of the model.
//
// The link from a component vertex to its unique vertex lives in the component's mesh, as the
// vertex attribute UNIQUE_VERTEX_ATTRIBUTE (NO_ID when unbound), so it follows the mesh through
// vertex creation, deletion and renumbering, and writing one mesh touches no shared state. The
// lists from a unique vertex to its component vertices are held here and change only through
// the model's builder (set_unique_vertex, merges, and the update after a mesh clean).
//
// Every const query may run on several threads at once, also while other threads write other
// components' meshes.
class ZELVAR_MODEL_API VertexIdentifier {
public:
    static constexpr absl::string_view UNIQUE_VERTEX_ATTRIBUTE{"zelvar unique vertex"};
    // Beside the links, a second vertex attribute (bool): true when the vertex's unique
    // vertex also lists other component vertices. An editor that must find every
    // mesh holding an edge reads it in the mesh it edits instead of the lists.
    static constexpr absl::string_view SHARED_VERTEX_ATTRIBUTE{"zelvar shared vertex"};

    index_t nb_unique_vertices() const { return static_cast<index_t>(heads_.size()); }

    // NO_ID when the vertex is not bound. Throws a CorvaneException for an unknown component or
    // a vertex out of the mesh's range.
    index_t unique_vertex(const MeshComponentVertex& vertex) const;

    // The following throw a CorvaneException for a unique vertex that does not exist.
    index_t nb_mesh_component_vertices(index_t unique_vertex) const;
    std::vector<MeshComponentVertex> mesh_component_vertices(index_t unique_vertex) const;
    std::vector<MeshComponentVertex> mesh_component_vertices(index_t unique_vertex,
                                                             const ComponentType& type) const;
    // The vertices of one component's mesh bound to the unique vertex.
    std::vector<index_t> mesh_component_vertices(index_t unique_vertex,
                                                 const uuid& component) const;
    bool has_mesh_component_vertices(index_t unique_vertex, const ComponentType& type) const;
    bool has_mesh_component_vertices(index_t unique_vertex, const uuid& component) const;
    // Calls visit(vertex) for each vertex of one component's mesh bound to the unique vertex,
    // in list order. Allocates nothing, for callers that ask once per vertex edit.
    template <typename Visitor>
    void for_each_mesh_component_vertex(index_t unique_vertex, const uuid& component,
                                        Visitor&& visit) const {
        check_unique_vertex(unique_vertex, "VertexIdentifier::for_each_mesh_component_vertex");
        const auto found = component_indices_.find(component);
        if (found == component_indices_.end()) {
            return;
        }
        const index_t index = found->second;
        for_each_entry(unique_vertex, [index, &visit](const ListEntry& entry) {
            if (entry.component == index) {
                visit(entry.vertex);
            }
        });
    }

protected:
    VertexIdentifier();
    ~VertexIdentifier();
    VertexIdentifier(VertexIdentifier&& other) noexcept;
    VertexIdentifier& operator=(VertexIdentifier&& other) noexcept;
    VertexIdentifier(const VertexIdentifier&) = delete;
    VertexIdentifier& operator=(const VertexIdentifier&) = delete;

private:
    template <index_t dim>
    friend class detail::ModelBuilderBase;

    using LinkAttribute = VariableAttribute<index_t>;
    using SharedAttribute = VariableAttribute<bool>;

    struct ComponentLinks {
        ComponentDescriptor descriptor;
        // Shared with the mesh's vertex attribute manager.
        std::shared_ptr<LinkAttribute> links;
        // Shared with the mesh's vertex attribute manager as well.
        std::shared_ptr<SharedAttribute> shared;
        // The links as the reverse lists last saw them, in the numbering of the reverse lists.
        // Lets the lists be renumbered after a clean even for vertices that are gone.
        detail::LargeArray<index_t> bound;
    };

    // Links the component's mesh (through its vertex attribute manager). Existing link values
    // (a cloned mesh) are kept, shifted by offset; they must be matched by reverse lists that
    // the caller fills.
    void register_component(const ComponentDescriptor& component, AttributeManager& vertices,
                            index_t offset);
    bool has_component(const uuid& id) const { return component_indices_.contains(id); }

    index_t create_unique_vertices(index_t count);
    void set_unique_vertex(const MeshComponentVertex& vertex, index_t unique_vertex,
                           const char* where);
    void unset_unique_vertex(const MeshComponentVertex& vertex, const char* where);
    void merge_unique_vertices(index_t kept, index_t removed, const char* where);
    void update_after_clean(const uuid& component, absl::Span<const index_t> old_to_new,
                            const char* where);
    // False for a mapping that keeps every vertex the lists may hold where it is.
    static bool renumbers_bound_vertices(const ComponentLinks& component,
                                         absl::Span<const index_t> old_to_new);
    static void refresh_bound(ComponentLinks& component);
    // Appends the source's reverse lists, with components renamed through the mapping and unique
    // vertices shifted by offset.
    void copy_reverse_lists(const VertexIdentifier& source, const ModelCopyMapping& mapping,
                            index_t offset);

    index_t component_index(const uuid& component, const char* where) const;
    const ComponentLinks& links(const uuid& component, const char* where) const {
        return components_[component_index(component, where)];
    }
    ComponentLinks& links(const uuid& component, const char* where) {
        return components_[component_index(component, where)];
    }
    void check_vertex(const ComponentLinks& links, const MeshComponentVertex& vertex,
                      const char* where) const;
    void check_unique_vertex(index_t unique_vertex, const char* where) const;
    // One component vertex in a reverse list: the component as its index in components_.
    struct ListEntry {
        index_t component;
        index_t vertex;
        friend bool operator==(const ListEntry& a, const ListEntry& b) {
            return a.component == b.component && a.vertex == b.vertex;
        }
    };
    struct ListNode {
        ListEntry entry;
        index_t next;
    };

    MeshComponentVertex materialize(const ListEntry& entry) const {
        return {components_[entry.component].descriptor, entry.vertex};
    }
    template <typename Visitor>
    void for_each_entry(index_t unique_vertex, Visitor&& visit) const {
        for (index_t node = heads_[unique_vertex].first; node != NO_ID; node = nodes_[node].next) {
            visit(nodes_[node].entry);
        }
    }
    void append_to_list(index_t unique_vertex, const ListEntry& entry);
    void remove_from_list(index_t unique_vertex, const ListEntry& entry);
    void mark_shared(const ListEntry& entry, bool shared) {
        components_[entry.component].shared->store_value(entry.vertex, shared);
    }
    // Every entry of the list is marked as its count says.
    void mark_list_shared(index_t unique_vertex);
    void release_node(index_t node);

    absl::flat_hash_map<uuid, index_t> component_indices_;
    std::vector<ComponentLinks> components_;
    // The reverse lists, as singly linked lists of nodes in one pool (first node per unique
    // vertex, NO_ID for an empty list): creating, copying and freeing them is a few flat array
    // operations, whatever the number of unique vertices. Released nodes are chained from
    // free_nodes_ for reuse.
    // The first node of each list, and its length, which is what most edits ask first.
    struct ListHead {
        index_t first{NO_ID};
        index_t count{0};
    };
    detail::LargeArray<ListHead> heads_;
    detail::LargeArray<ListNode> nodes_;
    index_t free_nodes_{NO_ID};
};

}  // namespace zelvar
