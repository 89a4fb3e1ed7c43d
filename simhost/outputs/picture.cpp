#include "simhost/outputs/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace simhost::cli {

namespace {

constexpr double kMargin = 60.0;
constexpr double kTitleHeight = 30.0;

// Up to these many moving points, each gets rings and a dashed line from
// where it was; beyond, small dots, and none at all past kMovingDots when
// their polygons already show where they went.
constexpr size_t kMovingRings = 200;
constexpr size_t kMovingDots = 2000;
// Polygon edges are drawn once they are on average this many pixels long;
// shorter ones would only darken the fill (and cost most of the drawing).
constexpr double kEdgeShown = 5.0;
// Up to these many handles, each gets a small square.
constexpr size_t kHandleSquares = 400;
// A layer with more polygons than this, or whose edges are on average
// shorter than kVectorEdge pixels, goes into an SVG as one embedded image:
// its vectors would be megabytes of detail too fine to see.
constexpr size_t kVectorPolygons = 100000;
constexpr double kVectorEdge = 2.0;

struct Colour {
    double r, g, b;
};
constexpr Colour kPaper{1.0, 1.0, 1.0};
constexpr Colour kBackgroundFill{0.90, 0.90, 0.90};
constexpr Colour kBackgroundEdge{0.55, 0.55, 0.55};
constexpr Colour kForegroundFill{0.80, 0.88, 1.00};
constexpr Colour kForegroundEdge{0.20, 0.35, 0.70};
constexpr Colour kBeforeEdge{0.55, 0.62, 0.80};
constexpr Colour kHandle{0.15, 0.15, 0.15};
constexpr Colour kMoving{0.05, 0.30, 0.85};
constexpr Colour kOverlay{0.85, 0.10, 0.10};
constexpr Colour kText{0.10, 0.10, 0.10};

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void setColour(cairo_t* cr, Colour c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

const char* axisName(Axis axis)
{
    switch (axis) {
    case Axis::X:
        return "x";
    case Axis::Y:
        return "y";
    case Axis::Z:
        return "z";
    }
    return "";
}

// Right and up on the picture for each viewing axis, seen from its positive
// side: along z, x right and y up; along y, x right and -z up; along x, -z
// right and y up.
void planar(Axis axis, const Vec3d& p, double* u, double* v)
{
    switch (axis) {
    case Axis::X:
        *u = -p.z;
        *v = p.y;
        break;
    case Axis::Y:
        *u = p.x;
        *v = -p.z;
        break;
    case Axis::Z:
        *u = p.x;
        *v = p.y;
        break;
    }
}

struct Point2 {
    double x, y;
};

// The polygons of one layer of the picture, already in picture coordinates.
struct PolygonLayer {
    std::vector<Point2> corners;
    std::vector<size_t> starts;  // polygon i: corners[starts[i] .. starts[i + 1])
    double              edgeLength = 0.0;  // mean edge length in pixels

    size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
};

class Painter {
public:
    Painter(cairo_t* cr, const RunResult& result, const View& view, const PictureOptions& options, bool svg)
        : cr_(cr), result_(result), view_(view), options_(options), svg_(svg)
    {
    }

    void paint()
    {
        setColour(cr_, kPaper);
        cairo_paint(cr_);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_BEVEL);
        polygons();
        handles();
        movingPoints();
        overlay();
        numbers();
        legend();
    }

private:
    Point2 at(const Vec3d& p) const
    {
        Point2 q{};
        view_.toPicture(p, &q.x, &q.y);
        return q;
    }

    PolygonLayer layer(bool foreground, bool movedOnly, const std::vector<Vec3d>& positions) const
    {
        const Mesh& mesh = result_.before();
        PolygonLayer layer;
        double perimeter = 0.0;
        size_t edges = 0;
        for (MeshPolygon polygon : mesh.polygons()) {
            if ((result_.foreground.count(polygon.layer) != 0) != foreground)
                continue;
            if (movedOnly && std::none_of(polygon.vertices.begin(), polygon.vertices.end(),
                                          [&](int32_t v) { return result_.moved(static_cast<size_t>(v)); }))
                continue;
            size_t start = layer.corners.size();
            if (layer.starts.empty())
                layer.starts.push_back(start);
            double area = 0.0;
            for (int32_t v : polygon.vertices)
                layer.corners.push_back(at(positions[static_cast<size_t>(v)]));
            size_t n = layer.corners.size() - start;
            for (size_t i = 0; i < n; ++i) {
                const Point2& a = layer.corners[start + i];
                const Point2& b = layer.corners[start + (i + 1) % n];
                area += a.x * b.y - b.x * a.y;
                perimeter += std::hypot(b.x - a.x, b.y - a.y);
            }
            edges += n;
            // Every polygon turning the same way, so that one path of them
            // all, filled by the nonzero rule, covers each one: a closed
            // mesh's back faces would otherwise cut holes in its front.
            if (area < 0)
                std::reverse(layer.corners.begin() + static_cast<std::ptrdiff_t>(start), layer.corners.end());
            layer.starts.push_back(layer.corners.size());
        }
        layer.edgeLength = edges == 0 ? 0.0 : perimeter / static_cast<double>(edges);
        return layer;
    }

    void addPath(cairo_t* cr, const PolygonLayer& layer) const
    {
        cairo_new_path(cr);
        for (size_t i = 0; i < layer.size(); ++i) {
            cairo_move_to(cr, layer.corners[layer.starts[i]].x, layer.corners[layer.starts[i]].y);
            for (size_t k = layer.starts[i] + 1; k < layer.starts[i + 1]; ++k)
                cairo_line_to(cr, layer.corners[k].x, layer.corners[k].y);
            cairo_close_path(cr);
        }
    }

    // Edges fade as polygons get small, and are left out once they would
    // only darken the fill.
    static double edgeAlpha(const PolygonLayer& layer)
    {
        return layer.edgeLength < kEdgeShown ? 0.0 : std::clamp(layer.edgeLength / 15.0, 0.35, 1.0);
    }

    // One path for the whole layer: filled once, its edges stroked once.
    void fillLayer(cairo_t* cr, const PolygonLayer& layer, Colour fill, double fillAlpha, Colour edge,
                   double width) const
    {
        if (layer.size() == 0)
            return;
        addPath(cr, layer);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        setColour(cr, fill, fillAlpha);
        double alpha = edgeAlpha(layer);
        if (alpha == 0.0) {
            cairo_fill(cr);
            return;
        }
        cairo_fill_preserve(cr);
        setColour(cr, edge, alpha);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    }

    // Where the moved polygons were: their outline (dashed while they are
    // few), or a faint fill once their edges would only darken it.
    void outlineLayer(cairo_t* cr, const PolygonLayer& layer) const
    {
        if (edgeAlpha(layer) == 0.0) {
            fillLayer(cr, layer, kBeforeEdge, 0.35, kBeforeEdge, 1.0);
            return;
        }
        if (layer.size() == 0)
            return;
        addPath(cr, layer);
        const double dash[] = {4.0, 3.0};
        if (layer.size() <= kMovingRings)
            cairo_set_dash(cr, dash, 2, 0.0);
        setColour(cr, kBeforeEdge, edgeAlpha(layer));
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }

    // Paints a layer with paint(context): as vectors, or, in an SVG, as one
    // embedded image when the layer is too dense for its vectors to show
    // more than the image would.
    template <typename Paint>
    void drawLayer(const PolygonLayer& layer, const Paint& paint)
    {
        bool vectors = !svg_ || (layer.size() <= kVectorPolygons && layer.edgeLength >= kVectorEdge);
        if (vectors) {
            paint(cr_);
            return;
        }
        SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view_.width, view_.height),
                         cairo_surface_destroy);
        ContextPtr cr(cairo_create(image.get()), cairo_destroy);
        cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_BEVEL);
        paint(cr.get());
        cr.reset();
        cairo_set_source_surface(cr_, image.get(), 0, 0);
        cairo_paint(cr_);
    }

    void polygons()
    {
        std::vector<Vec3d> before;
        before.reserve(result_.before().points().size());
        for (const MeshPoint& p : result_.before().points())
            before.push_back(p.position);
        // Background layers first, under everything else.
        PolygonLayer background = layer(false, false, result_.after);
        drawLayer(background, [&](cairo_t* cr) {
            fillLayer(cr, background, kBackgroundFill, 1.0, kBackgroundEdge, 0.8);
        });
        // Foreground polygons that moved: where they were.
        PolygonLayer was = layer(true, true, before);
        drawLayer(was, [&](cairo_t* cr) { outlineLayer(cr, was); });
        PolygonLayer now = layer(true, false, result_.after);
        drawLayer(now, [&](cairo_t* cr) { fillLayer(cr, now, kForegroundFill, 0.85, kForegroundEdge, 1.2); });
    }

    void handles()
    {
        if (result_.handles.size() > kHandleSquares && !options_.allHandleNumbers)
            return;
        cairo_new_path(cr_);
        for (const Handle& h : result_.handles) {
            Point2 q = at(h.position);
            cairo_rectangle(cr_, q.x - 3.0, q.y - 3.0, 6.0, 6.0);
        }
        setColour(cr_, kHandle);
        cairo_set_line_width(cr_, 1.0);
        cairo_stroke(cr_);
    }

    void movingPoints()
    {
        const auto& points = result_.before().points();
        std::vector<size_t> moved;
        for (size_t i = 0; i < points.size(); ++i) {
            if (result_.moved(i))
                moved.push_back(i);
        }
        const auto& runs = result_.before().polygons().layerRuns();
        bool polygonsShowThem = std::any_of(runs.begin(), runs.end(), [&](const PolygonList::LayerRun& run) {
            return result_.foreground.count(run.layer) != 0;
        });
        if (moved.empty() || (moved.size() > kMovingDots && polygonsShowThem)) {
            movingMarks_ = moved.empty();
            return;
        }
        bool rings = moved.size() <= kMovingRings;
        double radius = rings ? 4.0 : 1.2;
        if (rings) {
            cairo_new_path(cr_);
            for (size_t i : moved) {
                Point2 from = at(points[i].position);
                Point2 to = at(result_.after[i]);
                cairo_move_to(cr_, from.x, from.y);
                cairo_line_to(cr_, to.x, to.y);
            }
            const double dash[] = {2.0, 3.0};
            cairo_set_dash(cr_, dash, 2, 0.0);
            setColour(cr_, kMoving, 0.6);
            cairo_set_line_width(cr_, 1.0);
            cairo_stroke(cr_);
            cairo_set_dash(cr_, nullptr, 0, 0.0);
        }
        // Where they were: rings (or faint dots); where they are: dots.
        cairo_new_path(cr_);
        for (size_t i : moved) {
            Point2 from = at(points[i].position);
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, from.x, from.y, radius, 0, 2 * M_PI);
        }
        if (rings) {
            setColour(cr_, kMoving);
            cairo_set_line_width(cr_, 1.5);
            cairo_stroke(cr_);
        } else {
            setColour(cr_, kMoving, 0.35);
            cairo_fill(cr_);
        }
        cairo_new_path(cr_);
        for (size_t i : moved) {
            Point2 to = at(result_.after[i]);
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, to.x, to.y, radius, 0, 2 * M_PI);
        }
        setColour(cr_, kMoving);
        cairo_fill(cr_);
    }

    // The tool's drawing calls, replayed: moves set the pen, lines run from
    // the pen, circles stand around the pen with the radius in model units
    // (at least a few pixels, so that a mark stays visible on a big mesh).
    void overlay()
    {
        Point2 pen{};
        cairo_new_path(cr_);
        for (const WireCall& call : result_.drawing) {
            Vec3d p{call.point[0], call.point[1], call.point[2]};
            switch (call.kind) {
            case WireKind::MoveTo:
                pen = at(p);
                cairo_move_to(cr_, pen.x, pen.y);
                break;
            case WireKind::LineTo:
                pen = at(p);
                cairo_line_to(cr_, pen.x, pen.y);
                break;
            case WireKind::Circle:
                cairo_new_sub_path(cr_);
                cairo_arc(cr_, pen.x, pen.y, std::max(call.radius * view_.scale, 5.0), 0, 2 * M_PI);
                cairo_move_to(cr_, pen.x, pen.y);
                break;
            }
        }
        setColour(cr_, kOverlay);
        cairo_set_line_width(cr_, 2.0);
        cairo_stroke(cr_);
    }

    void numbers()
    {
        std::vector<int32_t> shown = numberedHandles(result_, view_, options_.allHandleNumbers);
        std::set<int32_t> picked;
        for (const Vec3d& c : overlayCentres(result_)) {
            int32_t h = handleNear(result_.drawingHandles, view_, c);
            if (h >= 0)
                picked.insert(h);
        }
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, 10.0);
        for (int32_t index : shown) {
            bool pick = picked.count(index) != 0;
            const std::vector<Handle>& from = pick ? result_.drawingHandles : result_.handles;
            if (static_cast<size_t>(index) >= from.size())
                continue;
            Point2 q = at(from[static_cast<size_t>(index)].position);
            std::string label = std::to_string(index);
            cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                   pick ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr_, pick ? 12.0 : 10.0);
            // A white halo keeps the number readable over the mesh.
            cairo_move_to(cr_, q.x + 6.0, q.y + 13.0);
            cairo_text_path(cr_, label.c_str());
            setColour(cr_, kPaper, 0.9);
            cairo_set_line_width(cr_, 3.0);
            cairo_stroke_preserve(cr_);
            setColour(cr_, pick ? kOverlay : kText);
            cairo_fill(cr_);
        }
    }

    void legend()
    {
        setColour(cr_, kText);
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr_, 14.0);
        std::string title = "KR_Tavro_Mek: " + result_.sessionName + " on " + result_.meshName + ", seen along " +
                            axisName(view_.axis);
        cairo_move_to(cr_, 12.0, 22.0);
        cairo_show_text(cr_, title.c_str());

        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, 11.0);
        double y = view_.height - 14.0;
        double x = 12.0;
        auto entry = [&](auto&& mark, const char* text) {
            mark(x + 6.0, y - 4.0);
            cairo_move_to(cr_, x + 16.0, y);
            setColour(cr_, kText);
            cairo_show_text(cr_, text);
            cairo_text_extents_t extents;
            cairo_text_extents(cr_, text, &extents);
            x += 16.0 + extents.x_advance + 18.0;
        };
        if (movingMarks_) {
            entry([&](double cx, double cy) {
                setColour(cr_, kMoving);
                cairo_set_line_width(cr_, 1.5);
                cairo_new_path(cr_);
                cairo_arc(cr_, cx, cy, 4.0, 0, 2 * M_PI);
                cairo_stroke(cr_);
            }, "moving point before");
            entry([&](double cx, double cy) {
                setColour(cr_, kMoving);
                cairo_new_path(cr_);
                cairo_arc(cr_, cx, cy, 4.0, 0, 2 * M_PI);
                cairo_fill(cr_);
            }, "after");
        } else {
            entry([&](double cx, double cy) {
                setColour(cr_, kBeforeEdge, 0.35);
                cairo_rectangle(cr_, cx - 5.0, cy - 4.0, 10.0, 8.0);
                cairo_fill(cr_);
            }, "the edited polygons before");
            entry([&](double cx, double cy) {
                setColour(cr_, kForegroundFill, 0.85);
                cairo_rectangle(cr_, cx - 5.0, cy - 4.0, 10.0, 8.0);
                cairo_fill(cr_);
            }, "after");
        }
        if (result_.handles.size() <= kHandleSquares || options_.allHandleNumbers) {
            entry([&](double cx, double cy) {
                setColour(cr_, kHandle);
                cairo_set_line_width(cr_, 1.0);
                cairo_rectangle(cr_, cx - 3.0, cy - 3.0, 6.0, 6.0);
                cairo_stroke(cr_);
            }, "handle (number)");
        }
        entry([&](double cx, double cy) {
            setColour(cr_, kOverlay);
            cairo_set_line_width(cr_, 2.0);
            cairo_new_path(cr_);
            cairo_move_to(cr_, cx - 6.0, cy);
            cairo_line_to(cr_, cx + 6.0, cy);
            cairo_stroke(cr_);
        }, "the tool's line and picked points (handle numbers)");
    }

