// The module host's frames: their bytes, and the records they carry.
#include "simhost/serve/module_host_protocol.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace simhost::cli {

namespace {

// A frame's length counts its kind byte and body but not these four bytes, so a frame of length N
// takes N + 4 bytes in the stream.
constexpr size_t kLengthBytes = 4;

// The range test works because the enumerators run without gaps from Hello (1) to Error (9); 0 and
// 10 are refused. A kind added after Error has to become the new upper end here.
bool knownKind(uint8_t kind)
{
    return kind >= static_cast<uint8_t>(FrameKind::Hello) && kind <= static_cast<uint8_t>(FrameKind::Error);
}

// Gives the bytes read, 0 at the end of the stream, or a negative number with errno set. On
// Windows the descriptor has to be in binary mode, since _read in text mode turns CR LF into LF.
long readSome(int fd, char* data, size_t size)
{
#ifdef _WIN32
    return _read(fd, data, static_cast<unsigned>(size));
#else
    return ::read(fd, data, size);
#endif
}

// May write fewer bytes than asked, so writeFrame calls it in a loop. The cast on Windows loses
// nothing for a frame, which is at most kMaxFrame + 4 bytes.
long writeSome(int fd, const char* data, size_t size)
{
#ifdef _WIN32
    return _write(fd, data, static_cast<unsigned>(size));
#else
    return ::write(fd, data, size);
#endif
}

void writeTexts(FrameWriter& w, const std::vector<std::string>& texts)
{
    w.count(texts.size());
    for (const std::string& t : texts)
        w.text(t);
}

// Even an empty text takes 4 bytes, its length, so the count is held to a quarter of the bytes
// left before the vector is allocated: with 40 bytes left, a count of 11 is refused.
std::vector<std::string> readTexts(FrameReader& r, const char* what)
{
    std::vector<std::string> texts(r.count(what, 4));
    for (std::string& t : texts)
        t = r.text(what);
    return texts;
}

void writeMessages(FrameWriter& w, const std::vector<ShownMessage>& messages)
{
    w.count(messages.size());
    for (const ShownMessage& m : messages) {
        w.text(m.first);
        w.text(m.second);
    }
}

std::vector<ShownMessage> readMessages(FrameReader& r)
{
    // The smallest message is two empty texts, 4 bytes of length each.
    std::vector<ShownMessage> messages(r.count("the messages", 8));
    for (ShownMessage& m : messages) {
        m.first = r.text("a message's first line");
        m.second = r.text("a message's second line");
    }
    return messages;
}

// Copies the value's own bytes, so T must be a plain type of the same size on both sides; double
// and int32_t are used here.
template <typename T>
void writeOptional(FrameWriter& w, const std::optional<T>& value)
{
    w.boolean(value.has_value());
    if (value)
        w.bytes(&*value, sizeof(T));
}

template <typename T>
std::optional<T> readOptional(FrameReader& r, const char* what)
{
    if (!r.boolean(what))
        return std::nullopt;
    T value;
    r.take(&value, sizeof value, what);
    return value;
}

// The order of kPanelNumbers is the order on the wire, and no label crosses with the numbers. Both
// programs therefore need the same table: an entry added, dropped or moved shifts what follows.
void writePanel(FrameWriter& w, const std::optional<PanelValues>& panel)
{
    w.boolean(panel.has_value());
    if (!panel)
        return;
    for (const PanelNumber& number : kPanelNumbers)
        writeOptional(w, (*panel).*number.value);
    writeOptional(w, panel->onLine);
}

// Two levels of absence are kept apart: no panel at all, and an open panel in which a number is
// missing. The labels only serve the error messages.
std::optional<PanelValues> readPanel(FrameReader& r)
{
    if (!r.boolean("whether the panel is open"))
        return std::nullopt;
    PanelValues panel;
    for (const PanelNumber& number : kPanelNumbers)
        panel.*number.value = readOptional<double>(r, number.label);
    panel.onLine = readOptional<int32_t>(r, "the on-line toggle");
    return panel;
}

void writeDrawing(FrameWriter& w, const std::vector<WireCall>& drawing)
{
    w.count(drawing.size());
    for (const WireCall& call : drawing) {
        w.u8(static_cast<uint8_t>(call.kind));
        w.bytes(call.point.data(), sizeof call.point);
        w.f64(call.radius);
        w.i32(call.code);
    }
}

std::vector<WireCall> readDrawing(FrameReader& r)
{
    // A call takes 25 bytes on the wire: kind 1, point 12, radius 8, code 4. The fields cross one
    // by one, so padding in WireCall does not count.
    std::vector<WireCall> drawing(r.count("the drawing", 1 + 12 + 8 + 4));
    for (WireCall& call : drawing) {
        uint8_t kind = r.u8("a drawing call's kind");
        // Checked before the cast, so that no value above the enumerators becomes a WireKind. The
        // test holds as long as Circle is the highest one.
        if (kind > static_cast<uint8_t>(WireKind::Circle))
            throw ProtocolError("a drawing call of kind " + std::to_string(kind) + ", which no call has");
        call.kind = static_cast<WireKind>(kind);
        r.take(call.point.data(), sizeof call.point, "a drawing call's point");
        call.radius = r.f64("a drawing call's radius");
        call.code = r.i32("a drawing call's code");
    }
    return drawing;
}

// FrameWriter::raw needs contiguous items, which a set does not have. The set's order also means
// that equal sets give equal bytes.
template <typename T>
std::vector<T> fromSet(const std::set<T>& set)
{
    return {set.begin(), set.end()};
}

}  // namespace

