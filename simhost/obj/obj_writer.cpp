// Writing the edited mesh: the text it was read from, with only the
// coordinates that changed rewritten, the unchanged stretches read back from
// the mesh file and checked to be what was read.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "simhost/obj/mesh_read_back.h"
#include "simhost/obj/obj_byte_scan.h"
#include "simhost/obj/obj_lexer.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/obj_number.h"
#include "simhost/obj/test_stop.h"

namespace simhost::cli {

namespace {

using namespace obj_detail;

// Where a vertex's coordinates lie in the mesh's text, for the coordinates
// the writer rewrites.
std::array<TextSpan, 3> vertexCoordinates(std::string_view text, size_t statement)
{
    // "v" and three plain tokens on its line, as most vertices are written,
    // found straight from the text; any other form by the lexer.
    const char* const end = text.data() + text.size();
    const char* p = text.data() + statement;
    if (end - p > 1 && p[0] == 'v' && classOf(p[1]) == kBlankChar) {
        std::array<TextSpan, 3> spans;
        size_t found = 0;
        for (++p; found < 3; ++found) {
            const char* after = nextOnLine(p, end) ? plainTokenEnd(p, end) : nullptr;
            if (after == nullptr)
                break;
            spans[found] = TextSpan{static_cast<size_t>(p - text.data()), static_cast<size_t>(after - text.data())};
            p = after;
        }
        if (found == 3)
            return spans;
    }
    Lexer lexer(text, statement, text.size());
    // The writer asks once per moved point: one list of tokens for them all.
    thread_local std::vector<Token> tokens;
    if (!lexer.next(tokens) || tokens.size() < 4 || tokens[0].text != "v")
        throw std::logic_error("no vertex statement where the mesh's reader found one");
    std::array<TextSpan, 3> spans;
    for (size_t i = 0; i < 3; ++i)
        spans[i] = TextSpan{tokens[i + 1].begin, tokens[i + 1].begin + tokens[i + 1].text.size()};
    return spans;
}

void checkFinite(const std::vector<Vec3d>& positions)
{
    for (size_t i = 0; i < positions.size(); ++i) {
        const Vec3d& p = positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw MeshError("point " + std::to_string(i) + " was moved to a position that is not finite (" +
                            coordinateText(p.x) + ", " + coordinateText(p.y) + ", " + coordinateText(p.z) +
                            "); the mesh is not written");
    }
}

// Hands put the mesh's text in order, each changed coordinate in place of
// its old text. A coordinate equal (==) to its old value keeps its text, so
// -0 that the tool's arithmetic turned into 0 stays as written, as the
// transcript, which compares the same way, says no point moved. The text is
// read back from the file (mesh_read_back.h), windowBytes at a time; a fault
// in what is read back is first put down to a change of the file.
template <typename Put>
void putEditedText(const ObjMesh& mesh, const std::vector<Vec3d>& positions, size_t windowBytes, const Put& put)
{
    TextReadBack text(mesh.text, windowBytes);
    const auto putUpTo = [&](size_t end) {
        while (text.at() < end)
            put(text.take(end));
    };
    try {
        const auto& points = mesh.mesh.points();
        char number[kCoordinateRoom];
        for (size_t i = 0; i < points.size(); ++i) {
            const Vec3d& was = points[i].position;
            const Vec3d& is = positions[i];
            if (was == is)
                continue;
            // Points are read in text order, so their statements come in order.
            const size_t at = mesh.vertexAt.at(i);
            putUpTo(at);
            const std::array<TextSpan, 3> spans = vertexCoordinates(text.statement(), 0);
            const double before[3] = {was.x, was.y, was.z};
            const double after[3] = {is.x, is.y, is.z};
            for (size_t k = 0; k < 3; ++k) {
                if (before[k] == after[k])
                    continue;
                putUpTo(at + spans[k].begin);
                put(std::string_view(number, static_cast<size_t>(writeCoordinate(after[k], number) - number)));
                text.skipTo(at + spans[k].end);
            }
        }
    } catch (const std::logic_error&) {
        text.explain();
        throw;
    }
    putUpTo(mesh.text.view().size());
    text.finish();
}

bool readFromText(const ObjMesh& mesh)
{
    return mesh.vertexAt.size() == mesh.mesh.points().size() && !mesh.text.view().empty();
}

// A mesh made in code: one object per layer, its points, then its faces.
std::string generatedText(const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    const auto& points = mesh.mesh.points();
    int32_t layers = mesh.layerCount();
    for (const MeshPoint& p : points)
        layers = std::max(layers, p.layer);
    for (const PolygonList::LayerRun& run : mesh.mesh.polygons().layerRuns())
        layers = std::max(layers, run.layer);

    std::string out = "# Written by simhost: one object per layer\n";
    std::vector<int32_t> written(points.size(), 0);  // 1-based number in the file
    int32_t count = 0;
    for (int32_t layer = 1; layer <= layers; ++layer) {
        std::string name = layer <= mesh.layerCount() ? mesh.layerNames[static_cast<size_t>(layer - 1)] : "";
        out += "o " + (name.empty() ? "layer" + std::to_string(layer) : name) + "\n";
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].layer != layer)
                continue;
            const Vec3d& p = positions[i];
            out += "v " + coordinateText(p.x) + ' ' + coordinateText(p.y) + ' ' + coordinateText(p.z) + "\n";
            written[i] = ++count;
        }
        for (MeshPolygon polygon : mesh.mesh.polygons()) {
            if (polygon.layer != layer)
                continue;
            out += "f";
            for (int32_t v : polygon.vertices)
                out += ' ' + std::to_string(written.at(static_cast<size_t>(v)));
            out += "\n";
        }
    }
    return out;
}