public:
    // The model positions of the overlay's circles: the picked points.
    static std::vector<Vec3d> overlayCentres(const RunResult& result)
    {
        std::vector<Vec3d> centres;
        Vec3d pen;
        for (const WireCall& call : result.drawing) {
            if (call.kind == WireKind::MoveTo)
                pen = Vec3d{call.point[0], call.point[1], call.point[2]};
            else if (call.kind == WireKind::Circle)
                centres.push_back(pen);
        }
        return centres;
    }

    // The handle nearest a model position (the first of coinciding ones, as
    // a pick takes it) if it is drawn within a pixel of it, or -1: the
    // overlay's points are single precision.
    static int32_t handleNear(const std::vector<Handle>& handles, const View& view, const Vec3d& c)
    {
        int32_t best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (const Handle& h : handles) {
            double d = std::hypot(h.position.x - c.x, h.position.y - c.y, h.position.z - c.z);
            if (d < bestDistance) {
                bestDistance = d;
                best = h.index;
            }
        }
        return bestDistance * view.scale <= 1.0 ? best : -1;
    }

private:
    cairo_t*              cr_;
    const RunResult&      result_;
    const View&           view_;
    const PictureOptions& options_;
    bool                  svg_;
    bool                  movingMarks_ = true;  // the moving points have their own marks
};

