#pragma once

#include <zelvar/line3d/line3d_export.h>
#include <zelvar/model/brep.h>
#include <zelvar/remeshing_data.h>

namespace zelvar {

// Rebuilds the mesh of every output line from its background copy, with vertices spaced by the
// size field, and gives the new line vertices their unique vertices in the output model. Every
// output line mesh must be empty: otherwise a CorvaneException naming the line leaves before
// anything is written. A line whose size field asks for more points than the memory budget
// (the large-block budget, shared by every line of the call) can hold fails with a
// CorvaneException naming it. The per-line work runs on the default thread pool; the first
// failure in line order is rethrown here once every line has ended.
ZELVAR_LINE3D_API void remesh_lines(RemeshingData<BRep, 3>& data);

}  // namespace zelvar
