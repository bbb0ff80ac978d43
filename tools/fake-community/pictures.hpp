// Pictures the demo community serves, drawn at start-up: flat web-map views
// of each world, player heads and the pack's logo (PNG).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace fake {

// An RGB image as PNG bytes; `pixel(x, y)` gives 0xRRGGBB.
std::string png(int width, int height, const std::function<uint32_t(int x, int y)> &pixel);

// A flat map of one world ("lobby", "main", "resource", "nether", "the_end"),
// `seed` telling the main and test servers apart.
std::string map_png(const std::string &world, unsigned seed);
// The face of a player, the same for the same id.
std::string head_png(const std::string &id, int size);
std::string logo_png();

// /map/main/ and /map/test/ (web map pages of each server, ?worldname=...),
// /map (the community's own map page), /map/tiles/..., /avatar/helm/<id>/<size>.png,
// /launcher/logo.png, /social and /video.
void picture_routes(httplib::Server &s);

} // namespace fake
