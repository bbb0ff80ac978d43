/*
 * Draws the demo's pictures in code and serves them as map pages, tiles, player heads and the pack
 * logo. A route picks a key, cached() returns stored bytes or runs the drawing function, and png()
 * asks a callback for the 0xRRGGBB colour of each pixel and packs the result. Colours come from
 * hashes of coordinates, seeds and ids, not from a random source, so redrawing a picture in the
 * same process gives the same bytes. The cache is the mutable state the handlers share, and it
 * carries its own lock.
 */
#include "pictures.hpp"

#include <zlib.h>

#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "html.hpp"

namespace fake {

namespace {

void put_u32(std::string &out, uint32_t v) {
  // PNG numbers are big-endian: 320 is written as 00 00 01 40.
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((v >> shift) & 0xff);
}

void chunk(std::string &out, const char *type, const std::string &data) {
  // The length counts the data alone, while the checksum covers the type and the data, which is
  // why the two are joined first.
  put_u32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
}

// A small, stable hash for the terrain and the heads.
uint32_t mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u + (a << 6) + (a >> 2));
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

// Keeps the low 16 bits and scales them to 0 to 1, both ends included.
double lattice(unsigned seed, int x, int y) { return (mix(seed, mix(x, y)) & 0xffff) / 65535.0; }

// Value noise with smooth steps, a few octaves: the height of the land.
double noise(unsigned seed, double x, double y) {
  // The octaves weigh 1, 1/2, 1/4 and 1/8, and dividing by their sum of 1.875 brings the result
  // back to 0 to 1, the range the height limits below expect.
  double total = 0, amplitude = 1, sum = 0;
  for (int octave = 0; octave < 4; octave++) {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The curve is flat at both ends, so neighbouring cells meet without a visible crease.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(seed + octave, x0, y0), b = lattice(seed + octave, x0 + 1, y0);
    double c = lattice(seed + octave, x0, y0 + 1), d = lattice(seed + octave, x0 + 1, y0 + 1);
    total += amplitude * ((a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy);
    sum += amplitude;
    amplitude /= 2;
    x *= 2;
    y *= 2;
  }
  return total / sum;
}

uint32_t shade(uint32_t rgb, double f) {
  auto part = [&](int shift) {
    // Each channel is clamped on its own; without that, a factor above 1 could spill into the next
    // channel.
    int v = static_cast<int>(((rgb >> shift) & 0xff) * f);
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
  };
  return part(16) | part(8) | part(0);
}

uint32_t overworld(double h, uint32_t grain) {
  double f = 0.92 + (grain % 16) / 100.0;
  // Height bands from low to high, so the order of the tests matters. Water brightens towards the
  // shore, from 0.8 at height 0 to about 1.01 at the limit.
  if (h < 0.42) return shade(0x2f5fd0, 0.8 + h / 2);
  if (h < 0.45) return shade(0xdbd3a0, f);
  if (h < 0.62) return shade(grain % 11 == 0 ? 0x2e6b22 : 0x5da33a, f);
  if (h < 0.70) return shade(0x3d7a2a, f);
  if (h < 0.78) return shade(0x8a8a8a, f);
  return shade(0xf2f4f7, f);
}

uint32_t map_pixel(const std::string &world, unsigned seed, int x, int y) {
  // Halving the coordinates gives each 2 × 2 block of pixels one grain value, so the texture looks
  // blocky.
  uint32_t grain = mix(seed ^ 0x5a5a, mix(x / 2, y / 2));
  double h = noise(seed, x / 48.0, y / 48.0);
  if (world == "nether") {
    if (h < 0.40) return shade(0xf07a12, 0.9 + (grain % 10) / 50.0); // lava
    if (h > 0.66) return shade(0x5b4636, 0.9 + (grain % 10) / 60.0); // soul sand
    return shade(0x7a2a2a, 0.85 + (grain % 16) / 60.0);              // netherrack
  }
  if (world == "the_end") {
    // An island around the centre of the 320 × 200 picture. Noise shifts its edge: at h = 0.5 it
    // lies 90 pixels out, at h = 0 about 117, at h = 1 about 63.
    double d = std::hypot(x - 160.0, y - 100.0) / 90.0 + (h - 0.5) * 0.6;
    if (d > 1) return (grain % 97 == 0) ? 0xd8d8f0 : 0x0b0614;
    if (grain % 53 == 0) return 0x1a1a1a; // obsidian pillars
    return shade(0xe2e3a6, 0.85 + (grain % 16) / 80.0);
  }
  if (world == "lobby") {
    int cx = x - 160, cy = y - 100;
    // Tested before the fountain, so the paths cross over its circle of radius 30.
    if (std::abs(cx) < 6 || std::abs(cy) < 6) return shade(0xa89f91, 0.95 + (grain % 8) / 100.0); // paths
    if (cx * cx + cy * cy < 900) return shade(0x4f86d9, 0.95);                                    // fountain
    if ((std::abs(cx) % 40 < 26) && (std::abs(cy) % 40 < 26) && std::abs(cx) > 20 && std::abs(cy) > 20)
      return shade(0xb5652f, 0.9 + (grain % 8) / 100.0); // roofs
    // A fixed height of 0.5 falls in the grass band.
    return overworld(0.5, grain);
  }
  // Raising the heights leaves less water, since h below about 0.365 is needed instead of 0.42;
  // the cap keeps the value under 1.
  if (world == "resource") return overworld(std::min(0.99, h * 1.15), grain);
  return overworld(h, grain);
}

const std::set<std::string> kWorlds = {"lobby", "main", "resource", "nether", "the_end"};

// The lock is held while make() draws, so simultaneous requests for one key draw it once, at the
// price of others waiting. make() must not call cached() itself, because the mutex is not
// recursive. Entries stay until the process ends.
std::string cached(const std::string &key, const std::function<std::string()> &make) {
  static std::mutex mu;
  static std::map<std::string, std::string> pictures;
  std::lock_guard lock(mu);
  auto it = pictures.find(key);
  if (it == pictures.end()) it = pictures.emplace(key, make()).first;
  return it->second;
}

// A web map page like the real one with its panels hidden: one flat view.
std::string map_page(const std::string &title, const std::string &tile) {
  return "<!doctype html><html lang=ja><meta charset=utf-8><title>" + html_escape(title) +
         "</title><style>html,body{margin:0;height:100%;background:#000}"
         "img{width:100%;height:100%;object-fit:cover;image-rendering:pixelated;display:block}</style>"
         "<img alt=\"" +
         html_escape(title) + "\" src=\"" + html_escape(tile) + "\">";
}

void serve_png(httplib::Response &res, const std::string &bytes) {
  res.set_header("Cache-Control", "max-age=3600");
  res.set_content(bytes, "image/png");
}

} // namespace

std::string png(int width, int height, const std::function<uint32_t(int x, int y)> &pixel) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * width));
  for (int y = 0; y < height; y++) {
    raw += '\0'; // no filter
    for (int x = 0; x < width; x++) {
      uint32_t rgb = pixel(x, y);
      raw += static_cast<char>(rgb >> 16);
      raw += static_cast<char>(rgb >> 8);
      raw += static_cast<char>(rgb);
    }
  }
  // compressBound gives the worst case for the buffer; compress2 then overwrites size with the
  // real length, which the resize below depends on.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()), raw.size(),
            9);
  packed.resize(size);
  std::string header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  // The explicit length is required, as a plain literal would end at the first zero byte.
  header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

