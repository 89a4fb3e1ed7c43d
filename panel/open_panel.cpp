#include "panel/open_panel.h"

#include "boundary/fp_boundary.h"
#include "panel/panel_tables.h"
#include "panel/panel_values.h"
#include "tool/tool_state.h"

namespace tavro {

namespace {

// The panel last created, null until the first openPanel or when the host made none.
HostPanelId panelId = nullptr;

}  // namespace

HostPanelId HOST_ABI openPanel(void* /*instance*/)
{
    // The host reads the hints during applyPanelHints only, so a copy local
    // to this call is enough.
    HostHintWord hints[kPanelHintWords];
    for (int32_t i = 0; i < kPanelHintWords; ++i)
        hints[i] = panelHints[i];

    panelId = panelService->createPanel(1, panelControls);
    if (panelId == nullptr)
        return nullptr;
    panelService->describePanelData(panelId, panelDataDescription, guarded<panelGet>, guarded<panelSet>);
    panelService->applyPanelHints(panelId, 0, hints);
    return panelId;
}

}  // namespace tavro