const char* frameKindName(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Hello: return "Hello";
    case FrameKind::Load: return "Load";
    case FrameKind::Loaded: return "Loaded";
    case FrameKind::Step: return "Step";
    case FrameKind::StepDone: return "StepDone";
    case FrameKind::Snapshot: return "Snapshot";
    case FrameKind::State: return "State";
    case FrameKind::Quit: return "Quit";
    case FrameKind::Error: return "Error";
    }
    // Reached only for a value that is none of the enumerators, such as one cast from a number.
    return "unknown";
}

// --- FrameWriter ------------------------------------------------------------------

FrameWriter::FrameWriter(FrameKind kind)
{
    // Four bytes are held free for the length, which frame() fills in once the body is complete.
    // With nothing added, the frame is 5 bytes long and its length is 1, the kind byte alone.
    frame_.assign(kLengthBytes, '\0');
    frame_.push_back(static_cast<char>(kind));
}

void FrameWriter::text(const std::string& v)
{
    // The length goes first and no terminator follows, so a text may hold NUL bytes.
    count(v.size());
    bytes(v.data(), v.size());
}

void FrameWriter::count(size_t n)
{
    // Tested before the narrowing to 32 bits, where a count of 2^32 + 1 would turn into 1. Items
    // larger than a byte can still overfill the frame; frame() catches that.
    if (n > kMaxFrame)
        throw ProtocolError("a list of " + std::to_string(n) + " items is more than a frame holds");
    u32(static_cast<uint32_t>(n));
}

void FrameWriter::bytes(const void* data, size_t size)
{
    frame_.append(static_cast<const char*>(data), size);
}

// The length is worked out afresh on each call, so calling again, even after more was added, gives
// a correct frame. The reference is to the writer's own string: it must not outlive the writer,
// and a later write changes what it shows.
const std::string& FrameWriter::frame()
{
    size_t length = frame_.size() - kLengthBytes;
    if (length > kMaxFrame)
        throw ProtocolError("a frame of " + std::to_string(length) + " bytes is over the limit of " +
                            std::to_string(kMaxFrame));
    auto n = static_cast<uint32_t>(length);
    std::memcpy(frame_.data(), &n, kLengthBytes);
    return frame_;
}

// --- FrameReader ------------------------------------------------------------------