std::string map_png(const std::string &world, unsigned seed) {
  return png(320, 200, [&](int x, int y) { return map_pixel(world, seed, x, y); });
}

std::string head_png(const std::string &id, int size) {
  // Different bits of one hash choose skin, hair and eyes, so an id keeps its face at any size.
  uint32_t h = mix(0x4ead, static_cast<uint32_t>(std::hash<std::string>()(id)));
  uint32_t skin = shade(0xc69c7b, 0.85 + (h % 20) / 100.0), hair = shade(0x4a3222, 0.7 + (h >> 8) % 50 / 100.0);
  uint32_t eyes = (h >> 4) % 2 ? 0x3b4fb0 : 0x3d8c40;
  // An 8 × 8 face, scaled up without smoothing.
  auto face = [&](int fx, int fy) -> uint32_t {
    if (fy < 2 || (fy == 2 && (fx == 0 || fx == 7))) return hair;
    if (fy == 4 && (fx == 1 || fx == 6)) return 0xffffff;
    if (fy == 4 && (fx == 2 || fx == 5)) return eyes;
    if (fy == 6 && fx >= 3 && fx <= 4) return shade(skin, 0.6);
    if (fy == 7 && fx >= 2 && fx <= 5) return shade(hair, 1.1);
    return skin;
  };
  // Integer division maps pixels to cells: at size 72 a cell is 9 pixels wide, while at 100 the
  // cells alternate between 12 and 13.
  return png(size, size, [&](int x, int y) { return face(x * 8 / size, y * 8 / size); });
}