void check(cairo_status_t status, const std::string& path)
{
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write picture \"" + path + "\": " + cairo_status_to_string(status));
}

}  // namespace

View View::fit(const RunResult& result, Axis axis, int width, int height)
{
    double lo[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double hi[2] = {-lo[0], -lo[1]};
    auto include = [&](const Vec3d& p) {
        double u = 0;
        double v = 0;
        planar(axis, p, &u, &v);
        lo[0] = std::min(lo[0], u);
        hi[0] = std::max(hi[0], u);
        lo[1] = std::min(lo[1], v);
        hi[1] = std::max(hi[1], v);
    };
    for (const MeshPoint& p : result.before().points())
        include(p.position);
    for (const Vec3d& p : result.after)
        include(p);
    for (const Handle& h : result.handles)
        include(h.position);
    View view;
    view.axis = axis;
    view.width = width;
    view.height = height;
    if (!(lo[0] <= hi[0])) {
        lo[0] = lo[1] = -1;
        hi[0] = hi[1] = 1;
    }
    double spanU = std::max(hi[0] - lo[0], 1e-9);
    double spanV = std::max(hi[1] - lo[1], 1e-9);
    double usableW = width - 2 * kMargin;
    double usableH = height - 2 * kMargin - kTitleHeight;
    view.scale = std::min(usableW / spanU, usableH / spanV);
    if (!std::isfinite(view.scale) || view.scale <= 0)
        view.scale = 1.0;
    double centreU = (lo[0] + hi[0]) / 2;
    double centreV = (lo[1] + hi[1]) / 2;
    view.offsetX = width / 2.0 - centreU * view.scale;
    view.offsetY = (height + kTitleHeight) / 2.0 + centreV * view.scale;
    return view;
}

void View::toPicture(const Vec3d& p, double* x, double* y) const
{
    double u = 0;
    double v = 0;
    planar(axis, p, &u, &v);
    *x = offsetX + u * scale;
    *y = offsetY - v * scale;
}

std::vector<int32_t> numberedHandles(const RunResult& result, const View& view, bool allHandleNumbers)
{
    std::set<int32_t> shown;
    if (allHandleNumbers || result.handles.size() <= kHandleNumbers) {
        for (const Handle& h : result.handles)
            shown.insert(h.index);
    } else {
        // Moving handles stand where moved points are now.
        std::set<std::tuple<double, double, double>> movedAt;
        for (size_t i = 0; i < result.after.size(); ++i) {
            if (result.moved(i))
                movedAt.insert({result.after[i].x, result.after[i].y, result.after[i].z});
        }
        if (!movedAt.empty() && movedAt.size() <= kMovingNumbers) {
            for (const Handle& h : result.handles) {
                if (movedAt.count({h.position.x, h.position.y, h.position.z}) != 0)
                    shown.insert(h.index);
            }
        }
    }
    for (const Vec3d& c : Painter::overlayCentres(result)) {
        int32_t h = Painter::handleNear(result.drawingHandles, view, c);
        if (h >= 0)
            shown.insert(h);
    }
    return {shown.begin(), shown.end()};
}

void drawPicture(const RunResult& result, const PictureOptions& options, PictureFormat format, const std::string& path)
{
    View view = View::fit(result, options.axis);
    bool svg = format == PictureFormat::Svg;
    SurfacePtr surface(svg ? cairo_svg_surface_create(path.c_str(), view.width, view.height)
                           : cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.width, view.height),
                       cairo_surface_destroy);
    check(cairo_surface_status(surface.get()), path);
    ContextPtr context(cairo_create(surface.get()), cairo_destroy);
    Painter(context.get(), result, view, options, svg).paint();
    check(cairo_status(context.get()), path);
    context.reset();
    if (svg) {
        cairo_surface_finish(surface.get());
        check(cairo_surface_status(surface.get()), path);
    } else {
        check(cairo_surface_write_to_png(surface.get(), path.c_str()), path);
    }
}

void releaseDrawingCaches()
{
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace simhost::cli