void FrameReader::take(void* out, size_t size, const char* what)
{
    // at_ never passes the end of the body, so the subtraction cannot wrap, whereas at_ + size
    // could with a large size. On a throw nothing has been copied and at_ stays where it was.
    if (body_.size() - at_ < size)
        throw ProtocolError(std::string("the ") + frameKindName(kind_) + " frame ends inside " + what);
    std::memcpy(out, body_.data() + at_, size);
    at_ += size;
}

uint8_t FrameReader::u8(const char* what)
{
    uint8_t v = 0;
    take(&v, 1, what);
    return v;
}

int32_t FrameReader::i32(const char* what)
{
    int32_t v = 0;
    take(&v, 4, what);
    return v;
}

uint32_t FrameReader::u32(const char* what)
{
    uint32_t v = 0;
    take(&v, 4, what);
    return v;
}

uint64_t FrameReader::u64(const char* what)
{
    uint64_t v = 0;
    take(&v, 8, what);
    return v;
}

double FrameReader::f64(const char* what)
{
    double v = 0;
    take(&v, 8, what);
    return v;
}

bool FrameReader::boolean(const char* what)
{
    uint8_t v = u8(what);
    // Any other byte is an error rather than true: it usually means that the two sides disagree
    // about the layout.
    if (v > 1)
        throw ProtocolError(std::string("the ") + frameKindName(kind_) + " frame holds " + std::to_string(v) +
                            " for " + what + ", which is 0 or 1");
    return v == 1;
}

// Meant to run before the caller allocates, so a false count cannot ask for more items than the
// frame could hold. Dividing avoids the overflow n * itemSize could have where size_t is 32 bits:
// with 100 bytes left and 24-byte items, 4 pass and 5 do not. An itemSize of 0 turns the check
// off.
size_t FrameReader::count(const char* what, size_t itemSize)
{
    uint32_t n = u32(what);
    if (itemSize > 0 && n > (body_.size() - at_) / itemSize)
        throw ProtocolError(std::string("the ") + frameKindName(kind_) + " frame counts " + std::to_string(n) +
                            " items in " + what + ", more than it holds");
    return n;
}

std::string FrameReader::text(const char* what)
{
    std::string v(count(what, 1), '\0');
    take(v.data(), v.size(), what);
    return v;
}

// Called last by the readers whose record fills the whole frame. readMesh and readStepRecord leave
// it out, because their records are parts of a frame that may go on.
void FrameReader::end()
{
    if (at_ != body_.size())
        throw ProtocolError(std::string("the ") + frameKindName(kind_) + " frame holds " +
                            std::to_string(body_.size() - at_) + " bytes past its end");
}

// --- The records ------------------------------------------------------------------

void writeHello(FrameWriter& w, const Hello& hello)
{
    w.u32(hello.magic);
    w.u32(hello.version);
    w.text(hello.what);
}

// Only decodes: a foreign magic or version is returned, not refused, so that the caller can name
// it. That works while Hello keeps this layout in each version; a changed one could throw here
// before the versions are compared.
Hello readHello(FrameReader& r)
{
    Hello hello;
    hello.magic = r.u32("the magic number");
    hello.version = r.u32("the protocol version");
    hello.what = r.text("what the module host is");
    r.end();
    return hello;
}

