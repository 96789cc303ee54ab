#include "vtk_writer.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zelvar {
namespace example {
namespace {

template <typename Model, index_t dim>
void write(const Model& model, const std::string& path) {
    std::vector<std::array<double, 3>> points;
    std::vector<std::vector<index_t>> cells;
    std::vector<int> cell_types;
    const auto add_point = [&points](const Point<dim>& point) {
        std::array<double, 3> xyz{0.0, 0.0, 0.0};
        for (index_t i = 0; i < dim; ++i) {
            xyz[i] = point.value(i);
        }
        points.push_back(xyz);
        return static_cast<index_t>(points.size() - 1);
    };
    constexpr int vertex_cell = 1, line_cell = 3, triangle_cell = 5, polygon_cell = 7;
    for (const auto& corner : model.corners()) {
        const auto& mesh = corner.mesh();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            cells.push_back({add_point(mesh.point(v))});
            cell_types.push_back(vertex_cell);
        }
    }
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        const index_t offset = static_cast<index_t>(points.size());
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            add_point(mesh.point(v));
        }
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            if (mesh.is_edge_retired(e)) {
                continue;
            }
            cells.push_back({offset + mesh.edge_vertex({e, 0}), offset + mesh.edge_vertex({e, 1})});
            cell_types.push_back(line_cell);
        }
    }
    for (const auto& surface : model.surfaces()) {
        const auto& mesh = surface.mesh();
        const index_t offset = static_cast<index_t>(points.size());
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            add_point(mesh.point(v));
        }
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            if (mesh.is_polygon_retired(p)) {
                continue;
            }
            std::vector<index_t> cell;
            for (local_index_t k = 0; k < mesh.nb_polygon_vertices(p); ++k) {
                cell.push_back(offset + mesh.polygon_vertex({p, k}));
            }
            cell_types.push_back(cell.size() == 3 ? triangle_cell : polygon_cell);
            cells.push_back(std::move(cell));
        }
    }

    std::ofstream out{path};
    if (!out) {
        throw std::runtime_error{"cannot write " + path};
    }
    out << "# vtk DataFile Version 3.0\nzelvar model\nASCII\nDATASET UNSTRUCTURED_GRID\n";
    out << "POINTS " << points.size() << " double\n";
    for (const auto& p : points) {
        out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    }
    std::size_t size = 0;
    for (const auto& cell : cells) {
        size += cell.size() + 1;
    }
    out << "CELLS " << cells.size() << ' ' << size << '\n';
    for (const auto& cell : cells) {
        out << cell.size();
        for (const index_t v : cell) {
            out << ' ' << v;
        }
        out << '\n';
    }
    out << "CELL_TYPES " << cell_types.size() << '\n';
    for (const int type : cell_types) {
        out << type << '\n';
    }
    if (!out) {
        throw std::runtime_error{"cannot write " + path};
    }
}

}  // namespace

void write_vtk(const BRep& model, const std::string& path) {
    write<BRep, 3>(model, path);
}
void write_vtk(const Section& model, const std::string& path) {
    write<Section, 2>(model, path);
}

}  // namespace example
}  // namespace zelvar
