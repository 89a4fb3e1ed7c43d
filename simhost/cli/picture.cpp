/*
 * Draws the outcome of a run as a PNG or SVG picture with cairo. drawPicture fits a View to the
 * run, opens a surface of the view's size, has a Painter draw on it and then sees to it that the
 * file is written. View::fit measures the run through planar and View::toPicture places points
 * through it too, so what was measured and what is drawn lie in the same plane. The painter works
 * from back to front on one shared context, whose colour, line width, dash and current point carry
 * over from one step to the next. Cairo's errors become std::runtime_error in check.
 */
#include "simhost/cli/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace simhost::cli {

namespace {

// Left free on each of the four sides, in picture units. With the title height, an 800 by 600
// picture keeps 800 - 120 = 680 by 600 - 120 - 30 = 450 for the model.
constexpr double kMargin = 60.0;
constexpr double kTitleHeight = 30.0;

// Channels run from 0 to 1, as cairo takes them.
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

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test has to come first: for a text shorter than the ending the unsigned subtraction
    // would wrap round.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void setColour(cairo_t* cr, Colour c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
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
    // There is no default case, so a value outside the three axes would leave *u and *v untouched;
    // both callers set them to 0 beforehand.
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

// Borrows the context, the run and the view, so all three must outlive it. Methods set the colour
// and line width they need, and those that switch dashes on switch them off again.
class Painter {
public:
    Painter(cairo_t* cr, const RunResult& result, const View& view) : cr_(cr), result_(result), view_(view) {}

    void paint()
    {
        setColour(cr_, kPaper);
        cairo_paint(cr_);
        // The order of these calls is the stacking order: whatever is drawn later covers what is
        // already there. The moving points come after the overlay so that its lines do not hide
        // them.
        polygons();
        points();
        handles();
        overlay();
        movingPoints();
        legend();
    }

private:
    // Just x and y of the result carry meaning: they are picture coordinates, with y growing
    // downwards.
    Vec3d at(const Vec3d& p) const
    {
        Vec3d q;
        view_.toPicture(p, &q.x, &q.y);
        return q;
    }

    // Leaves the closed outline as the current path for the caller to fill or stroke. The
    // positions are indexed by point number; a number out of range, negative ones included, makes
    // at() throw std::out_of_range.
    void polygonPath(const MeshPolygon& polygon, const std::vector<Vec3d>& positions)
    {
        cairo_new_path(cr_);
        // On an empty path the first cairo_line_to acts as a move, so the first vertex needs no
        // case of its own.
        for (int32_t v : polygon.vertices) {
            Vec3d q = at(positions.at(static_cast<size_t>(v)));
            cairo_line_to(cr_, q.x, q.y);
        }
        cairo_close_path(cr_);
    }

    void polygons()
    {
        const Mesh& mesh = result_.mesh.mesh;
        // The loaded positions in point order, in the same form as result_.after, so that
        // polygonPath can draw either state.
        std::vector<Vec3d> before;
        for (const MeshPoint& p : mesh.points())
            before.push_back(p.position);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        // Background layers first, under everything else.
        for (const MeshPolygon& polygon : mesh.polygons()) {
            if (mesh.foreground().count(polygon.layer) != 0)
                continue;
            polygonPath(polygon, result_.after);
            setColour(cr_, kBackgroundFill);
            // Keeps the path for the stroke below; a plain cairo_fill would clear it and the edge
            // would be lost.
            cairo_fill_preserve(cr_);
            setColour(cr_, kBackgroundEdge);
            cairo_set_line_width(cr_, 1.0);
            cairo_stroke(cr_);
        }
        // Foreground polygons that moved: where they were, dashed.
        for (const MeshPolygon& polygon : mesh.polygons()) {
            // One moved vertex is enough to make the polygon's old outline differ from its new
            // one.
            bool moved = std::any_of(polygon.vertices.begin(), polygon.vertices.end(),
                                     [&](int32_t v) { return result_.moved(static_cast<size_t>(v)); });
            if (mesh.foreground().count(polygon.layer) == 0 || !moved)
                continue;
            polygonPath(polygon, before);
            const double dash[] = {4.0, 3.0};
            cairo_set_dash(cr_, dash, 2, 0.0);
            setColour(cr_, kBeforeEdge);
            cairo_set_line_width(cr_, 1.0);
            cairo_stroke(cr_);
            // The dash stays on the context until it is reset; without this the solid edges of the
            // next pass would be dashed too.
            cairo_set_dash(cr_, nullptr, 0, 0.0);
        }
        // Foreground polygons at their final positions, in a pass of their own after all dashed
        // outlines. The fill is slightly transparent, so those outlines and the background still
        // show through.
        for (const MeshPolygon& polygon : mesh.polygons()) {
            if (mesh.foreground().count(polygon.layer) == 0)
                continue;
            polygonPath(polygon, result_.after);
            cairo_set_source_rgba(cr_, kForegroundFill.r, kForegroundFill.g, kForegroundFill.b, 0.85);
            cairo_fill_preserve(cr_);
            setColour(cr_, kForegroundEdge);
            cairo_set_line_width(cr_, 1.5);
            cairo_stroke(cr_);
        }
    }

