// The tool's overlay: what it draws over the host's viewports.
#pragma once

#include "host/wire_draw.h"

namespace tavro {

// Draws the picks, and in moving mode the extended line, over the viewports.
void HOST_ABI drawOverlay(void* instance, const HostWireDraw* draw);

}  // namespace tavro
