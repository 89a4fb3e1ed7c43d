#pragma once

namespace tavro {

// Has the host's panel service build the tool's panel; its id, or null.
void* openPanel(void* instance);

}  // namespace tavro
