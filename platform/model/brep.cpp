/*
 * BRep's defaulted special members, defined out of line as the header declares them.
 */
#include <zelvar/model/brep.h>

namespace zelvar {

BRep::BRep() = default;
BRep::~BRep() = default;
BRep::BRep(BRep&& other) noexcept = default;
BRep& BRep::operator=(BRep&& other) noexcept = default;

}  // namespace zelvar
