// The whole state as the live page reads it at its start: a JSON head and
// the mesh's arrays as a binary tail of raw little-endian values, so that
// a mesh of a million faces is neither base64 nor JSON text.
//
// Layout (every number little-endian):
//   u32 H                      the head's length in bytes
//   H bytes                    the head, UTF-8 JSON: the state as the JSON
//                              answer gives it (serve.h) but for "mesh" and
//                              "handles", with "mesh": {"layers"} and
//                              "counts": {"points", "polygons", "corners",
//                              "handles"}
//   zero bytes up to a multiple of 8, then, each array starting at a
//   multiple of 8 (zero bytes between):
//     Float64 x y z * points     every point's position
//     Float64 x y z * handles    every handle's position
//     Uint32 * points            each point's layer
//     Uint32 * polygons          each polygon's layer
//     Uint32 * polygons          each polygon's number of points
//     Uint32 * corners           the polygons' points, polygon after polygon
//     Int32 * handles            the handle each place of the list holds
//     Uint8 * points             each point's selection (1: selected)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost/serve/serve_session.h"

namespace simhost::cli {

// The media type a page asks for (Accept) and gets (Content-Type).
inline constexpr const char* kStateAnswerType = "application/x-simhost-state";

// The mesh's arrays that never change in a session, made once.
struct MeshArrays {
    nlohmann::json        layers;  // [{"number", "name"}]
    std::vector<uint32_t> pointLayers;
    std::vector<uint32_t> polygonLayers;
    std::vector<uint32_t> polygonSizes;
    std::vector<uint32_t> polygonPoints;
};

MeshArrays meshArrays(const ObjMesh& mesh);

std::string encodeState(const LiveSession::StateParts& state, const MeshArrays& mesh);

}  // namespace simhost::cli
