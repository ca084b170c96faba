#pragma once
// Sample types of the block ports as the adapters see them.
#include <cstdint>

// A boolean port sample is one byte holding 0 or 1 (never a C++ bool, so that any byte
// the host stores is a defined value).
using boolean_t = std::uint8_t;
