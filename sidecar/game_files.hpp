// What a merged version needs on disk: libraries (rules applied, natives of
// both layouts), the client jar, the asset index and objects, the logging
// configuration. Every path is checked to stay inside the game directory.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_fetch.hpp"
#include "game_rules.hpp"
#include "support/json/json.hpp"

namespace molvarin::sidecar_program {

struct NativesJar {
  std::filesystem::path jar;
  std::vector<std::string> exclude; // entry name prefixes left out
};

// A loader's version runs its parent's client jar under its own name: Forge
// and NeoForge keep "<launched id>.jar" off the module layer by that name.
struct ClientJarCopy {
  std::filesystem::path from, to;
  std::string sha1; // of the parent's jar; empty when it has no download
  std::optional<uint64_t> size;
};

struct GameFiles {
  std::string id; // the version being launched
  std::filesystem::path versions_dir, libraries_dir, assets_dir, natives_dir, client_jar;
  std::vector<std::filesystem::path> classpath; // libraries in merged order, then the client jar
  std::vector<NativesJar> natives;
  std::vector<FileJob> files;               // libraries, client jar, logging configuration
  std::optional<ClientJarCopy> client_copy; // made once the files are in place
  std::optional<FileJob> asset_index;
  std::string assets_id;
  std::optional<std::filesystem::path> log_config;
  std::string log_argument; // logging.client.argument with ${path} still in it
};

struct Sources {
  std::string libraries = "https://libraries.minecraft.net"; // for entries without their own address
  std::string resources;                                     // asset objects
};

Result<GameFiles> plan_game_files(const json &merged, const std::filesystem::path &game_dir, const RuleEnvironment &env,
                                  const Sources &sources);

struct AssetPlan {
  std::vector<FileJob> objects; // one per distinct hash
  // Copies made after the download for old versions: object file, target.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies;
  std::filesystem::path virtual_dir; // ${game_assets}; the assets root when not legacy
};

Result<AssetPlan> plan_assets(const json &index, const GameFiles &game, const std::filesystem::path &game_dir,
                              const Sources &sources);

// Puts the client jar copy in place (a hard link where possible), checked
// against the parent's SHA-1; a valid one from an earlier start is kept.
Status place_client_copy(const ClientJarCopy &copy, VerifiedFiles &verified);

// Unpacks the old-layout natives (a file already there with the right size is kept).
Status extract_natives(const GameFiles &game, const std::atomic<bool> *cancelled = nullptr);
// Makes the legacy copies of asset objects.
Status copy_legacy_assets(const AssetPlan &assets);

} // namespace molvarin::sidecar_program
