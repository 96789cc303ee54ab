#pragma once

#include <string>

#include <zelvar/basic/common.h>

namespace zelvar {

// The shortest text that reads back as the same double ("-0.2", "-1", "1e-300", "inf", "nan"):
// every number in the system's messages is written this way.
ZELVAR_BASIC_API std::string round_trip_string(double value);

}  // namespace zelvar
