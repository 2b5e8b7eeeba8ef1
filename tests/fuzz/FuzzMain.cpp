// libFuzzer entry; VELLUM_FUZZ_ENTRY names the target this binary runs.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vellum::test::VELLUM_FUZZ_ENTRY(data, size);
}
