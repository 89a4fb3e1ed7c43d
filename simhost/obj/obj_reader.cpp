// Reading OBJ text strictly: every statement and number is checked, and the
// first fault is reported with its line and column. Statements that the
// host's mesh has no use for are checked and kept in the text.
//
// A big text is read in pieces, each a run of whole statements, on all
// cores, in two passes. The first counts each piece's statements by kind; from
// those counts every piece knows, before it reads a number, how many points,
// texture coordinates, normals and objects come before it (which is all that
// relative indices, range checks and layers need), and where its points and
// polygons go in the mesh's arrays, which are made once at their full size.
// The second pass reads each piece into its place. A piece stops at its first
// fault; the first piece in file order that has one gives the message, which
// is so the same as reading the whole text in one piece would give.
//
// Nothing between the passes goes page by page on one thread: the mapped
// file's pages come in as the first pass reads them, the arrays' fresh pages
// are first written on all threads before they are filled, and a file's
// pieces are given back by the threads that read them.
#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>

#include "simhost/obj/fresh_pages.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/obj_pieces.h"
#include "simhost/obj/test_stop.h"
#include "simhost/obj/usable_cores.h"

namespace simhost::cli {

namespace {

using namespace obj_detail;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kSmallestPiece = size_t{1} << 20;
constexpr size_t kLargestPiece = size_t{16} << 20;

// Where the first line starts: after a byte-order mark, which is kept in the
// text but read past; columns on the first line count from after it, as an
// editor shows them.
size_t textStart(std::string_view text)
{
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// "FILE:LINE:COLUMN: "; the column counts bytes from 1. Lines end at LF, CRLF
// or CR. Counted when a message needs it, so a mesh read without fault keeps
// no table of lines.
std::string where(std::string_view text, const std::string& name, size_t offset)
{
    size_t line = 1;
    size_t lineStart = textStart(text);
    for (size_t i = lineStart; i < offset; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    return name + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1) + ": ";
}

// Runs work(i) for every i below count on up to threads threads, the
// calling one among them.
template <typename Work>
void onThreads(size_t count, unsigned threads, const Work& work)
{
    if (count == 0)
        return;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    const size_t extra = std::min<size_t>(threads, count) - 1;
    for (size_t t = 0; t < extra; ++t)
        helpers.emplace_back(worker);
    worker();
    for (std::thread& t : helpers)
        t.join();
}

struct ReadPlan {
    unsigned threads = 1;
    size_t   pieceBytes = kSmallestPiece;
};

// About eight pieces a thread, so that a thread that finishes early takes
// another, and no thread without a piece.
ReadPlan planRead(size_t textBytes, const ObjReadOptions& options)
{
    const unsigned cores = options.threads != 0 ? options.threads : usableCores();
    ReadPlan plan;
    plan.pieceBytes = options.chunkBytes != 0 ? options.chunkBytes
                                              : std::clamp(textBytes / (size_t{cores} * 8), kSmallestPiece, kLargestPiece);
    const size_t pieces = std::max<size_t>(1, (textBytes + plan.pieceBytes - 1) / plan.pieceBytes);
    plan.threads = static_cast<unsigned>(std::min<size_t>(cores, pieces));
    return plan;
}

class Reader {
public:
    Reader(MeshText text, const std::string& name, const ObjReadOptions& options, bool giveBack)
        : name_(name), text_(text.view()), giveBack_(giveBack)
    {
        result_.text = std::move(text);
        const ReadPlan plan = planRead(text_.size(), options);
        threads_ = plan.threads;
        pieceBytes_ = plan.pieceBytes;
    }

    ObjMesh read()
    {
        const std::vector<size_t> bounds = pieceBounds();
        result_.text.startSums(bounds);
        const std::vector<PieceCounts> counts = countPieces(bounds);
        std::vector<PieceStart> starts(counts.size());
        const PieceStart total = pieceStarts(counts, starts);
        stopForTest("reading");

        // Beyond the most points a mesh can have, reading stops with a fault
        // before anything is put in the arrays.
        const size_t pointCount = static_cast<size_t>(std::min(total.points, kMostPoints));
        std::vector<MeshPoint>& points = result_.mesh.points();
        std::vector<size_t> polygonStarts;
        std::vector<int32_t> corners;
        FreshPages fresh;
        reserveFresh(points, pointCount, fresh);
        reserveFresh(result_.vertexAt, pointCount, fresh);
        reserveFresh(polygonStarts, static_cast<size_t>(total.polygons) + 1, fresh);
        reserveFresh(corners, static_cast<size_t>(total.corners), fresh);
        fresh.write([this](size_t count, const auto& work) { onThreads(count, threads_, work); });
        points.resize(pointCount);
        result_.vertexAt.resize(pointCount);
        polygonStarts.resize(static_cast<size_t>(total.polygons) + 1);
        corners.resize(static_cast<size_t>(total.corners));
        const Arrays arrays{points.data(), result_.vertexAt.data(), polygonStarts.data(), corners.data()};

        std::vector<PieceResult> results(counts.size());
        onThreads(counts.size(), threads_, [&](size_t i) {
            try {
                readPiece(text_, bounds[i], bounds[i + 1], starts[i], counts[i], arrays, results[i]);
                result_.text.sumPiece(i, 1);
            } catch (...) {
                results[i].error = std::current_exception();
            }
            // Read, the piece's pages of the file need not count in the
            // process's memory; a fault's message reads them in again.
            if (giveBack_)
                result_.text.dropPages(bounds[i], bounds[i + 1]);
        });
        std::vector<PolygonList::LayerRun> runs = stitch(results);

        if (points.empty())
            throw MeshError(name_ + ": no vertex (\"v\" statement) in the file, so no mesh to edit");
        PolygonList polygons;
        polygons.adopt(std::move(polygonStarts), std::move(corners), std::move(runs));
        // Every vertex was checked as it was read: one of the points before it.
        result_.mesh.adoptPolygons(std::move(polygons), Mesh::VerticesChecked{});
        for (const auto& [keyword, first] : unknown_) {
            std::string times = first.second > 1 ? " (" + std::to_string(first.second) + " times)" : "";
            result_.warnings.push_back(where(text_, name_, first.first) + "warning: statement " + inQuotes(keyword) +
                                       " is not read; kept as it is" + times);
        }
        result_.text.confirmUnchanged();
        return std::move(result_);
    }

private:
    // Where each piece of the text starts, and the end of the last.
    std::vector<size_t> pieceBounds() const
    {
        const size_t start = textStart(text_);
        std::string_view opening = text_.substr(start, 2);
        if (opening == "\xFF\xFE" || opening == "\xFE\xFF")
            fail(start, "UTF-16 text; save the mesh as UTF-8 or ASCII");
        std::vector<size_t> bounds{start};
        while (bounds.back() < text_.size())
            bounds.push_back(pieceBoundary(text_, bounds.back() + pieceBytes_ - 1));
        return bounds;
    }

    // The first pass: each piece's statements by kind.
    std::vector<PieceCounts> countPieces(const std::vector<size_t>& bounds) const
    {
        const size_t pieces = bounds.size() - 1;
        std::vector<PieceCounts> counts(pieces);
        std::vector<std::exception_ptr> countErrors(pieces);
        onThreads(pieces, threads_, [&](size_t i) {
            try {
                // A mapped file's pages come in here, as the piece's thread
                // first reads them: populating each piece at once took this
                // pass twice as long, the threads' calls waiting on each
                // other.
                counts[i] = countPiece(text_, bounds[i], bounds[i + 1]);
                result_.text.sumPiece(i, 0);
            } catch (...) {
                countErrors[i] = std::current_exception();
            }
        });
        for (size_t i = 0; i < pieces; ++i) {
            if (countErrors[i])
                std::rethrow_exception(countErrors[i]);
            if (counts[i].nul)
                fail(*counts[i].nul, "NUL byte: this is not OBJ text (UTF-16 without a byte-order mark, or binary data)");
        }
        return counts;
    }

    // What comes before each piece; the whole text's counts.
    static PieceStart pieceStarts(const std::vector<PieceCounts>& counts, std::vector<PieceStart>& starts)
    {
        PieceStart total;
        for (size_t i = 0; i < counts.size(); ++i) {
            starts[i] = total;
            const PieceCounts& c = counts[i];
            if (c.objects != 0 && total.objects + c.objects >= 2)
                total.layerFirstPoint = total.points + c.pointsAtLastObject;
            total.add(c);
        }
        return total;
    }

    // The pieces' results in file order: the first fault, the layer names,
    // the polygons' layer runs and the statements kept unread.
    std::vector<PolygonList::LayerRun> stitch(std::vector<PieceResult>& results)
    {
        std::vector<PolygonList::LayerRun> runs;
        result_.layerNames.emplace_back();
        int64_t objects = 0;
        for (PieceResult& piece : results) {
            if (piece.error)
                std::rethrow_exception(piece.error);
            for (std::string& objectName : piece.objectNames) {
                if (++objects == 1)
                    result_.layerNames[0] = std::move(objectName);  // what came before the first object joins it
                else
                    result_.layerNames.push_back(std::move(objectName));
            }
            if (piece.fault)
                failAt(*piece.fault);
            for (const PolygonList::LayerRun& run : piece.runs) {
                if (runs.empty() || runs.back().layer != run.layer)
                    runs.push_back(run);
            }
            for (auto& [keyword, first] : piece.unknown) {
                auto [entry, added] = unknown_.try_emplace(keyword, first);
                if (!added)
                    entry->second.second += first.second;
            }
        }
        return runs;
    }

    [[noreturn]] void fail(size_t offset, const std::string& what) const
    {
        throw MeshError(where(text_, name_, offset) + what);
    }

    std::string layerText(int32_t layer) const
    {
        const std::string& name = result_.layerNames.at(static_cast<size_t>(layer - 1));
        return name.empty() ? "layer " + std::to_string(layer)
                            : "object " + inQuotes(name) + " (layer " + std::to_string(layer) + ")";
    }

    [[noreturn]] void failAt(const Fault& fault) const
    {
        if (fault.foreignVertex < 0)
            fail(fault.offset, fault.what);
        const int32_t of = result_.mesh.points().at(static_cast<size_t>(fault.foreignVertex)).layer;
        fail(fault.offset, "vertex " + std::to_string(fault.foreignVertex + 1) + " belongs to " + layerText(of) +
                               "; a face may use only the vertices of its own object, here " +
                               layerText(fault.faceLayer));
    }

    const std::string& name_;
    ObjMesh            result_;
    std::string_view   text_;
    bool               giveBack_ = false;  // a file's pages given back as each piece is read
    unsigned           threads_ = 1;
    size_t             pieceBytes_ = kSmallestPiece;
    std::map<std::string, std::pair<size_t, int>> unknown_;  // keyword -> first offset, times
};

// Reads text; a fault found in a file that changed under the reader is the
// change's, and said so.
ObjMesh readChecked(MeshText text, const std::string& name, const ObjReadOptions& options, bool giveBack)
{
    const MeshText read = text;
    Reader reader(std::move(text), name, options, giveBack);
    try {
        return reader.read();
    } catch (const MeshChanged&) {
        throw;
    } catch (...) {
        read.confirmUnchanged(true);
        throw;
    }
}

}  // namespace

unsigned readerThreads(size_t textBytes, const ObjReadOptions& options)
{
    return planRead(textBytes, options).threads;
}

ObjMesh readObj(MeshText text, const std::string& name, const ObjReadOptions& options)
{
    return readChecked(std::move(text), name, options, false);
}

ObjMesh readObj(std::string text, const std::string& name, const ObjReadOptions& options)
{
    return readObj(MeshText::ofString(std::move(text)), name, options);
}

ObjMesh readObjFile(const std::string& path, const ObjReadOptions& options)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw MeshError("cannot read mesh " + inQuotes(path) + ": it is a directory, not an OBJ file");
    MeshText text;
    try {
        text = MeshText::ofFile(path);
    } catch (const std::runtime_error& e) {
        throw MeshError("cannot read mesh " + inQuotes(path) + ": " + e.what());
    }
    // The text is read again only to write the edited mesh, stretch by
    // stretch: until then its pages need not count in the process's memory.
    ObjMesh mesh = readChecked(std::move(text), path, options, true);
    // The pages that two pieces share, which neither gave back.
    mesh.text.dropPages(0, mesh.text.view().size());
    return mesh;
}

}  // namespace simhost::cli
