// The host's panel service: records what the tool describes, shows the panel
// as text and passes typed values to the tool's setter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/services.h"

namespace simhost {

// The host's hint tags, as this host understands them.
inline constexpr HostHintWord kHintTitle = 0x3D000B03;
inline constexpr HostHintWord kHintChoiceList = 0x3D014503;
inline constexpr HostHintWord kHintHidden = 0x3D000E01;
inline constexpr HostHintWord kHintEnabledBy = 0x3D01F984;

struct PanelControlCopy {
    int32_t     id = 0;
    std::string label;
    std::string kind;
    bool        labelNull = false;
    bool        kindNull = false;
};

struct HostPanel {
    int32_t                       createKind = 0;
    std::vector<PanelControlCopy> controls;         // without the zero entry
    std::vector<PanelControlCopy> dataDescription;  // without the zero entry
    PanelGetFn                    getter = nullptr;
    PanelSetFn                    setter = nullptr;
    bool                          described = false;
    bool                          hinted = false;
    int32_t                       hintControl = -1;  // second argument of applyPanelHints
    std::vector<HostHintWord>     hints;             // copied during the call, terminator included
    // What the hints told this host, copied while the hint array was alive.
    std::string                   title;
    std::vector<std::string>      helpRows;
    std::vector<int32_t>          hiddenControls;
    int32_t                       enablingControl = 0;
    std::string                   disabledMessage;
    std::vector<int32_t>          governedControls;
};

class PanelService {
public:
    // The record the tool finds under "LWXPanel". The host's C interface
    // passes no context, so whoever owns this service supplies the functions
    // that reach it and hand each call to the members below.
    PanelService(CreatePanelFn createPanel, DescribePanelDataFn describePanelData,
                 ApplyPanelHintsFn applyPanelHints);
    const HostPanelService* record() const { return &record_; }

    HostPanelId createPanel(int32_t kind, const HostPanelControl* controls);
    int32_t describePanelData(HostPanelId panel, const HostPanelControl* description, PanelGetFn getter,
                              PanelSetFn setter);
    int32_t applyPanelHints(HostPanelId panel, int32_t controlId, const HostHintWord* hints);

    bool refuseCreate = false;  // createPanel answers null

    const std::vector<std::unique_ptr<HostPanel>>& panels() const { return panels_; }
    HostPanel* last() const { return panels_.empty() ? nullptr : panels_.back().get(); }
    int describeCalls = 0;
    int hintCalls = 0;

    // The control of the last panel with this label or id, or null.
    const PanelControlCopy* find(const std::string& labelOrId) const;
    const PanelControlCopy* find(int32_t id) const;

    // The value the getter hands out for a number or whole-number control;
    // nullopt for none, or for a control of another type.
    std::optional<double> value(void* instance, int32_t id) const;
    // The value the getter hands out, as text ("-" for none).
    std::string valueText(void* instance, int32_t id) const;
    // The panel as a person would read it.
    std::string render(void* instance) const;
    // Hands a typed value to the setter in the control's data type; the
    // setter's answer, or nullopt when the control takes no typed value.
    std::optional<int32_t> type(void* instance, int32_t id, double value) const;

private:
    bool governedAndInactive(void* instance, int32_t id) const;

    HostPanelService                        record_{};
    std::vector<std::unique_ptr<HostPanel>> panels_;
};

}  // namespace simhost
