#pragma once

#include <zelvar/basic/uuid.h>

namespace zelvar {

// Anything of a model that is known by a uuid.
class Identifier {
public:
    const uuid& id() const { return id_; }

protected:
    explicit Identifier(const uuid& id) : id_(id) {}

private:
    uuid id_;
};

}  // namespace zelvar
