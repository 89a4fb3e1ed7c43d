/*
 * Produces two plain-text reports about a mesh. One is computed from the mesh alone, gathering
 * counts and bounds per layer. The other needs the tool module: it writes the opening steps of a
 * session as text, parses them and plays them on a StepPlayer, then reads the messages and handles
 * from that player's host. Layers are numbered from 1 throughout, so they are shifted by one to
 * index a vector.
 */
#include "simhost/session/mesh_info.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "simhost/session/display_text.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"
#include "simhost/host.h"

namespace simhost::cli {

namespace {

std::string counted(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An empty list passes, which lets the optional layer lists of a query go through unchanged.
void checkLayers(const ObjMesh& mesh, const std::vector<int32_t>& layers)
{
    for (int32_t layer : layers) {
        if (layer < 1 || layer > mesh.layerCount())
            throw std::runtime_error("there is no layer " + std::to_string(layer) + ": the mesh has " +
                                     std::to_string(mesh.layerCount()) + " (one per object, numbered from 1)");
    }
}

}  // namespace

std::string describeLayers(const ObjMesh& mesh, const std::string& name)
{
    struct Layer {
        size_t points = 0;
        size_t polygons = 0;
        // The box starts inside out, low at plus infinity and high at minus infinity, so the first
        // point sets both corners. The initializer of high reads low, so low has to be declared
        // first.
        Vec3d  low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
        Vec3d  high{-low.x, -low.y, -low.z};
    };
    std::vector<Layer> layers(static_cast<size_t>(mesh.layerCount()));
    for (const MeshPoint& p : mesh.mesh.points()) {
        Layer& l = layers.at(static_cast<size_t>(p.layer - 1));
        ++l.points;
        l.low = {std::min(l.low.x, p.position.x), std::min(l.low.y, p.position.y), std::min(l.low.z, p.position.z)};
        l.high = {std::max(l.high.x, p.position.x), std::max(l.high.y, p.position.y),
                  std::max(l.high.z, p.position.z)};
    }
    const PolygonList& polygons = mesh.mesh.polygons();
    const auto& runs = polygons.layerRuns();
    // A layer may own several runs of polygons, so their lengths are added up; a run from 3 to 7
    // adds 4.
    for (size_t r = 0; r < runs.size(); ++r)
        layers.at(static_cast<size_t>(runs[r].layer - 1)).polygons += polygons.runEnd(r) - runs[r].first;

    std::string text = "mesh " + name + ": " + counted(layers.size(), "layer", "layers") + ", " +
                       counted(mesh.mesh.points().size(), "point", "points") + " (numbered from 0), " +
                       counted(mesh.mesh.polygons().size(), "polygon", "polygons") + "\n";
    for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& l = layers[i];
        text += "  layer " + std::to_string(i + 1) + " \"" + mesh.layerNames[i] + "\": " +
                counted(l.points, "point", "points") + ", " + counted(l.polygons, "polygon", "polygons");
        // A layer without points still has its infinite starting box, so no bounds are printed.
        if (l.points != 0)
            text += ", from " + coordinates(l.low) + " to " + coordinates(l.high);
        text += "\n";
    }
    return text;
}

std::string describeHandles(std::shared_ptr<const ObjMesh> mesh, const HandleQuery& query,
                            const std::string& modulePath)
{
    // The layers are checked before the module is loaded, and while mesh still holds the object:
    // it is moved into the player below and must not be used after that.
    checkLayers(*mesh, {query.primary});
    checkLayers(*mesh, query.foreground);
    checkLayers(*mesh, query.background);
    checkLayers(*mesh, query.selectLayers);

    // The steps a session would start with, played by the runner.
    auto numbers = [](const std::vector<int32_t>& layers) {
        std::string text;
        for (int32_t layer : layers)
            text += " " + std::to_string(layer);
        return text;
    };
    // A default query becomes "primary 1", "foreground 1", "background none" and "activate", one
    // per line, with no select step.
    std::string steps = "primary " + std::to_string(query.primary) + "\n";
    steps += "foreground" + numbers(query.foreground.empty() ? std::vector<int32_t>{query.primary} : query.foreground) +
             "\n";
    steps += "background" + (query.background.empty() ? std::string(" none") : numbers(query.background)) + "\n";
    if (!query.selectLayers.empty())
        steps += "select layer" + numbers(query.selectLayers) + "\n";
    steps += "activate\n";
    StepPlayer player(std::move(mesh), modulePath);
    // Both calls act on the same player, so the press finds the tool as the first steps left it. A
    // step that fails ends the report with an exception.
    auto play = [&](const std::string& text) {
        for (const Step& step : parseSession(text, "info").steps) {
            StepRecord record = player.play(step);
            if (!record.failure.empty())
                throw std::runtime_error(player.failureMessage(record));
        }
    };
    play(steps);
    // The tool offers its handles once a button goes down, as before a pick.
    const Host& host = player.host();
    if (host.active())
        play("press\n");

    std::string text = "handles offered with primary layer " + std::to_string(query.primary) + ":\n";
    // A tool that declines to activate is a result to report, not an error; only a failed step
    // throws.
    if (!host.active())
        return text + "  none: the tool did not activate\n";
    for (const ShownMessage& m : host.messages)
        text += "  the tool showed \"" + m.first + "\" / \"" + m.second + "\"\n";
    if (host.handles().empty())
        return text + "  none\n";
    for (const Handle& h : host.handles())
        text += "  handle " + std::to_string(h.index) + " " + coordinates(h.position) + "\n";
    return text;
}

}  // namespace simhost::cli
