/*
 * Builds a bumpy torus of about the requested number of points and streams it to a text file.
 * scanShape and writeScanObj both size the grid through gridFor, so counts asked for ahead match
 * the mesh written. Points go out ring by ring, then the faces, whose indices rely on that order.
 * Text collects in Out's buffer and reaches the file when the buffer fills and at close(), which
 * is also where write errors surface.
 */
#include "bench/scan_mesh.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrobench {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMajor = 40.0;  // radius of the ring, millimetres
constexpr double kMinor = 12.0;  // radius of the tube

struct Grid {
    int64_t rings = 3;     // around the ring
    int64_t segments = 3;  // around the tube
};

// About three times as many rings as segments, as the ring is that much longer.
Grid gridFor(int64_t points)
{
    Grid grid;
    // The floor of three keeps wrap-around faces from folding onto themselves. A request for 100
    // gives sqrt(33.3), rounded to 6 segments, then 100 / 6, rounded to 17 rings: 102 points. A
    // request for 1 gives 3 x 3.
    grid.segments = std::max<int64_t>(3, std::llround(std::sqrt(static_cast<double>(points) / 3.0)));
    grid.rings = std::max<int64_t>(3, std::llround(static_cast<double>(points) / static_cast<double>(grid.segments)));
    return grid;
}

// Bumps of a few tenths of a millimetre, as a scanned surface has.
double bump(double u, double v)
{
    // Whole-number frequencies make the bumps repeat after a full turn of u or v, so the surface
    // closes without a step. The sum stays within 0.47 either way.
    return 0.35 * std::sin(23.0 * u) * std::cos(17.0 * v) + 0.12 * std::sin(71.0 * u + 5.0 * v);
}

class Out {
public:
    explicit Out(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb"))
    {
        if (file_ == nullptr)
            throw std::runtime_error("cannot write \"" + path + "\"");
    }
    ~Out()
    {
        // Without a close(), as when an exception unwinds, the file is closed but text still in
        // the buffer is dropped.
        if (file_ != nullptr)
            std::fclose(file_);
    }

    void text(const char* s)
    {
        for (; *s != '\0'; ++s)
            byte(*s);
    }
    void fixed(double value)
    {
        room(40);
        end_ = std::to_chars(end_, buffer_ + kSize, value, std::chars_format::fixed, 6).ptr;
    }
    void whole(int64_t value)
    {
        room(24);
        end_ = std::to_chars(end_, buffer_ + kSize, value).ptr;
    }
    void byte(char c)
    {
        room(1);
        *end_++ = c;
    }
    void close()
    {
        flush();
        bool failed = std::ferror(file_) != 0;
        // fclose stands first so that it runs even after an earlier error; clearing file_ then
        // keeps the destructor from closing it again.
        failed = std::fclose(file_) != 0 || failed;
        file_ = nullptr;
        if (failed)
            throw std::runtime_error("cannot write \"" + path_ + "\"");
    }

private:
    static constexpr size_t kSize = 1 << 20;

    void room(size_t n)
    {
        if (static_cast<size_t>(buffer_ + kSize - end_) < n)
            flush();
    }
    void flush()
    {
        std::fwrite(buffer_, 1, static_cast<size_t>(end_ - buffer_), file_);
        end_ = buffer_;
    }

    std::string path_;
    FILE*       file_;
    // Must stay declared before buffer_ and end_, which are initialised from it in this order.
    std::unique_ptr<char[]> storage_ = std::make_unique<char[]>(kSize);
    char*       buffer_ = storage_.get();
    char*       end_ = buffer_;
};

}  // namespace

ScanShape scanShape(int64_t points)
{
    Grid grid = gridFor(points);
    return ScanShape{grid.rings * grid.segments, 2 * grid.rings * grid.segments};
}

ScanShape writeScanObj(const std::string& path, int64_t points)
{
    const Grid grid = gridFor(points);
    Out out(path);
    out.text("# scan-like test mesh: a bumpy torus, one texture coordinate and one normal per point\n");
    out.text("o scan\n");
    for (int64_t r = 0; r < grid.rings; ++r) {
        const double u = 2.0 * kPi * static_cast<double>(r) / static_cast<double>(grid.rings);
        for (int64_t s = 0; s < grid.segments; ++s) {
            const double v = 2.0 * kPi * static_cast<double>(s) / static_cast<double>(grid.segments);
            const double tube = kMinor + bump(u, v);
            const double nx = std::cos(u) * std::cos(v), ny = std::sin(u) * std::cos(v), nz = std::sin(v);
            out.text("v ");
            out.fixed((kMajor + tube * std::cos(v)) * std::cos(u));
            out.byte(' ');
            out.fixed((kMajor + tube * std::cos(v)) * std::sin(u));
            out.byte(' ');
            out.fixed(tube * std::sin(v));
            out.text("\nvt ");
            out.fixed(static_cast<double>(r) / static_cast<double>(grid.rings));
            out.byte(' ');
            out.fixed(static_cast<double>(s) / static_cast<double>(grid.segments));
            out.text("\nvn ");
            out.fixed(nx);
            out.byte(' ');
            out.fixed(ny);
            out.byte(' ');
            out.fixed(nz);
            out.byte('\n');
        }
    }
    auto corner = [&](int64_t r, int64_t s) {
        // Indices start at 1, and the remainders join the last ring and segment to the first: in a
        // 3 x 3 grid, corner(2, 3) is 2 * 3 + 0 + 1 = 7.
        const int64_t n = (r % grid.rings) * grid.segments + (s % grid.segments) + 1;
        out.byte(' ');
        out.whole(n);
        out.byte('/');
        out.whole(n);
        out.byte('/');
        out.whole(n);
    };
    for (int64_t r = 0; r < grid.rings; ++r) {
        for (int64_t s = 0; s < grid.segments; ++s) {
            out.byte('f');
            // Both triangles share the diagonal and run counterclockwise seen from outside, in
            // agreement with the normals.
            corner(r, s), corner(r + 1, s), corner(r + 1, s + 1);
            out.text("\nf");
            corner(r, s), corner(r + 1, s + 1), corner(r, s + 1);
            out.byte('\n');
        }
    }
    out.close();
    return ScanShape{grid.rings * grid.segments, 2 * grid.rings * grid.segments};
}

}  // namespace tavrobench
