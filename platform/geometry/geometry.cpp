#include <zelvar/geometry/distance.h>

namespace zelvar {

// The module is header templates; these instantiations give the library its symbols and check
// that both dimensions compile.
template class Point<2>;
template class Point<3>;
template class Segment<2>;
template class Segment<3>;
template class Sphere<2>;
template class Sphere<3>;

}  // namespace zelvar
