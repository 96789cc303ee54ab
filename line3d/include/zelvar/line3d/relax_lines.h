#pragma once

#include <zelvar/line3d/line3d_export.h>
#include <zelvar/metric.h>
#include <zelvar/model/brep.h>

namespace zelvar {

// Smooths the mesh of every line of the model in place: each free line vertex moves half way
// towards the point that balances its distances to its two neighbours. Vertices on corners and
// line ends stay, and so do the vertices of a closed line (a loop, or ends on one unique vertex
// or at one point) of three edges. Runs on the caller's thread; reports progress as
// "Relaxing Lines".
ZELVAR_LINE3D_API void relax_lines(BRep& model);

// The same, and line edges shorter than 0.4 times the wanted length are collapsed, except where
// a closed line would be left with fewer than three edges.
ZELVAR_LINE3D_API void relax_lines(BRep& model, const Metric<3>& metric);

}  // namespace zelvar