// Points go out as three columns, positions, then layers, then selection, under a single count.
// readMesh has to take them in the same order.
void writeMesh(FrameWriter& w, const ObjMesh& obj)
{
    const Mesh& mesh = obj.mesh;
    w.u8(static_cast<uint8_t>(mesh.numbering().scheme));
    w.u64(mesh.numbering().salt);
    writeTexts(w, obj.layerNames);
    const std::vector<MeshPoint>& points = mesh.points();
    w.count(points.size());
    for (const MeshPoint& p : points)
        w.bytes(&p.position, sizeof p.position);
    for (const MeshPoint& p : points)
        w.i32(p.layer);
    for (const MeshPoint& p : points)
        w.boolean(p.selected);
    // size_t is 4 bytes in a 32-bit module host and 8 in a 64-bit server, so the starts cross as
    // uint64_t. Layer runs hold a size_t too and are written field by field for the same reason.
    std::vector<uint64_t> starts(mesh.polygons().starts().begin(), mesh.polygons().starts().end());
    w.raw(starts);
    w.raw(mesh.polygons().corners());
    w.count(mesh.polygons().layerRuns().size());
    for (const PolygonList::LayerRun& run : mesh.polygons().layerRuns()) {
        w.u64(run.first);
        w.i32(run.layer);
    }
    w.i32(mesh.primary());
    w.raw(fromSet(mesh.foreground()));
    w.raw(fromSet(mesh.background()));
}

// Rebuilds the mesh and checks the polygon arrays against each other before handing them over. It
// stops just past the mesh without calling end(), which is left to the caller.
ObjMesh readMesh(FrameReader& r)
{
    ObjMesh obj;
    Mesh& mesh = obj.mesh;
    uint8_t scheme = r.u8("the point numbering");
    // Sparse has to stay the last scheme for this bound to hold.
    if (scheme > static_cast<uint8_t>(IdScheme::Sparse))
        throw ProtocolError("a point numbering of scheme " + std::to_string(scheme) + ", which none has");
    PointNumbering numbering{static_cast<IdScheme>(scheme), r.u64("the numbering's salt")};
    obj.layerNames = readTexts(r, "the layer names");
    // A point takes 29 bytes in all, 24 for its position, 4 for its layer and 1 for its selection.
    // They lie in separate columns, but their sum still bounds the count.
    size_t count = r.count("the points", sizeof(Vec3d) + 5);
    std::vector<MeshPoint>& points = mesh.points();
    points.resize(count);
    for (MeshPoint& p : points)
        r.take(&p.position, sizeof p.position, "a point's position");
    for (MeshPoint& p : points)
        p.layer = r.i32("a point's layer");
    for (MeshPoint& p : points)
        p.selected = r.boolean("a point's selection");
    std::vector<uint64_t> starts64 = r.raw<uint64_t>("the polygons' starts");
    std::vector<int32_t> corners = r.raw<int32_t>("the polygons' corners");
    std::vector<PolygonList::LayerRun> runs(r.count("the polygons' layer runs", 12));
    for (PolygonList::LayerRun& run : runs) {
        run.first = static_cast<size_t>(r.u64("a layer run's first polygon"));
        run.layer = r.i32("a layer run's layer");
    }
    // The polygon list trusts its arrays: every one is checked here first.
    if (starts64.empty() || starts64.front() != 0 || starts64.back() != corners.size())
        throw ProtocolError("the polygons' starts do not span their corners");
    // Polygon i has the corners from starts[i] up to starts[i + 1]. Starting at 0, ending at the
    // corner count and never going back keeps each range inside the corners: starts 0, 4, 7 with 7
    // corners are a polygon of 4 and one of 3. Equal neighbours pass, as a polygon without
    // corners.
    for (size_t i = 1; i < starts64.size(); ++i) {
        if (starts64[i] < starts64[i - 1])
            throw ProtocolError("the polygons' starts go backwards at polygon " + std::to_string(i - 1));
    }
    // Cannot wrap: the list is known to be non-empty here, and a mesh without polygons still has
    // the single start 0.
    const size_t polygonCount = starts64.size() - 1;
    if (polygonCount > 0 && (runs.empty() || runs.front().first != 0))
        throw ProtocolError("the polygons' layer runs do not start at the first polygon");
    // A run reaches to the next run's first polygon, so the firsts must strictly rise and stay
    // below the polygon count. With 10 polygons, runs at 0 and 6 cover 0 to 5 and 6 to 9. Without
    // polygons, no run is accepted.
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].first >= polygonCount || (i > 0 && runs[i].first <= runs[i - 1].first))
            throw ProtocolError("the polygons' layer run " + std::to_string(i) + " is out of order");
    }
    for (int32_t corner : corners) {
        if (corner < 0 || static_cast<size_t>(corner) >= count)
            throw ProtocolError("a polygon's corner is point " + std::to_string(corner) + ", which the mesh lacks");
    }
    PolygonList polygons;
    // Narrowing the starts to size_t loses nothing, even in a 32-bit process: the checks above
    // hold each of them to at most corners.size().
    polygons.adopt(std::vector<size_t>(starts64.begin(), starts64.end()), std::move(corners), std::move(runs));
    // The VerticesChecked tag rests on the corner loop above, so the two have to stay together.
    mesh.adoptPolygons(std::move(polygons), Mesh::VerticesChecked{});
    mesh.setNumbering(numbering);
    mesh.setPrimary(r.i32("the primary layer"));
    std::vector<int32_t> foreground = r.raw<int32_t>("the foreground layers");
    std::vector<int32_t> background = r.raw<int32_t>("the background layers");
    mesh.setForeground({foreground.begin(), foreground.end()});
    mesh.setBackground({background.begin(), background.end()});
    return obj;
}

