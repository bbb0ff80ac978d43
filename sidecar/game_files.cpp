/*
 * Turns a merged version document into a plan of paths, downloads and class path, and carries out
 * the local steps on disk. plan_game_files and plan_assets only draw up lists; the listed files
 * have to be fetched before place_client_copy, extract_natives and copy_legacy_assets run, because
 * those read them. Names and paths taken from the documents go through safe_name or contained_path
 * before they become part of a local path.
 */
#include "game_files.hpp"

#include <set>

#include "cancel.hpp"
#include "support/archive/zip.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"
#include "version_json.hpp"

namespace molvarin::sidecar_program {

namespace {

// One slash joins the two, whether base ends in none or several: "repo//" and "a/b.jar" give
// "repo/a/b.jar".
std::string join_url(std::string base, const std::string &path) {
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + "/" + path;
}

// Accepts both letter cases, so code that compares digests as text has to lower them first.
bool is_sha1(const std::string &s) {
  return s.size() == 40 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// {path?, sha1, size, url} as in "downloads".
Result<FileJob> download_entry(const json &d, const std::filesystem::path &dest, const std::string &label) {
  if (!d.is_object()) return err("The " + label + " entry is malformed");
  FileJob job;
  job.dest = dest;
  job.label = label;
  job.url = d.value("url", "");
  job.sha1 = d.value("sha1", "");
  if (!job.sha1.empty() && !is_sha1(job.sha1)) return err("The " + label + " has a malformed SHA-1");
  // A size that is missing, negative or not an integer leaves job.size empty, and the file is then
  // fetched without a size check.
  if (auto s = d.find("size"); s != d.end() && s->is_number_unsigned()) job.size = s->get<uint64_t>();
  return job;
}

// Adds libraries to g in document order. One library can yield a natives jar, a class path entry,
// both or nothing. The sets live as long as the planner, so duplicates are caught across the whole
// list.
struct LibraryPlanner {
  GameFiles &g;
  const RuleEnvironment &env;
  const Sources &sources;
  std::set<std::string> seen;

  // Keyed by target path and kept apart from seen, as a library's natives jar and its plain jar
  // are separate files.
  std::set<std::filesystem::path> natives_seen;

  Status add(const json &lib) {
    if (!lib.is_object()) return {};
    if (!rules_allow(lib.contains("rules") ? &lib["rules"] : nullptr, env)) return {};
    TRY_ASSIGN(MavenName m, parse_maven_name(lib.value("name", "")));
    const json *downloads = lib.contains("downloads") && lib["downloads"].is_object() ? &lib["downloads"] : nullptr;

    // Old layout: a natives classifier for our system, unpacked before the start.
    if (auto natives = lib.find("natives"); natives != lib.end() && natives->is_object()) {
      if (auto mine = natives->find(env.os_name); mine != natives->end() && mine->is_string()) {
        std::string classifier = mine->get<std::string>();
        // "natives-windows-${arch}" becomes "natives-windows-64", or "natives-windows-32" when
        // arch is "x86"; 7 is the length of the placeholder.
        if (auto at = classifier.find("${arch}"); at != std::string::npos)
          classifier.replace(at, 7, env.arch == "x86" ? "32" : "64");
        MavenName nm = m;
        nm.classifier = classifier;
        FileJob job;
        const json *entry = nullptr;
        if (downloads && downloads->contains("classifiers") && (*downloads)["classifiers"].contains(classifier))
          entry = &(*downloads)["classifiers"][classifier];
        std::string path = entry && entry->contains("path") ? entry->value("path", "") : maven_path(nm);
        TRY_ASSIGN(std::filesystem::path rel, contained_path(path, "library path"));
        if (entry) {
          TRY_ASSIGN(job, download_entry(*entry, g.libraries_dir / rel, "library " + path));
        } else {
          // No digest is known here, so sha1 stays empty and fetch_files asks for the published
          // one when the jar is not there yet.
          job = FileJob{join_url(lib.value("url", sources.libraries), maven_path(nm)),
                        g.libraries_dir / rel,
                        "",
                        {},
                        "library " + path};
        }
        NativesJar n{job.dest, {}};
        if (auto ex = lib.find("extract"); ex != lib.end() && ex->contains("exclude"))
          for (const auto &e : (*ex)["exclude"])
            if (e.is_string()) n.exclude.push_back(e.get<std::string>());
        // Without this test a jar listed twice would be downloaded and unpacked twice.
        if (natives_seen.insert(job.dest).second) {
          g.natives.push_back(n);
          g.files.push_back(std::move(job));
        }
      }
      // A natives entry without an artifact of its own adds nothing to the class path.
      if (!downloads || !downloads->contains("artifact")) return {};
    }

    // Only the class path is de-duplicated: 1.13-1.18 list each LWJGL library
    // twice under one name, the second time for its natives (read above).
    if (!seen.insert(library_key(m)).second) return {};
    FileJob job;
    if (downloads) {
      if (!downloads->contains("artifact")) return {};
      const json &a = (*downloads)["artifact"];
      std::string path = a.value("path", "");
      if (path.empty()) path = maven_path(m);
      TRY_ASSIGN(std::filesystem::path rel, contained_path(path, "library path"));
      TRY_ASSIGN(job, download_entry(a, g.libraries_dir / rel, "library " + path));
    } else {
      std::string path = maven_path(m);
      TRY_ASSIGN(std::filesystem::path rel, contained_path(path, "library path"));
      // An explicit empty address: the loader's installer generated the file.
      std::string base =
          lib.contains("url") && lib["url"].is_string() ? lib["url"].get<std::string>() : sources.libraries;
      // An empty address makes fetch_files demand that the file is already there instead of
      // downloading it.
      job.url = base.empty() ? "" : join_url(base, path);
      job.dest = g.libraries_dir / rel;
      job.label = "library " + path;
      job.sha1 = lib.value("sha1", "");
      if (!job.sha1.empty() && !is_sha1(job.sha1)) return err("The library " + path + " has a malformed SHA-1");
      if (auto s = lib.find("size"); s != lib.end() && s->is_number_unsigned()) job.size = s->get<uint64_t>();
    }
    // Order matters: Java takes a class from the first entry that has it, and of several libraries
    // with one key the first listed is kept.
    g.classpath.push_back(job.dest);
    g.files.push_back(std::move(job));
    return {};
  }
};

} // namespace

Result<GameFiles> plan_game_files(const json &merged, const std::filesystem::path &game_dir, const RuleEnvironment &env,
                                  const Sources &sources) {
  GameFiles g;
  TRY_ASSIGN(g.id, safe_name(merged.value("id", ""), "version id"));
  g.versions_dir = game_dir / "versions";
  g.libraries_dir = game_dir / "libraries";
  g.assets_dir = game_dir / "assets";
  g.natives_dir = g.versions_dir / g.id / "natives";

  LibraryPlanner libs{g, env, sources, {}, {}};
  if (auto l = merged.find("libraries"); l != merged.end() && l->is_array())
    for (const auto &lib : *l)
      TRY_STATUS(libs.add(lib));

  // A version named by "jar" runs that version's jar as it is; otherwise the
  // jar of the version whose downloads the merged version carries, under the
  // launched id's name.
  bool named = merged.contains("jar");
  // kClientJarFrom is read only when there is no "jar"; the launched id is the fallback for both.
  std::string from_id = named ? merged.value("jar", g.id) : merged.value(kClientJarFrom, g.id);
  TRY_ASSIGN(std::string jar, safe_name(from_id, "client jar id"));
  std::filesystem::path source = g.versions_dir / jar / (jar + ".jar");
  const json *client = nullptr;
  if (auto d = merged.find("downloads"); d != merged.end() && d->is_object() && d->contains("client"))
    client = &(*d)["client"];
  // Without a "client" download the job keeps its empty address, so the jar has to be present
  // already.
  FileJob source_job{"", source, "", {}, "game client " + jar + ".jar"};
  if (client) { TRY_ASSIGN(source_job, download_entry(*client, source, "game client " + jar + ".jar")); }
  if (named || jar == g.id) {
    g.client_jar = source;
  } else {
    g.client_jar = g.versions_dir / g.id / (g.id + ".jar");
    // Launching "loader-x" with the client of "1.20.1" fetches versions/1.20.1/1.20.1.jar and
    // plans a copy at versions/loader-x/loader-x.jar. The digest is lowered because
    // place_client_copy compares it as text.
    g.client_copy = ClientJarCopy{source, g.client_jar, text::ascii_lower(source_job.sha1), source_job.size};
  }
  // Only the source is downloaded. The class path names client_jar, which may be the copy, and
  // puts it after the libraries.
  g.files.push_back(std::move(source_job));
  g.classpath.push_back(g.client_jar);

  if (auto ai = merged.find("assetIndex"); ai != merged.end() && ai->is_object()) {
    TRY_ASSIGN(g.assets_id, safe_name(ai->value("id", ""), "asset index id"));
    TRY_ASSIGN(FileJob job,
               download_entry(*ai, g.assets_dir / "indexes" / (g.assets_id + ".json"), "asset index " + g.assets_id));
    // Kept out of g.files because plan_assets needs the content of the index before the objects
    // can be listed.
    g.asset_index = std::move(job);
  } else {
    g.assets_id = merged.value("assets", "legacy");
    TRY_ASSIGN(g.assets_id, safe_name(g.assets_id, "asset index id"));
  }

  if (auto lg = merged.find("logging"); lg != merged.end() && lg->is_object() && lg->contains("client")) {
    const json &c = (*lg)["client"];
    if (c.contains("file") && c["file"].is_object()) {
      TRY_ASSIGN(std::string name, safe_name(c["file"].value("id", ""), "logging configuration name"));
      TRY_ASSIGN(FileJob job,
                 download_entry(c["file"], g.assets_dir / "log_configs" / name, "logging configuration " + name));
      g.log_config = job.dest;
      g.log_argument = c.value("argument", "");
      g.files.push_back(std::move(job));
    }
  }
  return g;
}

Result<AssetPlan> plan_assets(const json &index, const GameFiles &game, const std::filesystem::path &game_dir,
                              const Sources &sources) {
  AssetPlan plan;
  plan.virtual_dir = game.assets_dir;
  const json *objects = index.is_object() && index.contains("objects") ? &index["objects"] : nullptr;
  if (!objects || !objects->is_object()) return err("The asset index " + game.assets_id + " is malformed");
  bool legacy = index.value("virtual", false);
  bool resources = index.value("map_to_resources", false);
  if (legacy) plan.virtual_dir = game.assets_dir / "virtual" / "legacy";
  // Several names can share one content: the object is downloaded once, while each name still gets
  // its own copies below.
  std::set<std::string> hashes;
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    std::string hash = it->value("hash", "");
    if (!is_sha1(hash)) return err("The asset " + it.key() + " has a malformed hash");
    hash = text::ascii_lower(hash);
    std::string prefix = hash.substr(0, 2);
    // Objects are grouped by the first two digits: a hash starting with "ab12" lies in objects/ab
    // under its full hash, and the address ends the same way.
    std::filesystem::path object = game.assets_dir / "objects" / prefix / hash;
    if (hashes.insert(hash).second) {
      FileJob job{sources.resources + "/" + prefix + "/" + hash, object, hash, {}, "game asset " + it.key()};
      if (auto s = it->find("size"); s != it->end() && s->is_number_unsigned()) job.size = s->get<uint64_t>();
      plan.objects.push_back(std::move(job));
    }
    // Both flags may be set, which gives two copies for each name. The name is checked as a path
    // only here, as the object's own path is built from the hash alone.
    if (legacy || resources) {
      TRY_ASSIGN(std::filesystem::path rel, contained_path(it.key(), "asset path"));
      if (legacy) plan.copies.emplace_back(object, plan.virtual_dir / rel);
      if (resources) plan.copies.emplace_back(object, game_dir / "resources" / rel);
    }
  }
  return plan;
}

Status place_client_copy(const ClientJarCopy &copy, VerifiedFiles &verified) {
  // Taken from the source file itself, as the document may give no digest; the source must
  // therefore be in place before this call.
  TRY_ASSIGN(std::string want, verified.digest(copy.from));
  if (!copy.sha1.empty() && want != copy.sha1)
    return err("The game client " + fs::path_text(copy.from) + " changed while the launch was prepared");
  if (verified.still_valid(copy.to, want, copy.size)) return {};
  auto same = verified.digest(copy.to);
  if (same.ok() && *same == want) return {};
  TRY_STATUS(fs::create_dirs(copy.to.parent_path()));
  std::filesystem::path temp = copy.to;
  temp += ".part-copy";
  std::error_code ec;
  // Linking and copying both fail when the name exists, so a leftover of a run that broke off is
  // removed first.
  std::filesystem::remove(temp, ec);
  std::filesystem::create_hard_link(copy.from, temp, ec);
  // A hard link needs no second copy of the data but fails across file systems or where links are
  // not supported; then the bytes are copied.
  if (ec) {
    ec.clear();
    std::filesystem::copy_file(copy.from, temp, ec);
    if (ec) return err("Could not copy the game client to " + fs::path_text(temp) + ": " + fs::os_error_text(ec));
  }
  std::filesystem::rename(temp, copy.to, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return err("Could not store the game client as " + fs::path_text(copy.to));
  }
  // Checked under the final name, after the rename, so that a copy that differs from the source is
  // removed instead of launched.
  auto placed = verified.digest(copy.to);
  if (!placed.ok() || *placed != want) {
    std::filesystem::remove(copy.to, ec);
    return err("The game client copied to " + fs::path_text(copy.to) + " does not match its original");
  }
  return {};
}

Status extract_natives(const GameFiles &game, const std::atomic<bool> *cancelled) {
  TRY_STATUS(fs::create_dirs(game.natives_dir));
  for (const auto &n : game.natives) {
    auto archive = zip::Archive::open(n.jar);
    if (!archive.ok()) return err("Could not open the natives " + fs::path_text(n.jar) + ": " + archive.error());
    for (const auto &e : archive->entries()) {
      // Asked for each entry, so that a stop does not have to wait for the rest of a large jar.
      TRY_STATUS(check_not_cancelled(cancelled));
      if (e.is_dir()) continue;
      // A jar's own manifest and signatures are never natives, listed in extract.exclude or not
      // (1.13-1.18 list none for LWJGL).
      bool excluded = e.raw_name.rfind("META-INF/", 0) == 0;
      for (const auto &prefix : n.exclude)
        if (e.raw_name.rfind(prefix, 0) == 0) excluded = true;
      if (excluded) continue;
      TRY_ASSIGN(std::filesystem::path rel, contained_path(e.raw_name, "natives entry"));
      std::filesystem::path target = game.natives_dir / rel;
      std::error_code ec;
      // For a missing file, file_size sets ec, which is read after the comparison, so the entry is
      // unpacked. A file that already has the entry's size is kept.
      if (std::filesystem::file_size(target, ec) == e.size && !ec) continue;
      TRY_STATUS(fs::create_dirs(target.parent_path()));
      if (auto s = archive->extract_to(e, target); !s.ok())
        return err("Could not unpack the natives " + fs::path_text(n.jar) + ": " + s.error());
    }
  }
  return {};
}

Status copy_legacy_assets(const AssetPlan &assets) {
  for (const auto &[from, to] : assets.copies) {
    std::error_code ec;
    // A copy already in place is recognised by its size, which spares reading both files again; a
    // missing one fails the first test and is copied.
    if (std::filesystem::exists(to, ec) && std::filesystem::file_size(to, ec) == std::filesystem::file_size(from, ec) &&
        !ec)
      continue;
    TRY_STATUS(fs::create_dirs(to.parent_path()));
    ec = fs::copy_file_replacing(from, to);
    if (ec) return err("Could not copy the game asset to " + fs::path_text(to) + ": " + fs::os_error_text(ec));
  }
  return {};
}

} // namespace molvarin::sidecar_program
