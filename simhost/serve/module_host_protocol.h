// The module host's protocol: how simhost serve and the process that loads
// the module for it (the module host, `simhost module-host` or
// `simhost-win.exe module-host`) talk over the child's standard input and
// output.
//
// Frames
//   Every message is one frame: a 32-bit little-endian length N (at most
//   kMaxFrame), then N bytes: one byte of kind (FrameKind), then its body.
//   Numbers are little-endian: u8, i32, u32, u64; doubles are their 8 raw
//   bytes, so a position crosses bit for bit (a NaN's payload and -0
//   included). A text is a u32 length and its bytes; a list is a u32 count
//   and its items; an optional is a u8 (0 absent, 1 present) and the item.
//   A frame that ends early, holds bytes past its body, has an unknown kind
//   or a value out of range is malformed: the side that reads it says so
//   and ends the exchange (the module host exits; the server drops it).
//
// The exchange, in order
//   1. module host -> Hello: u32 kProtocolMagic, u32 kProtocolVersion, text
//      what the module host is ("simhost 1.0.0 module host, 32-bit Linux,
//      DLLs by simhost's own loader"). The server refuses any other magic or
//      version, naming both.
//   2. server -> Load: text the module's path, then the mesh (writeMesh):
//      u8 the point numbering's scheme, u64 its salt; the layer names; u32
//      points, their positions (3 doubles each), layers (i32 each) and
//      selection (u8 each); the polygons' starts (u64 each), corners (i32
//      each) and layer runs (u64 first, i32 layer each); i32 the primary
//      layer, the foreground and background layers (lists of i32).
//   3. module host -> Loaded: text the module's path as loaded, text how it
//      was loaded (dlopen, simhost's own image loader, the system's loader),
//      u32 the mesh's points. Or Error: text why the module cannot be loaded,
//      and the module host exits.
//   4. server -> Step: u8 StepAnswerForm, i32 the step's line in the
//      recording, text the session line. module host -> StepDone: the
//      step's record (writeStepRecord), text the failure message (empty
//      when carried out), u8 whether a change follows, and, for the full
//      form, the change since the last full answer or State: the moved
//      points' positions (one per point the record lists as moved), the
//      handles (u32 how many are offered, then the places that changed:
//      their slots u32, indices i32, positions), the selection when it
//      changed (optional list of u8), the drawing when it changed (optional
//      list of calls: u8 kind, 3 floats, a double radius, i32 code), i32
//      primary, foreground and background lists, u8 active. The quiet form
//      (a replay) answers without the change.
//   5. server -> Snapshot (empty body). module host -> State: every point's
//      position, the selection, every handle (index i32, position), the
//      drawing, every message shown (two texts each), primary, foreground,
//      background, active. From then on full answers are changes since it.
//   6. server -> Quit (empty body), or the server closes the pipe: the
//      module host exits 0.
//   Either side -> Error: text a message, before it stops; the module host
//   sends one for a malformed frame, then exits 2.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "simhost/host.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/session/run_record.h"

namespace simhost::cli {

static_assert(std::endian::native == std::endian::little, "the protocol's numbers are the machine's own bytes");
static_assert(sizeof(double) == 8 && sizeof(Vec3d) == 24, "a position is three raw doubles");

inline constexpr uint32_t kProtocolMagic = 0x484d4853;  // "SHMH" in file order
inline constexpr uint32_t kProtocolVersion = 2;  // 2: a step record carries its builds' time
inline constexpr uint32_t kMaxFrame = uint32_t{1} << 30;

enum class FrameKind : uint8_t {
    Hello = 1,
    Load = 2,
    Loaded = 3,
    Step = 4,
    StepDone = 5,
    Snapshot = 6,
    State = 7,
    Quit = 8,
    Error = 9,
};
const char* frameKindName(FrameKind kind);

enum class StepAnswerForm : uint8_t { Full = 0, Quiet = 1 };

// A frame that does not follow the protocol.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds a frame's body.
class FrameWriter {
public:
    explicit FrameWriter(FrameKind kind);

