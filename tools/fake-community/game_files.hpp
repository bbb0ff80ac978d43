// The demo game on the storage server: a version list, one game version
// (libraries, a client jar that is a small Java program, an asset index with
// a few hundred objects, a logging configuration) and loader installers that
// write matching profiles (a Fabric one on a Maven-like path, and the Forge
// installer of the demo modpack).
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>

namespace fake {

// Writes the files under root (served at base_url + "/game") and replaces the
// demo Forge installer in storage_root. Returns the MOLVARIN_* assignments
// for the ready line.
std::string add_game_files(httplib::Server &server, const std::filesystem::path &root, const std::string &base_url,
                           const std::filesystem::path &storage_root);

} // namespace fake
