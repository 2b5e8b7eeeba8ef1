// Creation of the server component (the reader of Inventor files is filled in by inventor/).
#include "inventor/ApprenticeServer.h"

#include "core/Error.h"

namespace vellum {

std::shared_ptr<ApprenticeServerComponent> CreateApprenticeServer() {
  throw Error(ErrorNumber::NoConnection, " The reader of Inventor files is not built yet.");
}

}  // namespace vellum