void writeLoaded(FrameWriter& w, const Loaded& loaded)
{
    w.text(loaded.module);
    w.text(loaded.loader);
    w.u32(loaded.points);
}

Loaded readLoaded(FrameReader& r)
{
    Loaded loaded;
    loaded.module = r.text("the module's path");
    loaded.loader = r.text("how the module was loaded");
    loaded.points = r.u32("the mesh's points");
    r.end();
    return loaded;
}

// No field carries a tag, so the order of these lines is the format. A field added, dropped or
// moved needs the same change in readStepRecord and a new kProtocolVersion.
void writeStepRecord(FrameWriter& w, const StepRecord& s)
{
    w.i32(s.line);
    w.text(s.text);
    w.text(s.outcome);
    w.text(s.failure);
    w.i32(s.builds);
    w.f64(s.buildSeconds);
    writeTexts(w, s.failedBuilds);
    writeMessages(w, s.messages);
    w.boolean(s.drew);
    w.i32(s.handles);
    writePanel(w, s.panel);
    w.text(s.panelText);
    w.text(s.noEffect);
    w.raw(s.moved);
}

// Leaves the reader just past the record, since readStepDone goes on reading from there.
StepRecord readStepRecord(FrameReader& r)
{
    StepRecord s;
    s.line = r.i32("the step's line");
    s.text = r.text("the step's text");
    s.outcome = r.text("the step's outcome");
    s.failure = r.text("the step's failure");
    s.builds = r.i32("the step's builds");
    s.buildSeconds = r.f64("the time of the step's builds");
    s.failedBuilds = readTexts(r, "the failed builds");
    s.messages = readMessages(r);
    s.drew = r.boolean("whether the tool drew");
    s.handles = r.i32("the handles offered");
    s.panel = readPanel(r);
    s.panelText = r.text("the panel's text");
    s.noEffect = r.text("why the step had no effect");
    s.moved = r.raw<uint32_t>("the moved points");
    return s;
}

void writeStepDone(FrameWriter& w, const StepDone& done)
{
    writeStepRecord(w, done.record);
    w.text(done.failureMessage);
    // For the quiet form this 0 is the last byte of the frame.
    w.boolean(done.change.has_value());
    if (!done.change)
        return;
    const HostChange& c = *done.change;
    // The positions are sent without a count of their own; the reader sizes them by the record's
    // moved points. A difference would shift each field after them, so it is stopped here.
    if (c.movedPositions.size() != done.record.moved.size())
        throw ProtocolError("a change with " + std::to_string(c.movedPositions.size()) + " positions for " +
                            std::to_string(done.record.moved.size()) + " moved points");
    w.bytes(c.movedPositions.data(), c.movedPositions.size() * sizeof(Vec3d));
    w.u32(c.handleCount);
    w.raw(c.handleSlots);
    w.raw(c.handleIndices);
    w.raw(c.handlePositions);
    w.boolean(c.selected.has_value());
    if (c.selected)
        w.raw(*c.selected);
    // Absent means that the drawing is unchanged; a list that is present but empty means that
    // nothing is drawn any more. The selection above follows the same rule.
    w.boolean(c.drawing.has_value());
    if (c.drawing)
        writeDrawing(w, *c.drawing);
    w.i32(c.primary);
    w.raw(c.foreground);
    w.raw(c.background);
    w.boolean(c.active);
}

