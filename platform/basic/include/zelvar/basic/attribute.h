#pragma once

// Attributes: one value per element of a mesh, reached by a manager through AttributeBase.
#include <zelvar/basic/attribute_base.h>
#include <zelvar/basic/attribute_properties.h>
#include <zelvar/basic/read_only_attribute.h>
#include <zelvar/basic/variable_attribute.h>
