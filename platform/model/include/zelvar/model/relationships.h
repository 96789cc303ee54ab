#pragma once

#include <vector>

#include <absl/container/flat_hash_map.h>

#include <zelvar/basic/common.h>
#include <zelvar/basic/component_type.h>
#include <zelvar/basic/uuid.h>
#include <zelvar/model/model_export.h>

namespace zelvar {

class ModelCopyMapping;
namespace detail {
template <index_t dim>
class ModelBuilderBase;
}  // namespace detail

// Relations between the components of a model, each kept from both sides:
// - boundary / incidence: a corner bounds a line, a line bounds a surface;
// - internal / embedding: a line or a corner lies inside a surface.
// Lists keep the order in which relations were added; a relation is held once.
class ZELVAR_MODEL_API Relationships {
public:
    using Descriptors = std::vector<ComponentDescriptor>;

    // Each query throws a CorvaneException when the component is not in the model.
    index_t nb_boundaries(const uuid& id) const;
    const Descriptors& boundaries(const uuid& id) const;
    index_t nb_incidences(const uuid& id) const;
    const Descriptors& incidences(const uuid& id) const;
    index_t nb_internals(const uuid& id) const;
    const Descriptors& internals(const uuid& id) const;
    index_t nb_embeddings(const uuid& id) const;
    const Descriptors& embeddings(const uuid& id) const;

    bool is_boundary(const uuid& boundary, const uuid& incidence) const;
    bool is_internal(const uuid& internal, const uuid& embedding) const;

    index_t nb_relation_components() const { return static_cast<index_t>(relations_.size()); }

protected:
    Relationships();
    ~Relationships();
    Relationships(Relationships&& other) noexcept;
    Relationships& operator=(Relationships&& other) noexcept;
    Relationships(const Relationships&) = delete;
    Relationships& operator=(const Relationships&) = delete;

private:
    template <index_t dim>
    friend class detail::ModelBuilderBase;

    struct ComponentRelations {
        ComponentDescriptor component;
        Descriptors boundaries;
        Descriptors incidences;
        Descriptors internals;
        Descriptors embeddings;
    };

    void register_component(const ComponentDescriptor& component);
    bool has_component(const uuid& id) const { return index_.contains(id); }
    void add_boundary_relation(const uuid& boundary, const uuid& incidence, const char* where);
    void add_internal_relation(const uuid& internal, const uuid& embedding, const char* where);
    // Adds the source's relations between copied components, through the mapping.
    void copy_relations(const Relationships& source, const ModelCopyMapping& mapping,
                        const char* where);

    const ComponentRelations& relations(const uuid& id, const char* where) const;
    ComponentRelations& relations(const uuid& id, const char* where);

    // In the order the components were registered.
    std::vector<ComponentRelations> relations_;
    absl::flat_hash_map<uuid, index_t> index_;
};

}  // namespace zelvar