StepDone readStepDone(FrameReader& r)
{
    StepDone done;
    done.record = readStepRecord(r);
    done.failureMessage = r.text("the failure message");
    if (r.boolean("whether a change follows")) {
        HostChange c;
        // Sized by the moved list read just before: 3 moved points make 72 bytes of positions.
        // That list's own count was checked against the frame, which also bounds this allocation.
        c.movedPositions.resize(done.record.moved.size());
        if (!c.movedPositions.empty())
            r.take(c.movedPositions.data(), c.movedPositions.size() * sizeof(Vec3d), "the moved points' positions");
        c.handleCount = r.u32("the handles offered");
        c.handleSlots = r.raw<uint32_t>("the changed handles' slots");
        c.handleIndices = r.raw<int32_t>("the changed handles' indices");
        c.handlePositions = r.raw<Vec3d>("the changed handles' positions");
        // Entry k of the three lists describes one changed handle, but each list comes with its
        // own count, so equal lengths have to be checked.
        if (c.handleIndices.size() != c.handleSlots.size() || c.handlePositions.size() != c.handleSlots.size())
            throw ProtocolError("the StepDone frame's changed handles are lists of different lengths");
        // Each slot must lie below the number of handles offered, so a receiver can size its list
        // to handleCount and store by slot.
        for (uint32_t slot : c.handleSlots) {
            if (slot >= c.handleCount)
                throw ProtocolError("a changed handle in slot " + std::to_string(slot) + " of " +
                                    std::to_string(c.handleCount) + " offered");
        }
        if (r.boolean("whether the selection changed"))
            c.selected = r.raw<uint8_t>("the selection");
        if (r.boolean("whether the drawing changed"))
            c.drawing = readDrawing(r);
        c.primary = r.i32("the primary layer");
        c.foreground = r.raw<int32_t>("the foreground layers");
        c.background = r.raw<int32_t>("the background layers");
        c.active = r.boolean("whether the tool is active");
        done.change = std::move(c);
    }
    r.end();
    return done;
}

void writeHostView(FrameWriter& w, const HostView& v)
{
    w.raw(v.positions);
    w.raw(v.selected);
    w.count(v.handles.size());
    // Written by field, 28 bytes a handle, because the struct may be padded between the index and
    // the position. readHostView counts with the same 28.
    for (const Handle& h : v.handles) {
        w.i32(h.index);
        w.bytes(&h.position, sizeof h.position);
    }
    writeDrawing(w, v.drawing);
    writeMessages(w, v.messages);
    w.i32(v.primary);
    w.raw(v.foreground);
    w.raw(v.background);
    w.boolean(v.active);
}

HostView readHostView(FrameReader& r)
{
    HostView v;
    v.positions = r.raw<Vec3d>("the positions");
    v.selected = r.raw<uint8_t>("the selection");
    v.handles.resize(r.count("the handles", 4 + sizeof(Vec3d)));
    for (Handle& h : v.handles) {
        h.index = r.i32("a handle's index");
        r.take(&h.position, sizeof h.position, "a handle's position");
    }
    v.drawing = readDrawing(r);
    v.messages = readMessages(r);
    v.primary = r.i32("the primary layer");
    v.foreground = r.raw<int32_t>("the foreground layers");
    v.background = r.raw<int32_t>("the background layers");
    v.active = r.boolean("whether the tool is active");
    r.end();
    return v;
}

// --- Frames on file descriptors -------------------------------------------------

