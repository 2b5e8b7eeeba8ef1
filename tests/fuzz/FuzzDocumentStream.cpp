// Fuzz target: a UFRxDoc stream, read by the tuned scan and by the plain reading, which must agree.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzTargets.h"
#include "PlainDocumentStream.h"
#include "inventor/DocumentStream.h"

namespace vellum::test {

int FuzzDocumentStream(const std::uint8_t* data, std::size_t size) {
  // Hostile tables end in the same clear error in both.
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const std::string tuned = test::plain::Outcome(ParseDocumentStream, stream);
  const std::string plain = test::plain::Outcome(test::plain::ParseDocumentStream, stream);
  if (tuned != plain) {
    std::fprintf(stderr, "tuned:\n%s\nplain:\n%s\n", tuned.c_str(), plain.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace vellum::test