void checkPositions(const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    if (positions.size() != mesh.mesh.points().size())
        throw MeshError("the edited mesh has " + std::to_string(positions.size()) + " positions for " +
                        std::to_string(mesh.mesh.points().size()) + " points");
    checkFinite(positions);
}

// Writes to a file through a buffer; a long stretch goes to the file
// straight from where it lies.
class FileOut {
public:
    explicit FileOut(const std::string& path)
        : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
    {
        if (fd_ < 0)
            fail(errno);
    }
    ~FileOut()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;

    void put(std::string_view bytes)
    {
        if (bytes.size() >= kDirect) {
            flush();
            writeAll(bytes);
            return;
        }
        if (kBuffer - used_ < bytes.size())
            flush();
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void close()
    {
        flush();
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail(errno);
    }

private:
    static constexpr size_t kBuffer = size_t{1} << 20;
    static constexpr size_t kDirect = size_t{1} << 18;

    [[noreturn]] void fail(int error) const
    {
        throw MeshError("cannot write \"" + path_ + "\": " + std::strerror(error));
    }

    void flush()
    {
        writeAll(std::string_view(buffer_.get(), used_));
        used_ = 0;
    }

    // At most a buffer's worth per call: the kernel took several times as
    // long to copy 16 MB of the mapped input in one call as in sixteen calls
    // of 1 MB.
    void writeAll(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), kBuffer));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                fail(written < 0 ? errno : EIO);
            bytes.remove_prefix(static_cast<size_t>(written));
        }
    }

    std::string             path_;
    int                     fd_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBuffer);
    size_t                  used_ = 0;
};

}  // namespace

std::string objText(const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    checkPositions(mesh, positions);
    if (!readFromText(mesh))
        return generatedText(mesh, positions);
    std::string out;
    out.reserve(mesh.text.view().size());
    putEditedText(mesh, positions, kWriteWindow, [&](std::string_view bytes) { out += bytes; });
    return out;
}

void writeObjFile(const ObjMesh& mesh, const std::vector<Vec3d>& positions, const std::string& path,
                  size_t windowBytes)
{
    checkPositions(mesh, positions);
    FileOut out(path);
    stopForTest("writing");
    if (readFromText(mesh))
        putEditedText(mesh, positions, windowBytes, [&](std::string_view bytes) { out.put(bytes); });
    else
        out.put(generatedText(mesh, positions));
    out.close();
}

}  // namespace simhost::cli
