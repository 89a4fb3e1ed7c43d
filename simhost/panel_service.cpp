/*
 * Plays the host's side of the tool's panels: it stores what the module passes in and afterwards
 * reads, sets and prints the controls as a user would see them. A panel is created first, then
 * described with its getter and setter, then given hints; the id handed out is the panel's
 * address. The lookups, render() and type() take no panel id but work on the one last() returns.
 * Values are not stored here: each read calls the module's getter for the given instance, and the
 * control's described kind decides how the returned pointer is read.
 */
#include "simhost/panel_service.h"
#include "simhost/host_fp_state.h"

#include <cstdio>
#include <cstring>

namespace simhost {

namespace {

constexpr size_t kMaxListEntries = 256;  // longer lists are taken as unterminated
// Bounds the words read from one hint array: tags, arguments and id lists together.
constexpr size_t kMaxHintWords = 1024;

// Deep copy, so the module's list need not outlive the call. The list ends at an entry with id 0
// and neither label nor kind; an entry with id 0 that has one of them is kept. A null list gives
// an empty result. Null strings become empty ones, with labelNull and kindNull keeping the
// difference.
std::vector<PanelControlCopy> copyList(const HostPanelControl* list)
{
    std::vector<PanelControlCopy> result;
    for (size_t i = 0; list != nullptr && i < kMaxListEntries; ++i) {
        const HostPanelControl& c = list[i];
        if (c.id == 0 && c.label == nullptr && c.kind == nullptr)
            break;
        PanelControlCopy copy;
        copy.id = c.id;
        copy.labelNull = c.label == nullptr;
        copy.kindNull = c.kind == nullptr;
        copy.label = c.label != nullptr ? c.label : "";
        copy.kind = c.kind != nullptr ? c.kind : "";
        result.push_back(copy);
    }
    return result;
}

// The id must be null or an address createPanel returned: it is only cast, not looked up.
HostPanel* panelOf(HostPanelId id)
{
    return static_cast<HostPanel*>(id);
}

std::string textAt(HostHintWord word)
{
    const char* text = reinterpret_cast<const char*>(word);
    return text != nullptr ? text : "";
}

// The kinds whose getter and setter pass a double; "integer" passes an int32_t.
bool isDoubleType(const std::string& type)
{
    return type == "distance" || type == "float";
}

}  // namespace

PanelService::PanelService(CreatePanelFn createPanel, DescribePanelDataFn describePanelData,
                           ApplyPanelHintsFn applyPanelHints)
{
    record_.createPanel = createPanel;
    record_.describePanelData = describePanelData;
    record_.applyPanelHints = applyPanelHints;
}

HostPanelId PanelService::createPanel(int32_t kind, const HostPanelControl* controls)
{
    // Refused before anything is stored, so the panels made earlier are unaffected.
    if (refuseCreate)
        return nullptr;
    auto panel = std::make_unique<HostPanel>();
    panel->createKind = kind;
    panel->controls = copyList(controls);
    // Each panel is its own heap object, so the address used as its id stays the same while
    // panels_ grows.
    panels_.push_back(std::move(panel));
    return panels_.back().get();
}

int32_t PanelService::describePanelData(HostPanelId panel, const HostPanelControl* description, PanelGetFn getter,
                                        PanelSetFn setter)
{
    ++describeCalls;
    HostPanel* p = panelOf(panel);
    if (p == nullptr)
        return 0;
    // Replaces an earlier description, so control pointers that find() returned for this panel are
    // no longer valid.
    p->dataDescription = copyList(description);
    p->getter = getter;
    p->setter = setter;
    p->described = true;
    return 1;
}

// Walks a zero-terminated sequence of hints, each a tag followed by its arguments. The tag's low 7
// bits count the argument words, and bit 0x80 says that a zero-terminated list of control ids
// follows them. A tag whose low byte is 0x82 thus has two arguments, then ids up to a 0. The raw
// words, terminators included, are kept in p->hints, and known tags are also decoded into fields.
// A further call for the same panel adds to the lists but replaces the title.
int32_t PanelService::applyPanelHints(HostPanelId panel, int32_t controlId, const HostHintWord* hints)
{
    ++hintCalls;
    HostPanel* p = panelOf(panel);
    if (p == nullptr || hints == nullptr)
        return 0;
    p->hinted = true;
    p->hintControl = controlId;
    // The array lives only during this call: copy it, and whatever its
    // addresses point to, now.
    size_t i = 0;
    while (i < kMaxHintWords) {
        HostHintWord tag = hints[i];
        p->hints.push_back(tag);
        ++i;
        if (tag == 0)
            break;
        size_t args = tag & 0x7F;
        for (size_t a = 0; a < args && i < kMaxHintWords; ++a, ++i)
            p->hints.push_back(hints[i]);
        const HostHintWord* arg = &p->hints[p->hints.size() - args];
        if (tag == kHintTitle && args >= 2) {
            p->title = textAt(arg[1]);
        } else if (tag == kHintChoiceList && args >= 2) {
            // The second argument is the address of an array of strings that ends with a null
            // pointer.
            const auto* rows = reinterpret_cast<const char* const*>(arg[1]);
            for (size_t r = 0; rows != nullptr && r < kMaxListEntries && rows[r] != nullptr; ++r)
                p->helpRows.emplace_back(rows[r]);
        } else if (tag == kHintHidden && args >= 1) {
            p->hiddenControls.push_back(static_cast<int32_t>(arg[0]));
        } else if (tag == kHintEnabledBy && args >= 2) {
            p->enablingControl = static_cast<int32_t>(arg[0]);
            p->disabledMessage = textAt(arg[1]);
        }
        // Runs after the branches above because arg points into p->hints, which these push_backs
        // may reallocate. Lists after tags other than kHintEnabledBy are still consumed, so that
        // the next word read is a tag.
        if ((tag & 0x80) != 0) {
            while (i < kMaxHintWords) {
                HostHintWord id = hints[i++];
                p->hints.push_back(id);
                if (id == 0)
                    break;
                if (tag == kHintEnabledBy)
                    p->governedControls.push_back(static_cast<int32_t>(id));
            }
        }
    }
    return 1;
}

// Searches the data description, not the list given at creation, so nothing is found before
// describePanelData.
const PanelControlCopy* PanelService::find(int32_t id) const
{
    HostPanel* p = last();
    if (p == nullptr)
        return nullptr;
    for (const PanelControlCopy& c : p->dataDescription) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Labels come first, so a label that looks like a number beats the control with that id.
const PanelControlCopy* PanelService::find(const std::string& labelOrId) const
{
    HostPanel* p = last();
    if (p == nullptr)
        return nullptr;
    for (const PanelControlCopy& c : p->dataDescription) {
        if (!c.label.empty() && c.label == labelOrId)
            return &c;
    }
    char* end = nullptr;
    // Base 0 also accepts hexadecimal and octal: "0x10" is id 16, "010" is id 8. The whole text
    // must be a number, so "12a" finds nothing.
    long id = std::strtol(labelOrId.c_str(), &end, 0);
    if (end != labelOrId.c_str() && *end == '\0')
        return find(static_cast<int32_t>(id));
    return nullptr;
}

std::optional<double> PanelService::value(void* instance, int32_t id) const
{
    const PanelControlCopy* control = find(id);
    HostPanel* p = last();
    if (control == nullptr || p == nullptr || p->getter == nullptr)
        return std::nullopt;
    bool number = isDoubleType(control->kind);
    if (!number && control->kind != "integer")
        return std::nullopt;
    const void* raw = callModule("panelGet", [&] { return p->getter(instance, id); });
    if (raw == nullptr)
        return std::nullopt;
    if (number) {
        double v = 0;
        // The getter returns an untyped address; copying the bytes assumes nothing about its
        // alignment.
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    int32_t v = 0;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

// "-" stands for no value: an unknown control, no getter, or a null from it. "?" stands for a
// value of a kind that is not shown.
std::string PanelService::valueText(void* instance, int32_t id) const
{
    const PanelControlCopy* control = find(id);
    HostPanel* p = last();
    if (control == nullptr || p == nullptr || p->getter == nullptr)
        return "-";
    if (isDoubleType(control->kind) || control->kind == "integer") {
        std::optional<double> v = value(instance, id);
        if (!v)
            return "-";
        if (control->kind == "integer")
            return std::to_string(static_cast<int32_t>(*v));
        char text[64];
        // Six significant digits: 1234567.0 shows as 1.23457e+06.
        std::snprintf(text, sizeof text, "%.6g", *v);
        return text;
    }
    const void* raw = callModule("panelGet", [&] { return p->getter(instance, id); });
    if (raw == nullptr)
        return "-";
    if (control->kind == "char")
        return static_cast<const char*>(raw);
    return "?";
}

bool PanelService::governedAndInactive(void* instance, int32_t id) const
{
    HostPanel* p = last();
    // An enabling control of 0 means that no hint has named one.
    if (p == nullptr || p->enablingControl == 0 || p->getter == nullptr)
        return false;
    bool governed = false;
    for (int32_t g : p->governedControls)
        governed = governed || g == id;
    if (!governed)
        return false;
    const void* value = callModule("panelGet", [&] { return p->getter(instance, p->enablingControl); });
    // A null from the getter leaves this 0, so the governed control counts as inactive.
    int32_t enabled = 0;
    if (value != nullptr)
        std::memcpy(&enabled, value, sizeof enabled);
    return enabled == 0;
}

std::string PanelService::render(void* instance) const
{
    HostPanel* p = last();
    if (p == nullptr)
        return "(no panel)\n";
    std::string out = "== " + p->title + " ==\n";
    // Order, labels and widget kinds come from the creation list, while valueText() looks the same
    // id up in the data description. A control that is only in the creation list therefore shows
    // "-".
    for (const PanelControlCopy& c : p->controls) {
        bool hidden = false;
        for (int32_t h : p->hiddenControls)
            hidden = hidden || h == c.id;
        if (hidden)
            continue;
        std::string label = c.label.empty() ? (c.kind == "sInfo" ? "info" : "help") : c.label;
        std::string value;
        // A popup shows the first help row in place of its value; without help rows it is printed
        // like the others.
        if (c.id != 0 && !p->helpRows.empty() && c.kind == "iPopChoice") {
            value = "[" + p->helpRows.front() + "]";
        } else {
            value = valueText(instance, c.id);
            if (c.kind == "iBoolean" && value != "-")
                value = value == "0" ? "off" : "on";
        }
        out += "  " + label + ": " + value;
        if (governedAndInactive(instance, c.id))
            out += "   (" + p->disabledMessage + ")";
        out += "\n";
    }
    if (!p->helpRows.empty()) {
        out += "  help:\n";
        for (const std::string& row : p->helpRows)
            out += "    |" + row + "\n";
    }
    return out;
}

// Sets a control as if the user had typed the value, and returns the setter's answer. An empty
// result means the setter was not called.
std::optional<int32_t> PanelService::type(void* instance, int32_t id, double value) const
{
    const PanelControlCopy* control = find(id);
    HostPanel* p = last();
    if (control == nullptr || p == nullptr || p->setter == nullptr)
        return std::nullopt;
    if (isDoubleType(control->kind))
        return callModule("panelSet", [&] { return p->setter(instance, id, &value); });
    if (control->kind == "integer") {
        // The cast drops the fraction, so the open bounds lie one beyond the int32_t range:
        // 2147483647.9 becomes 2147483647, and -2147483648.5 becomes -2147483648. NaN fails both
        // comparisons, and the negated test rejects it.
        if (!(value > -2147483649.0 && value < 2147483648.0))
            return std::nullopt;  // no 32-bit integer stands for it
        auto v = static_cast<int32_t>(value);
        return callModule("panelSet", [&] { return p->setter(instance, id, &v); });
    }
    return std::nullopt;
}

}  // namespace simhost
