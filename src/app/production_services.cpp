#include "app/production_services.h"

namespace orv::app {

UpdateWindowServices ProductionServices() {
  UpdateWindowServices services;
  return services;
}

}  // namespace orv::app
