/*
 * Turns a BRep into one text string so that tests can compare two models by string equality. write
 * walks the corners, then the lines, then the surfaces, and writes for each its vertices with
 * their unique vertices, its elements, its attribute names and its four kinds of relations, then
 * the unique vertices with the component vertices mapped to each. Every double goes through bits,
 * so states match only when the bit patterns match.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <zelvar/basic/attribute_manager.h>
#include <zelvar/basic/mesh_element.h>
#include <zelvar/basic/read_only_attribute.h>
#include <zelvar/geometry/point.h>
#include <zelvar/model/brep.h>

namespace zelvar {
namespace test {

// Everything a model holds, written out so that two states compare equal only when every
// coordinate has the same bits, every index and relation is the same, every mesh carries the
// same attribute names, and the line meshes' "remeshed_line_attribute" lists the same points.
class ModelState {
public:
    // Each call starts from a new, empty stream, so nothing is carried over between models.
    static std::string of(const BRep& model) {
        ModelState state;
        state.write(model);
        return state.out_.str();
    }

private:
    using RemeshedEdgePoints = std::deque<std::pair<Point<3>, index_t>>;

    // memcpy copies the double's eight bytes into an integer, so 0.0 and -0.0, which compare equal
    // as doubles, write different words. The stream is switched back to decimal at once because
    // std::hex would otherwise stay set for the indices written after it.
    void bits(double value) {
        std::uint64_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        out_ << std::hex << word << std::dec << ' ';
    }

    // Only the first three coordinates are written, matching Point<3>.
    void point(const Point<3>& p) {
        for (index_t i = 0; i < 3; ++i) {
            bits(p.value(i));
        }
    }

    // The element count is written before the names, so two managers with the same names but
    // different sizes still differ.
    void names(const char* kind, const AttributeManager& manager) {
        out_ << kind << " attributes " << manager.nb_elements() << ':';
        for (const auto& name : manager.attribute_names()) {
            out_ << ' ' << name;
        }
        out_ << '\n';
    }

    // Each vertex is written on its own line: its coordinate bits followed by the unique vertex
    // the model maps it to.
    template <typename Mesh>
    void vertices(const BRep& model, const ComponentDescriptor& component, const Mesh& mesh) {
        out_ << component.type.get() << ' ' << component.id.string() << " vertices "
             << mesh.nb_vertices() << '\n';
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            point(mesh.point(v));
            out_ << model.unique_vertex(MeshComponentVertex{component, v}) << '\n';
        }
        names("vertex", mesh.vertex_attribute_manager());
    }

    // dynamic_pointer_cast gives null when the attribute is absent or holds another value type. In
    // that case no "listed on" lines are written for this mesh.
    void remeshed_points(const EdgedCurve<3>& mesh) {
        const auto attribute = std::dynamic_pointer_cast<ReadOnlyAttribute<RemeshedEdgePoints>>(
            mesh.edge_attribute_manager().find_attribute_base("remeshed_line_attribute"));
        if (!attribute) {
            return;
        }
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            out_ << "listed on " << e << ':';
            // Each listed entry is written as its point's bits, then its index, closed by ';'.
            for (const auto& [listed, index] : attribute->value_at(e)) {
                point(listed);
                out_ << index << ';';
            }
            out_ << '\n';
        }
    }

    // The four relation lists are always written in the same order, with a list header even when a
    // list is empty.
    void relations(const BRep& model, const ComponentDescriptor& component) {
        const auto list = [this](const char* kind, const Relationships::Descriptors& related) {
            out_ << kind << ':';
            for (const auto& other : related) {
                out_ << ' ' << other.type.get() << ' ' << other.id.string();
            }
            out_ << '\n';
        };
        list("boundaries", model.boundaries(component.id));
        list("incidences", model.incidences(component.id));
        list("internals", model.internals(component.id));
        list("embeddings", model.embeddings(component.id));
    }

    void write(const BRep& model) {
        for (const Corner<3>& corner : model.corners()) {
            vertices(model, corner.component_id(), corner.mesh());
            relations(model, corner.component_id());
        }
        for (const Line<3>& line : model.lines()) {
            const EdgedCurve<3>& mesh = line.mesh();
            vertices(model, line.component_id(), mesh);
            for (index_t e = 0; e < mesh.nb_edges(); ++e) {
                const auto& ends = mesh.edge_vertices(e);
                // Retired edges are still written, with their flag printed as 1 or 0, so a retired
                // edge left in the mesh differs from one that was removed.
                out_ << "edge " << ends[0] << ' ' << ends[1] << ' ' << mesh.is_edge_retired(e)
                     << '\n';
            }
            names("edge", mesh.edge_attribute_manager());
            remeshed_points(mesh);
            relations(model, line.component_id());
        }
        for (const Surface<3>& surface : model.surfaces()) {
            const SurfaceMesh<3>& mesh = surface.mesh();
            vertices(model, surface.component_id(), mesh);
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                out_ << "polygon " << mesh.is_polygon_retired(p) << ':';
                for (local_index_t k = 0; k < mesh.nb_polygon_vertices(p); ++k) {
                    // Each polygon vertex is paired with the polygon adjacent across edge k,
                    // written as vertex/adjacent.
                    out_ << ' ' << mesh.polygon_vertex(PolygonVertex{p, k}) << '/'
                         << mesh.polygon_adjacent(PolygonEdge{p, k});
                }
                out_ << '\n';
            }
            names("polygon", mesh.polygon_attribute_manager());
            relations(model, surface.component_id());
        }
        // The count comes first, then one line per unique vertex listing its component id and
        // vertex index pairs.
        out_ << "unique vertices " << model.nb_unique_vertices() << '\n';
        for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
            for (const auto& vertex : model.mesh_component_vertices(u)) {
                out_ << vertex.component.id.string() << '/' << vertex.vertex << ' ';
            }
            out_ << '\n';
        }
    }

    // Holds the text built by write; of returns its contents.
    std::ostringstream out_;
};

}  // namespace test
}  // namespace zelvar