std::string logo_png() {
  // A grass block seen from the front, the pack's mark.
  return png(128, 128, [](int x, int y) {
    int bx = x / 8, by = y / 8;
    uint32_t grain = mix(bx, by);
    if (x < 8 || x >= 120 || y < 8 || y >= 120) return 0x97dae7u; // the pages' background
    // Row 5 mixes grass and earth by grain, giving the turf a ragged lower edge.
    bool grass = by < 5 || (by == 5 && grain % 3 != 0);
    return grass ? shade(0x5da33a, 0.85 + (grain % 20) / 100.0) : shade(0x8b5a2b, 0.8 + (grain % 25) / 100.0);
  });
}

void picture_routes(httplib::Server &s) {
  for (const char *server : {"main", "test"}) {
    std::string name = server;
    s.Get("/map/" + name + "/?", [name](const httplib::Request &req, httplib::Response &res) {
      std::string world = req.has_param("worldname") ? req.get_param_value("worldname") : "main";
      // Unknown worlds fall back to main here, whereas the tile route answers them with 404.
      if (!kWorlds.count(world)) world = "main";
      res.set_content(map_page("Dynmap " + name + " - " + world, "/map/tiles/" + name + "/" + world + ".png"),
                      "text/html; charset=utf-8");
    });
  }
  s.Get(R"(/map/tiles/(main|test)/([a-z_]+)\.png)", [](const httplib::Request &req, httplib::Response &res) {
    std::string server = req.matches[1], world = req.matches[2];
    if (!kWorlds.count(world)) {
      res.status = 404;
      return;
    }
    // The seed depends on the server alone, so worlds of one server share the same height field
    // and differ in how map_pixel() colours it.
    unsigned seed = server == "main" ? 1207 : 3301;
    serve_png(res, cached(server + "/" + world, [&] { return map_png(world, seed); }));
  });
  s.Get("/map", [](const httplib::Request &, httplib::Response &res) {
    res.set_content(map_page("molvarin マップ", "/map/tiles/main/lobby.png"), "text/html; charset=utf-8");
  });
  s.Get(R"(/avatar/helm/([0-9a-fA-F-]{1,64})/(\d{1,3})\.png)", [](const httplib::Request &req, httplib::Response &res) {
    int size = std::stoi(req.matches[2]);
    // The pattern allows three digits, so stoi cannot overflow. Sizes outside 8 to 512 become 100
    // before the key is built, so requests for 5 and 999 share one cached picture.
    if (size < 8 || size > 512) size = 100;
    std::string id = req.matches[1];
    serve_png(res, cached("head/" + id + "/" + std::to_string(size), [&] { return head_png(id, size); }));
  });
  s.Get("/launcher/logo.png", [](const httplib::Request &, httplib::Response &res) {
    serve_png(res, cached("logo", [] { return logo_png(); }));
  });
  for (const char *page : {"social", "video"}) {
    std::string name = page;
    s.Get("/" + name, [name](const httplib::Request &, httplib::Response &res) {
      res.set_content("<!doctype html><meta charset=utf-8><title>molvarin " + name +
                          " (demo)</title><p>The community's " + name + " page would open here.",
                      "text/html; charset=utf-8");
    });
  }
}

} // namespace fake