std::optional<FrameReader> FrameBuffer::next()
{
    // Nothing is taken from the buffer until the frame is whole, so an early return leaves the
    // bytes in place for the next call.
    if (pending_.size() < kLengthBytes)
        return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, pending_.data(), kLengthBytes);
    // Tested as soon as the length is there, so a bad one is refused at once instead of being
    // waited for. Zero is bad because even an empty body has its kind byte.
    if (length == 0 || length > kMaxFrame)
        throw ProtocolError("a frame of " + std::to_string(length) + " bytes (a frame holds 1 to " +
                            std::to_string(kMaxFrame) + ")");
    // With just the 4 length bytes pending this reads the string's terminator, which std::string
    // allows. That value goes unused: the size tests below return first.
    auto kind = static_cast<uint8_t>(pending_[kLengthBytes]);
    if (pending_.size() > kLengthBytes && !knownKind(kind))
        throw ProtocolError("a frame of kind " + std::to_string(kind) + ", which no frame has");
    if (pending_.size() - kLengthBytes < length)
        return std::nullopt;
    if (pending_.size() == kLengthBytes + length) {
        // The frame is all there is (most often): its bytes move, uncopied.
        std::string body = std::move(pending_);
        // A moved-from string has unspecified contents. It must be empty here, or old bytes could
        // stand before the next frame.
        pending_.clear();
        // The length and kind still stand in front in the moved string, so the reader starts at
        // offset 5.
        return FrameReader(static_cast<FrameKind>(kind), std::move(body), kLengthBytes + 1);
    }
    // More bytes follow this frame, so its body is copied out. A length of 10 gives 9 bytes of
    // body from offset 5, and 14 bytes are erased. What remains may hold further whole frames, one
    // for each call.
    std::string body = pending_.substr(kLengthBytes + 1, length - 1);
    pending_.erase(0, kLengthBytes + length);
    return FrameReader(static_cast<FrameKind>(kind), std::move(body));
}

size_t FrameBuffer::wanted() const
{
    constexpr size_t kFirstRead = 64 * 1024;
    if (pending_.size() < kLengthBytes)
        return kFirstRead;
    uint32_t length = 0;
    std::memcpy(&length, pending_.data(), kLengthBytes);
    // With a length of 100 and 30 bytes pending, 74 are wanted. The cap keeps a false length from
    // asking for more than the largest frame; refusing it is left to next().
    size_t whole = kLengthBytes + std::min(length, kMaxFrame);
    // When a whole frame is already pending this gives a first read's worth, not 0, because a read
    // of 0 bytes would look like the end of the stream.
    return whole > pending_.size() ? whole - pending_.size() : kFirstRead;
}

// Expects a blocking descriptor. An oversized frame throws in frame(), before a byte has gone out.
// On Linux, writing to a pipe without a reader raises SIGPIPE, so false comes back for that only
// where the signal is ignored or handled.
bool writeFrame(int fd, FrameWriter& frame)
{
    const std::string& bytes = frame.frame();
    size_t done = 0;
    while (done < bytes.size()) {
        long n = writeSome(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The same buffer has to be passed for each call on a descriptor: a read may bring the start of
// the next frame, or several frames, and they wait there. For that reason next() is asked before
// reading, which could otherwise block with a frame at hand.
std::optional<FrameReader> readFrame(int fd, FrameBuffer& buffer)
{
    for (;;) {
        if (std::optional<FrameReader> frame = buffer.next())
            return frame;
        char chunk[1 << 16];
        long n = readSome(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ProtocolError(std::string("cannot read the pipe: ") + std::strerror(errno));
        // The end of the stream is an orderly close only between frames; with part of a frame
        // pending it is an error.
        if (n == 0) {
            if (buffer.empty())
                return std::nullopt;
            throw ProtocolError("the stream ends inside a frame");
        }
        buffer.add(chunk, static_cast<size_t>(n));
    }
}

}  // namespace simhost::cli
