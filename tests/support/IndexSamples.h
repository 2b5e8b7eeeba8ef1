// Documents of the index as the stores' tests keep them.
#pragma once

#include "index/IndexStore.h"

namespace vellum::test {

// An assembly with every kind of fact: a path that is no UTF-8, two references (one resolved to a
// file, one missing), predefined and custom properties of each type, a damaged stream.
IndexedDocument Assembly();

}  // namespace vellum::test
