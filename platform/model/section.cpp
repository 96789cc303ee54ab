/*
 * Out-of-line defaulted constructor, destructor and move operations of Section.
 */
#include <zelvar/model/section.h>

namespace zelvar {

Section::Section() = default;
Section::~Section() = default;
Section::Section(Section&& other) noexcept = default;
Section& Section::operator=(Section&& other) noexcept = default;

}  // namespace zelvar
