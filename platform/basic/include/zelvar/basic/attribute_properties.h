#pragma once

namespace zelvar {

// Flags given to an attribute at creation and kept unchanged for its lifetime.
struct AttributeProperties {
    bool assignable{true};
    bool interpolable{false};
};

}  // namespace zelvar
