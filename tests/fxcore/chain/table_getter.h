#pragma once
// A package getter for a test's table of records: its count and the table,
// nothing else.
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>
#include <iterator>

template <auto& Table>
void TableGetter(FxPackage* p)
{
    p->count = uint32_t(std::size(Table));
    p->table = Table;
}