    void points()
    {
        setColour(cr_, kBackgroundEdge);
        for (const Vec3d& p : result_.after) {
            Vec3d q = at(p);
            // cairo_arc draws a line from the current point, if there is one, to the start of the
            // arc. Starting a new path prevents that stray line.
            cairo_new_path(cr_);
            cairo_arc(cr_, q.x, q.y, 1.5, 0, 2 * M_PI);
            cairo_fill(cr_);
        }
    }

    void handles()
    {
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, 10.0);
        cairo_set_line_width(cr_, 1.0);
        for (const Handle& h : result_.handles) {
            Vec3d q = at(h.position);
            setColour(cr_, kHandle);
            cairo_rectangle(cr_, q.x - 3.0, q.y - 3.0, 6.0, 6.0);
            cairo_stroke(cr_);
            std::string label = std::to_string(h.index);
            // Text is placed by the left end of its baseline, so this puts the number to the lower
            // right of the box, which reaches 3 units from its centre.
            cairo_move_to(cr_, q.x + 5.0, q.y + 12.0);
            cairo_show_text(cr_, label.c_str());
        }
    }

    // The tool's drawing calls, replayed: moves set the pen, lines run from
    // the pen, circles stand around the pen with the radius in model units.
    void overlay()
    {
        setColour(cr_, kOverlay);
        cairo_set_line_width(cr_, 1.5);
        Vec3d pen;
        for (const WireCall& call : result_.drawing) {
            Vec3d p{call.point[0], call.point[1], call.point[2]};
            switch (call.kind) {
            case WireKind::MoveTo:
                // The pen is kept in picture coordinates, already projected, so lines and circles
                // use it as it is.
                pen = at(p);
                break;
            case WireKind::LineTo: {
                Vec3d q = at(p);
                cairo_new_path(cr_);
                cairo_move_to(cr_, pen.x, pen.y);
                cairo_line_to(cr_, q.x, q.y);
                cairo_stroke(cr_);
                // The end of a line becomes the pen, so successive LineTo calls form a connected
                // chain.
                pen = q;
                break;
            }
            case WireKind::Circle:
                cairo_new_path(cr_);
                // The pen is already in picture units but the radius is not: a radius of 2 at a
                // scale of 50 is drawn as 100. The circle comes out round whatever the viewing
                // axis.
                cairo_arc(cr_, pen.x, pen.y, call.radius * view_.scale, 0, 2 * M_PI);
                cairo_stroke(cr_);
                break;
            }
        }
    }