    void u8(uint8_t v) { bytes(&v, 1); }
    void i32(int32_t v) { bytes(&v, 4); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void u64(uint64_t v) { bytes(&v, 8); }
    void f64(double v) { bytes(&v, 8); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void text(const std::string& v);
    void count(size_t n);
    template <typename T>
    void raw(const std::vector<T>& items)  // a list of plain values, as their bytes
    {
        count(items.size());
        if (!items.empty())
            bytes(items.data(), items.size() * sizeof(T));
    }
    void bytes(const void* data, size_t size);

    // The whole frame, its length first.
    const std::string& frame();

private:
    std::string frame_;
};

// Reads a frame's body; every read past its end or out of range throws
// ProtocolError naming what was being read.
class FrameReader {
public:
    // The body is body's bytes from start on.
    FrameReader(FrameKind kind, std::string body, size_t start = 0)
        : kind_(kind), body_(std::move(body)), at_(start)
    {
    }

    FrameKind kind() const { return kind_; }
    uint8_t u8(const char* what);
    int32_t i32(const char* what);
    uint32_t u32(const char* what);
    uint64_t u64(const char* what);
    double f64(const char* what);
    bool boolean(const char* what);
    std::string text(const char* what);
    // A count of items of itemSize bytes each, checked against what is left.
    size_t count(const char* what, size_t itemSize);
    template <typename T>
    std::vector<T> raw(const char* what)
    {
        std::vector<T> items(count(what, sizeof(T)));
        if (!items.empty())
            take(items.data(), items.size() * sizeof(T), what);
        return items;
    }
    void take(void* out, size_t size, const char* what);
    // Throws unless every byte was read.
    void end();

private:
    FrameKind   kind_;
    std::string body_;
    size_t      at_ = 0;
};

// --- What the frames carry ---------------------------------------------------

struct Hello {
    uint32_t    magic = 0;
    uint32_t    version = 0;
    std::string what;
};

struct Loaded {
    std::string module;
    std::string loader;
    uint32_t    points = 0;
};

// A step's change since the last full answer or State, as the module host
// sends it.
struct HostChange {
    std::vector<Vec3d>                   movedPositions;  // one per point the record lists as moved
    uint32_t                             handleCount = 0;
    std::vector<uint32_t>                handleSlots;
    std::vector<int32_t>                 handleIndices;
    std::vector<Vec3d>                   handlePositions;
    std::optional<std::vector<uint8_t>>  selected;
    std::optional<std::vector<WireCall>> drawing;
    int32_t                              primary = 1;
    std::vector<int32_t>                 foreground;
    std::vector<int32_t>                 background;
    bool                                 active = false;
};

struct StepDone {
    StepRecord                record;
    std::string               failureMessage;
    std::optional<HostChange> change;
};

// Everything the server shows of the host, whole.
struct HostView {
    std::vector<Vec3d>        positions;
    std::vector<uint8_t>      selected;
    std::vector<Handle>       handles;
    std::vector<WireCall>     drawing;
    std::vector<ShownMessage> messages;
    int32_t                   primary = 1;
    std::vector<int32_t>      foreground;
    std::vector<int32_t>      background;
    bool                      active = false;
};

void writeHello(FrameWriter& w, const Hello& hello);
Hello readHello(FrameReader& r);
void writeMesh(FrameWriter& w, const ObjMesh& mesh);
ObjMesh readMesh(FrameReader& r);
void writeLoaded(FrameWriter& w, const Loaded& loaded);
Loaded readLoaded(FrameReader& r);
void writeStepRecord(FrameWriter& w, const StepRecord& record);
StepRecord readStepRecord(FrameReader& r);
void writeStepDone(FrameWriter& w, const StepDone& done);
StepDone readStepDone(FrameReader& r);
void writeHostView(FrameWriter& w, const HostView& view);
HostView readHostView(FrameReader& r);

// --- Frames on file descriptors -------------------------------------------------

// Cuts a stream of bytes into frames as they arrive.
class FrameBuffer {
public:
    void add(const char* data, size_t size) { pending_.append(data, size); }
    // Room for up to size bytes read straight in, then how many came.
    char* space(size_t size)
    {
        filled_ = pending_.size();
        pending_.resize(filled_ + size);
        return pending_.data() + filled_;
    }
    void added(size_t size) { pending_.resize(filled_ + size); }
    // How many bytes the frame under way still lacks; a first read's worth
    // while its length has not come.
    size_t wanted() const;
    // The next whole frame, or nothing while it has not all arrived.
    // ProtocolError for a length over kMaxFrame or below one byte, or a kind
    // no frame has.
    std::optional<FrameReader> next();
    bool empty() const { return pending_.empty(); }

private:
    std::string pending_;
    size_t      filled_ = 0;
};

// Writes the whole frame; false when the other side is gone.
bool writeFrame(int fd, FrameWriter& frame);
// Reads one whole frame, blocking. Nothing when the stream ends before a
// frame starts; ProtocolError for one that ends inside, or is too long or
// of no known kind.
std::optional<FrameReader> readFrame(int fd, FrameBuffer& buffer);

}  // namespace simhost::cli
