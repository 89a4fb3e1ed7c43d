// The panel's creation through the host's panel service.
#pragma once

#include "host/services.h"

namespace tavro {

// Has the host's panel service build the tool's panel; its id, or null.
HostPanelId HOST_ABI openPanel(void* instance);

}  // namespace tavro
