#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <zelvar/basic/common.h>
#include <zelvar/basic/component_type.h>
#include <zelvar/basic/mesh_component_vertex.h>
#include <zelvar/basic/variable_attribute.h>
#include <zelvar/model/vertex_identifier.h>

// The components a modifier edits, each with a builder of its mesh and the mesh's links to the
// unique vertices, kept for the modifier's lifetime so that an edit costs no builder allocation
// and no more than one lookup per component.
namespace zelvar {
namespace detail {

// One of the vertex attributes that the model keeps in a mesh, read straight from the mesh;
// `absent` for a vertex out of its range or a mesh without it.
template <typename T>
class ModelVertexValues {
public:
    ModelVertexValues() = default;
    ModelVertexValues(const AttributeManager& vertices, absl::string_view name, T absent)
        : attribute_(
              std::dynamic_pointer_cast<VariableAttribute<T>>(vertices.find_attribute_base(name))),
          absent_(absent) {}

    T operator()(index_t vertex) const {
        if (!attribute_ || vertex >= attribute_->nb_values()) {
            return absent_;
        }
        return attribute_->value_at(vertex);
    }

private:
    std::shared_ptr<VariableAttribute<T>> attribute_;
    T absent_{};
};

template <typename Component, typename Mesh, typename MeshBuilder>
struct EditedComponent {
    const Component* component{nullptr};
    const Mesh* mesh{nullptr};
    std::unique_ptr<MeshBuilder> builder;
    ComponentDescriptor descriptor;
    // Component vertex -> unique vertex; NO_ID for an unbound vertex.
    ModelVertexValues<index_t> links;
    // Whether the vertex's unique vertex also lists other component vertices: one byte per
    // vertex, where the reverse lists would cost two cache misses per question.
    ModelVertexValues<bool> shared;
    // Retired elements or isolated vertices wait for a clean.
    bool needs_clean{false};

    // The component vertex v, valid until the next call: copying the descriptor (a type name and
    // a uuid) for every edit would cost more than the edit's own bookkeeping.
    const MeshComponentVertex& vertex(index_t v) {
        if (!(component_vertex_.component.id == descriptor.id)) {
            component_vertex_.component = descriptor;
        }
        component_vertex_.vertex = v;
        return component_vertex_;
    }

private:
    MeshComponentVertex component_vertex_;
};

// The kind of a component vertex, from its type name.
enum class ComponentKind { corner, line, surface, other };

// The three names differ in length, so one comparison of sizes mostly decides.
inline ComponentKind component_kind(const ComponentType& type) {
    const std::string& name = type.get();
    switch (name.size()) {
        case 7:
            return name == "Surface" ? ComponentKind::surface : ComponentKind::other;
        case 4:
            return name == "Line" ? ComponentKind::line : ComponentKind::other;
        case 6:
            return name == "Corner" ? ComponentKind::corner : ComponentKind::other;
        default:
            return ComponentKind::other;
    }
}

// Components by uuid, made on first use. Entries never move (they are held by pointer), so a
// pointer taken from the cache stays valid while other components are added to it. They are
// visited in the order they were made, which follows the edits, not the identifiers (new in every
// copy of a model), so that a clean goes through the meshes in the same order on every copy.
template <typename Entry>
class ComponentCache {
public:
    template <typename Make>
    Entry* find_or_make(const uuid& id, Make&& make) {
        const auto found = index_.find(id);
        if (found != index_.end()) {
            return found->second;
        }
        std::unique_ptr<Entry> entry = make();
        if (!entry) {
            return nullptr;
        }
        Entry* result = entry.get();
        entries_.emplace_back(id, std::move(entry));
        try {
            index_.emplace(id, result);
        } catch (...) {
            entries_.pop_back();
            throw;
        }
        return result;
    }

    template <typename Action>
    void for_each(Action&& action) {
        for (auto& item : entries_) {
            action(item.first, *item.second);
        }
    }

private:
    std::vector<std::pair<uuid, std::unique_ptr<Entry>>> entries_;
    absl::flat_hash_map<uuid, Entry*> index_;
};

}  // namespace detail
}  // namespace zelvar
