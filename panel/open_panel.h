// The panel's creation through the host's panel service.
#pragma once

#include "host/services.h"

namespace tavro {

// Found at activation under "LWXPanel"; activation fails without it.
extern const HostPanelService* panelService;
// The panel last created, null until the first openPanel or when the host made none.
extern HostPanelId panelId;

// Has the host's panel service build the tool's panel; its id, or null.
HostPanelId HOST_ABI openPanel(void* instance);

}  // namespace tavro
