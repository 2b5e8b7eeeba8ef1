// Creation of the server component: our own reader of Inventor files.
#include "inventor/ApprenticeServer.h"

#include "inventor/InventorServer.h"

namespace vellum {

std::shared_ptr<ApprenticeServerComponent> CreateApprenticeServer() {
  return std::make_shared<InventorServer>();
}

}  // namespace vellum
