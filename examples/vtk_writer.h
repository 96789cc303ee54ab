#pragma once

#include <string>

#include <zelvar/model/brep.h>
#include <zelvar/model/section.h>

namespace zelvar {
namespace example {

// Writes the model's live triangles, line edges and corner vertices as one legacy VTK
// unstructured grid (ASCII), so that it can be looked at in any VTK viewer; coordinates are
// written in the shortest form that reads back to the same double. Throws std::runtime_error
// naming the file and the reason when it cannot be opened or a write, the last flush or the
// close fails.
void write_vtk(const BRep& model, const std::string& path);
void write_vtk(const Section& model, const std::string& path);

}  // namespace example
}  // namespace zelvar