    void movingPoints()
    {
        const auto& points = result_.mesh.mesh.points();
        cairo_set_line_width(cr_, 1.5);
        for (size_t i = 0; i < points.size(); ++i) {
            // Points are matched by index with result_.after, which therefore needs an entry for
            // each point of the mesh.
            if (!result_.moved(i))
                continue;
            Vec3d from = at(points[i].position);
            Vec3d to = at(result_.after[i]);
            const double dash[] = {2.0, 3.0};
            cairo_set_dash(cr_, dash, 2, 0.0);
            cairo_set_source_rgba(cr_, kMoving.r, kMoving.g, kMoving.b, 0.6);
            cairo_set_line_width(cr_, 1.0);
            cairo_new_path(cr_);
            cairo_move_to(cr_, from.x, from.y);
            cairo_line_to(cr_, to.x, to.y);
            cairo_stroke(cr_);
            cairo_set_dash(cr_, nullptr, 0, 0.0);
            setColour(cr_, kMoving);
            // Back to the ring's width after the thinner dotted line. The ring marks the old place
            // and the filled disc the new one, as the legend explains.
            cairo_set_line_width(cr_, 1.5);
            cairo_new_path(cr_);
            cairo_arc(cr_, from.x, from.y, 4.0, 0, 2 * M_PI);
            cairo_stroke(cr_);
            cairo_new_path(cr_);
            cairo_arc(cr_, to.x, to.y, 4.0, 0, 2 * M_PI);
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
        // Draws one mark with its text and moves x on for the next entry. From x = 12 the mark is
        // centred at 18 and the text starts at 28; a text 100 wide puts the next entry at 12 + 16
        // + 100 + 18 = 146.
        auto entry = [&](auto&& mark, const char* text) {
            mark(x + 6.0, y - 4.0);
            cairo_move_to(cr_, x + 16.0, y);
            // Must follow mark(), which leaves its own colour on the context.
            setColour(cr_, kText);
            cairo_show_text(cr_, text);
            cairo_text_extents_t extents;
            cairo_text_extents(cr_, text, &extents);
            x += 16.0 + extents.x_advance + 18.0;
        };
        entry([&](double cx, double cy) {
            setColour(cr_, kMoving);
            cairo_set_line_width(cr_, 1.5);
            // The title or the previous entry's text leaves a current point at its end; without a
            // new path the arc would be joined to it by a line.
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
        entry([&](double cx, double cy) {
            setColour(cr_, kHandle);
            cairo_set_line_width(cr_, 1.0);
            cairo_rectangle(cr_, cx - 3.0, cy - 3.0, 6.0, 6.0);
            cairo_stroke(cr_);
        }, "handle (number)");
        entry([&](double cx, double cy) {
            setColour(cr_, kOverlay);
            cairo_set_line_width(cr_, 1.5);
            cairo_new_path(cr_);
            cairo_move_to(cr_, cx - 6.0, cy);
            cairo_line_to(cr_, cx + 6.0, cy);
            cairo_stroke(cr_);
        }, "the tool's overlay");
    }

    cairo_t*         cr_;
    const RunResult& result_;
    const View&      view_;
};

// A cairo object keeps its first error and ignores later drawing, so one check after a whole
// series of calls is enough to notice a failure in any of them.
void check(cairo_status_t status, const std::string& path)
{
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write picture \"" + path + "\": " + cairo_status_to_string(status));
}

}  // namespace

// Goes by the ending alone, whatever its case: "Plan.SVG" is Svg, and a path with any other ending
// gives nullopt.
std::optional<PictureFormat> pictureFormatOf(const std::string& path)
{
    std::string name = lower(path);
    if (endsWith(name, ".png"))
        return PictureFormat::Png;
    if (endsWith(name, ".svg"))
        return PictureFormat::Svg;
    return std::nullopt;
}

View View::fit(const RunResult& result, Axis axis, int width, int height)
{
    // The box starts inside out, so the first point included sets both its ends.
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
    // Positions from before and after the run both count, so that dashed outlines and the old
    // places of moved points fit in the picture as well.
    for (const MeshPoint& p : result.mesh.mesh.points())
        include(p.position);
    for (const Vec3d& p : result.after)
        include(p);
    for (const Handle& h : result.handles)
        include(h.position);
    View view;
    view.axis = axis;
    view.width = width;
    view.height = height;
    // Still inside out: nothing was included. A box from -1 to 1 stands in, so that the centre and
    // scale below stay finite.
    if (!(lo[0] <= hi[0])) {
        lo[0] = lo[1] = -1;
        hi[0] = hi[1] = 1;
    }
    // Keeps a flat extent from dividing by zero; its huge ratio then loses to the other direction
    // in the min below.
    double spanU = std::max(hi[0] - lo[0], 1e-9);
    double spanV = std::max(hi[1] - lo[1], 1e-9);
    double usableW = width - 2 * kMargin;
    double usableH = height - 2 * kMargin - kTitleHeight;
    // One scale for both directions keeps the proportions, and the smaller ratio makes both fit.
    // At 800 by 600 a model 10 wide and 5 high gets min(680 / 10, 450 / 5) = 68.
    view.scale = std::min(usableW / spanU, usableH / spanV);
    // Reached for instance when the width is 120 or less, or the height 150 or less, so that no
    // usable room is left.
    if (!std::isfinite(view.scale) || view.scale <= 0)
        view.scale = 1.0;
    double centreU = (lo[0] + hi[0]) / 2;
    double centreV = (lo[1] + hi[1]) / 2;
    // Puts the middle of the box at the middle of the picture. For u from 0 to 10 at scale 68 and
    // width 800 the offset is 400 - 340 = 60, so the model runs from 60 to 740, just inside the
    // margins.
    view.offsetX = width / 2.0 - centreU * view.scale;
    // The centre is added here because toPicture subtracts v, cairo's y growing downwards. Half
    // the title height moves the model down, clear of the title: the middle is 315 in a picture
    // 600 high.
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

void drawPicture(const RunResult& result, Axis axis, PictureFormat format, const std::string& path)
{
    View view = View::fit(result, axis);
    bool svg = format == PictureFormat::Svg;
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(path.c_str(), view.width, view.height)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.width, view.height);
    // Cairo returns an object even on failure and keeps the error in its status, so the surface is
    // owned before it is checked and is released if the check throws.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(surface, cairo_surface_destroy);
    check(cairo_surface_status(surface), path);
    cairo_t* cr = cairo_create(surface);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cr, cairo_destroy);
    Painter(cr, result, view).paint();
    check(cairo_status(cr), path);
    // The context goes first, so that nothing refers to the surface for drawing when it is
    // finished or written out.
    context.reset();
    if (svg) {
        // The SVG output is completed here. Errors in writing it show in the surface's status,
        // which could no longer be asked after the owner destroyed the surface.
        cairo_surface_finish(surface);
        check(cairo_surface_status(surface), path);
    } else {
        check(cairo_surface_write_to_png(surface, path.c_str()), path);
    }
}

void releaseDrawingCaches()
{
    // Cairo goes first because its font caches hold fontconfig objects, which must be released
    // before FcFini. No cairo object may be in use any more when this is called.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace simhost::cli
