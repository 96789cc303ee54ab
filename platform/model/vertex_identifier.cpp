/*
 * Maps each vertex of a registered mesh component to a unique vertex, and each unique vertex back
 * to its component vertices. The forward link lives in the component mesh's own vertex attributes
 * (a unique vertex index and a shared flag), and `bound` keeps this class's record of those links,
 * which tells which reverse list to edit once the attribute has changed under it. The reverse
 * direction is one singly linked list per unique vertex: heads_ holds each list's first node and
 * count, and nodes_ is a node pool whose freed slots are chained from free_nodes_ for reuse.
 * Components must be registered before their vertices are bound; set, unset, merge and clean
 * updates keep the attribute, `bound` and the lists in step, and keep the shared flags in line
 * with whether a list holds more than one entry.
 */
#include <zelvar/model/vertex_identifier.h>

#include <stdexcept>
#include <string>
#include <utility>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/model/model_copy_mapping.h>

namespace zelvar {
namespace {

// Links are working data of the model: never interpolated or copied between vertices by a mesh.
constexpr AttributeProperties LINK_PROPERTIES{false, false};

}  // namespace

VertexIdentifier::VertexIdentifier() = default;
VertexIdentifier::~VertexIdentifier() = default;
// The free chain indexes the moved pool: the source must not keep it.
VertexIdentifier::VertexIdentifier(VertexIdentifier&& other) noexcept
    : component_indices_(std::move(other.component_indices_)),
      components_(std::move(other.components_)),
      heads_(std::move(other.heads_)),
      nodes_(std::move(other.nodes_)),
      free_nodes_(std::exchange(other.free_nodes_, NO_ID)) {
    // Clearing every container and resetting free_nodes_ leaves the source as an empty identifier
    // rather than in a valid but unspecified state.
    other.component_indices_.clear();
    other.components_.clear();
    other.heads_.clear();
    other.nodes_.clear();
}

// The self-move guard matters: without it the clear() calls below would empty this object after
// moving it onto itself.
VertexIdentifier& VertexIdentifier::operator=(VertexIdentifier&& other) noexcept {
    if (this != &other) {
        component_indices_ = std::move(other.component_indices_);
        components_ = std::move(other.components_);
        heads_ = std::move(other.heads_);
        nodes_ = std::move(other.nodes_);
        free_nodes_ = std::exchange(other.free_nodes_, NO_ID);
        other.component_indices_.clear();
        other.components_.clear();
        other.heads_.clear();
        other.nodes_.clear();
    }
    return *this;
}

// Unlike the queries that return empty for an unknown id, this lookup throws, with `where` in
// brackets as the message prefix.
index_t VertexIdentifier::component_index(const uuid& component, const char* where) const {
    const auto found = component_indices_.find(component);
    if (found == component_indices_.end()) {
        throw CorvaneException{absl::StrCat("[", where, "] No component with id ",
                                            component.string(), " in the model")};
    }
    return found->second;
}

// Checks the declared type first, then the index against the link attribute's size: in a component
// with 10 vertex values, vertex 9 passes and vertex 10 throws.
void VertexIdentifier::check_vertex(const ComponentLinks& links, const MeshComponentVertex& vertex,
                                    const char* where) const {
    const ComponentType& type = links.descriptor.type;
    if (vertex.component.type != type) {
        throw CorvaneException{absl::StrCat("[", where, "] Component ",
                                            vertex.component.id.string(), " is a ", type.get(),
                                            ", not a ", vertex.component.type.get())};
    }
    if (vertex.vertex >= links.links->nb_values()) {
        throw CorvaneException{absl::StrCat(
            "[", where, "] Vertex ", vertex.vertex, " is out of range for ", type.get(), " ",
            vertex.component.id.string(), " (", links.links->nb_values(), " vertices)")};
    }
}

// A NO_ID argument is printed by name rather than as its numeric value.
void VertexIdentifier::check_unique_vertex(index_t unique_vertex, const char* where) const {
    if (unique_vertex >= heads_.size()) {
        throw CorvaneException{absl::StrCat(
            "[", where, "] Unique vertex ",
            unique_vertex == NO_ID ? std::string{"NO_ID"} : std::to_string(unique_vertex),
            " does not exist (", heads_.size(), " unique vertices)")};
    }
}

// Reads the attribute, not `bound`, so it reports the link as the mesh now holds it, NO_ID for an
// unbound vertex.
index_t VertexIdentifier::unique_vertex(const MeshComponentVertex& vertex) const {
    constexpr const char* where = "VertexIdentifier::unique_vertex";
    const auto& component = links(vertex.component.id, where);
    check_vertex(component, vertex, where);
    return component.links->value_at(vertex.vertex);
}

index_t VertexIdentifier::nb_mesh_component_vertices(index_t unique_vertex) const {
    check_unique_vertex(unique_vertex, "VertexIdentifier::nb_mesh_component_vertices");
    return heads_[unique_vertex].count;
}

// Entries come in list order, which is the order they were appended; a merge puts the removed
// unique vertex's entries after the kept one's.
std::vector<MeshComponentVertex> VertexIdentifier::mesh_component_vertices(
    index_t unique_vertex) const {
    check_unique_vertex(unique_vertex, "VertexIdentifier::mesh_component_vertices");
    std::vector<MeshComponentVertex> result;
    for_each_entry(unique_vertex, [this, &result](const ListEntry& entry) {
        result.push_back(materialize(entry));
    });
    return result;
}

std::vector<MeshComponentVertex> VertexIdentifier::mesh_component_vertices(
    index_t unique_vertex, const ComponentType& type) const {
    check_unique_vertex(unique_vertex, "VertexIdentifier::mesh_component_vertices");
    std::vector<MeshComponentVertex> result;
    for_each_entry(unique_vertex, [this, &type, &result](const ListEntry& entry) {
        if (components_[entry.component].descriptor.type == type) {
            result.push_back(materialize(entry));
        }
    });
    return result;
}

// An unregistered component yields an empty result rather than an error, as does a component with
// no vertex in the list; the unique vertex itself is still range-checked.
std::vector<index_t> VertexIdentifier::mesh_component_vertices(index_t unique_vertex,
                                                               const uuid& component) const {
    check_unique_vertex(unique_vertex, "VertexIdentifier::mesh_component_vertices");
    std::vector<index_t> result;
    const auto found = component_indices_.find(component);
    if (found == component_indices_.end()) {
        return result;
    }
    for_each_entry(unique_vertex, [&found, &result](const ListEntry& entry) {
        if (entry.component == found->second) {
            result.push_back(entry.vertex);
        }
    });
    return result;
}

bool VertexIdentifier::has_mesh_component_vertices(index_t unique_vertex,
                                                   const ComponentType& type) const {
    check_unique_vertex(unique_vertex, "VertexIdentifier::has_mesh_component_vertices");
    bool found = false;
    for_each_entry(unique_vertex, [this, &type, &found](const ListEntry& entry) {
        found = found || components_[entry.component].descriptor.type == type;
    });
    return found;
}

bool VertexIdentifier::has_mesh_component_vertices(index_t unique_vertex,
                                                   const uuid& component) const {
    check_unique_vertex(unique_vertex, "VertexIdentifier::has_mesh_component_vertices");
    const auto index = component_indices_.find(component);
    if (index == component_indices_.end()) {
        return false;
    }
    bool found = false;
    for_each_entry(unique_vertex, [&index, &found](const ListEntry& entry) {
        found = found || entry.component == index->second;
    });
    return found;
}

// Finds or creates the two link attributes on the component's vertices. Links already stored are
// shifted by `offset` so they point past the unique vertices already here: with offset 10 a stored
// 3 becomes 13, while NO_ID stays NO_ID. `bound` is taken after the shift. Registering an id again
// replaces its entry in place, so list entries that refer to it by index stay valid.
void VertexIdentifier::register_component(const ComponentDescriptor& component,
                                          AttributeManager& vertices, index_t offset) {
    ComponentLinks entry;
    entry.descriptor = component;
    entry.links = vertices.find_or_create_attribute<VariableAttribute, index_t>(
        UNIQUE_VERTEX_ATTRIBUTE, NO_ID, LINK_PROPERTIES);
    entry.shared = vertices.find_or_create_attribute<VariableAttribute, bool>(
        SHARED_VERTEX_ATTRIBUTE, false, LINK_PROPERTIES);
    const index_t nb_vertices = entry.links->nb_values();
    entry.bound.resize(nb_vertices, NO_ID);
    for (index_t v = 0; v < nb_vertices; ++v) {
        const index_t value = entry.links->value_at(v);
        if (value != NO_ID && offset != 0) {
            entry.links->store_value(v, value + offset);
        }
        entry.bound[v] = entry.links->value_at(v);
    }
    const auto inserted =
        component_indices_.try_emplace(component.id, static_cast<index_t>(components_.size()));
    if (inserted.second) {
        components_.push_back(std::move(entry));
    } else {
        components_[inserted.first->second] = std::move(entry);
    }
}

// Appends `count` empty lists and returns the index of the first: with 5 unique vertices,
// create_unique_vertices(3) returns 5 and adds 5, 6 and 7.
index_t VertexIdentifier::create_unique_vertices(index_t count) {
    const auto first = static_cast<index_t>(heads_.size());
    heads_.resize(heads_.size() + count, ListHead{});
    return first;
}

// Takes a node from the free chain when there is one, else grows the pool, then walks to the tail
// so the list keeps insertion order. When the count reaches two, the entry already there must turn
// shared as well, so the whole list is marked; otherwise only the new entry is marked, unshared
// when alone and shared when third or later.
void VertexIdentifier::append_to_list(index_t unique_vertex, const ListEntry& entry) {
    index_t node = free_nodes_;
    if (node != NO_ID) {
        free_nodes_ = nodes_[node].next;
        nodes_[node] = ListNode{entry, NO_ID};
    } else {
        node = static_cast<index_t>(nodes_.size());
        nodes_.push_back(ListNode{entry, NO_ID});
    }
    ListHead& head = heads_[unique_vertex];
    ++head.count;
    index_t* link = &head.first;
    while (*link != NO_ID) {
        link = &nodes_[*link].next;
    }
    *link = node;
    if (head.count == 2) {
        mark_list_shared(unique_vertex);
    } else {
        mark_shared(entry, head.count > 1);
    }
}

void VertexIdentifier::mark_list_shared(index_t unique_vertex) {
    const bool shared = heads_[unique_vertex].count > 1;
    for_each_entry(unique_vertex,
                   [this, shared](const ListEntry& entry) { mark_shared(entry, shared); });
}

// Pushes the node onto the free chain; its entry stays as it is until append_to_list reuses the
// node and overwrites it.
void VertexIdentifier::release_node(index_t node) {
    nodes_[node].next = free_nodes_;
    free_nodes_ = node;
}

// Walking through the link that points at each node lets the same code unlink the first node or a
// later one. Only the first matching entry is removed; an absent entry changes nothing. The
// removed entry is marked unshared, and if one entry remains it is marked as alone too.
void VertexIdentifier::remove_from_list(index_t unique_vertex, const ListEntry& entry) {
    ListHead& head = heads_[unique_vertex];
    for (index_t* link = &head.first; *link != NO_ID; link = &nodes_[*link].next) {
        const index_t node = *link;
        if (nodes_[node].entry == entry) {
            *link = nodes_[node].next;
            release_node(node);
            --head.count;
            mark_shared(entry, false);
            if (head.count == 1) {
                mark_list_shared(unique_vertex);
            }
            return;
        }
    }
}

// Everything is validated before any change. `bound` grows when the attribute holds more vertices
// than it did at registration.
void VertexIdentifier::set_unique_vertex(const MeshComponentVertex& vertex, index_t unique_vertex,
                                         const char* where) {
    const index_t index = component_index(vertex.component.id, where);
    auto& component = components_[index];
    check_vertex(component, vertex, where);
    check_unique_vertex(unique_vertex, where);
    if (component.bound.size() <= vertex.vertex) {
        component.bound.resize(vertex.vertex + 1, NO_ID);
    }
    const index_t previous = component.bound[vertex.vertex];
    // Binding to the same unique vertex again only rewrites the attribute, so the list gets no
    // second entry for the vertex.
    if (previous == unique_vertex) {
        component.links->store_value(vertex.vertex, unique_vertex);
        return;
    }
    // The vertex leaves its previous list before joining the new one, so it is not left listed
    // under both.
    if (previous != NO_ID) {
        remove_from_list(previous, ListEntry{index, vertex.vertex});
    }
    component.links->store_value(vertex.vertex, unique_vertex);
    component.bound[vertex.vertex] = unique_vertex;
    append_to_list(unique_vertex, ListEntry{index, vertex.vertex});
}

// The attribute is cleared even when `bound` has no record of the vertex; a list is edited only
// when `bound` names one.
void VertexIdentifier::unset_unique_vertex(const MeshComponentVertex& vertex, const char* where) {
    const index_t index = component_index(vertex.component.id, where);
    auto& component = components_[index];
    check_vertex(component, vertex, where);
    component.links->store_value(vertex.vertex, NO_ID);
    if (vertex.vertex < component.bound.size()) {
        const index_t previous = component.bound[vertex.vertex];
        if (previous != NO_ID) {
            remove_from_list(previous, ListEntry{index, vertex.vertex});
            component.bound[vertex.vertex] = NO_ID;
        }
    }
}

// Every node of the removed list is relinked to `kept` in the attribute and in `bound`, then the
// whole chain is spliced onto the tail of kept's list, with no node moved or allocated. The
// removed unique vertex keeps its index with an empty list. All kept entries are then marked from
// the summed count: lists of 1 and 2 entries give 3, all shared.
void VertexIdentifier::merge_unique_vertices(index_t kept, index_t removed, const char* where) {
    check_unique_vertex(kept, where);
    check_unique_vertex(removed, where);
    if (kept == removed) {
        return;
    }
    // An empty removed list leaves both unique vertices as they were.
    const index_t moved = heads_[removed].first;
    if (moved == NO_ID) {
        return;
    }
    for (index_t node = moved; node != NO_ID; node = nodes_[node].next) {
        const ListEntry& entry = nodes_[node].entry;
        auto& component = components_[entry.component];
        component.links->store_value(entry.vertex, kept);
        component.bound[entry.vertex] = kept;
    }
    heads_[kept].count += heads_[removed].count;
    heads_[removed] = ListHead{};
    index_t* link = &heads_[kept].first;
    while (*link != NO_ID) {
        link = &nodes_[*link].next;
    }
    *link = moved;
    mark_list_shared(kept);
}

// `old_to_new` maps each old vertex index to its new one, NO_ID for a deleted vertex. When it
// renumbers no bound vertex, only `bound` is retaken from the attribute. Otherwise each unique
// vertex named in `bound` has its entries for this component renumbered or dropped, and `bound` is
// retaken afterwards.
void VertexIdentifier::update_after_clean(const uuid& component_id,
                                          absl::Span<const index_t> old_to_new, const char* where) {
    const index_t index = component_index(component_id, where);
    auto& component = components_[index];
    if (!renumbers_bound_vertices(component, old_to_new)) {
        refresh_bound(component);
        return;
    }
    // Every unique vertex that listed a vertex of this component before the clean, once each.
    // A flag per unique vertex is cheaper than a hash set: a surface binds most of them.
    std::vector<bool> seen(heads_.size(), false);
    for (const index_t unique_vertex : component.bound) {
        // Links outside the range of unique vertices, NO_ID among them, are skipped, as are unique
        // vertices already visited.
        if (unique_vertex >= seen.size() || seen[unique_vertex]) {
            continue;
        }
        seen[unique_vertex] = true;
        ListHead& head = heads_[unique_vertex];
        index_t* link = &head.first;
        while (*link != NO_ID) {
            const index_t node = *link;
            ListEntry& entry = nodes_[node].entry;
            if (entry.component == index) {
                const index_t renumbered =
                    entry.vertex < old_to_new.size() ? old_to_new[entry.vertex] : NO_ID;
                if (renumbered == NO_ID) {
                    *link = nodes_[node].next;
                    release_node(node);
                    --head.count;
                    // The link now holds the next node, so the loop goes on without advancing.
                    continue;
                }
                entry.vertex = renumbered;
            }
            link = &nodes_[node].next;
        }
        // The component's own flags moved with its mesh; entries of others may have lost their
        // last partner.
        if (head.count == 1) {
            mark_list_shared(unique_vertex);
        }
    }
    refresh_bound(component);
}

// True when some bound vertex would get a new index or be dropped: for three bound vertices, {0,
// 1, 2} changes nothing, {0, NO_ID, 1} does, and so does any map shorter than `bound`.
bool VertexIdentifier::renumbers_bound_vertices(const ComponentLinks& component,
                                                absl::Span<const index_t> old_to_new) {
    if (component.bound.size() > old_to_new.size()) {
        return true;
    }
    for (index_t v = 0; v < old_to_new.size(); ++v) {
        if (old_to_new[v] != v) {
            return true;
        }
    }
    return false;
}

void VertexIdentifier::refresh_bound(ComponentLinks& component) {
    // The links moved with the mesh: take them as the new reference.
    const index_t nb_vertices = component.links->nb_values();
    component.bound.assign(nb_vertices, NO_ID);
    for (index_t v = 0; v < nb_vertices; ++v) {
        component.bound[v] = component.links->value_at(v);
    }
}

// Appends the source's reverse lists here, source unique vertex u becoming offset + u, the same
// offset register_component adds to copied links. The mapping's per-type tables are flattened into
// one id map, then each source component index is translated to the index of its copy, which must
// already be registered. A source component with no copy throws only when one of its vertices sits
// in a list. Appending through append_to_list recomputes the shared flags.
void VertexIdentifier::copy_reverse_lists(const VertexIdentifier& source,
                                          const ModelCopyMapping& mapping, index_t offset) {
    // Source component index -> index of its copy here. Identifiers are unique across types.
    absl::flat_hash_map<uuid, uuid> renamed;
    for (const auto& type_mapping : mapping) {
        for (const auto& pair : type_mapping.second.source_to_copy) {
            renamed.emplace(pair.first, pair.second);
        }
    }
    std::vector<index_t> copy_index(source.components_.size(), NO_ID);
    for (index_t c = 0; c < copy_index.size(); ++c) {
        const auto found = renamed.find(source.components_[c].descriptor.id);
        if (found != renamed.end()) {
            copy_index[c] = component_index(found->second, "VertexIdentifier::copy_reverse_lists");
        }
    }
    const auto nb_source = static_cast<index_t>(source.heads_.size());
    // Heads that already reach past offset + nb_source are left as they are.
    if (heads_.size() < offset + nb_source) {
        heads_.resize(offset + nb_source, ListHead{});
    }
    nodes_.reserve(nodes_.size() + source.nodes_.size());
    for (index_t u = 0; u < nb_source; ++u) {
        for (index_t node = source.heads_[u].first; node != NO_ID;
             node = source.nodes_[node].next) {
            ListEntry entry = source.nodes_[node].entry;
            entry.component = copy_index[entry.component];
            if (entry.component == NO_ID) {
                throw std::out_of_range{"VertexIdentifier::copy_reverse_lists: unmapped component"};
            }
            append_to_list(offset + u, entry);
        }
    }
}

}  // namespace zelvar
