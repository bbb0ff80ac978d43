/*
 * Compares a channel's published manifest with the installed pack, and reads the loader details
 * out of that manifest. Both commands take the same path of settings, channel, fetch and parse,
 * and a step that fails ends the command with an error. They part on a non-success HTTP status,
 * which one takes as "no update" and the other reports as an error.
 */
#include "update_check.hpp"

#include "modpack/channel.hpp"
#include "modpack/manifest.hpp"
#include "store/settings.hpp"
#include "support/errors/page_errors.hpp"

namespace molvarin::modpack {

Result<json> check_update(const std::optional<std::string> &channel) {
  TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
  TRY_ASSIGN(Channel c, resolve_gated_channel(channel, config));
  // The prefix tells the page that the storage, not the install, is missing:
  // it can still offer Play from the installed pack.
  auto fetched = fetch_manifest(c);
  if (!fetched.ok()) return err("Failed to fetch manifest: " + fetched.error());
  const http::Response &reply = *fetched;
  if (!reply.success()) return json(false);
  TRY_ASSIGN(ModpackManifest m, parse_manifest(reply.body));
  const auto &installed = installed_version(config, c);
  // Versions are compared for inequality, not order: 1.5.0 installed against 1.4.0 in the manifest
  // gives true, so a channel that was rolled back also counts as an update.
  return json(!installed || *installed != m.modpack_version);
}

Result<json> get_modpack_manifest_metadata(const std::optional<std::string> &channel) {
  TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
  TRY_ASSIGN(Channel c, resolve_gated_channel(channel, config));
  auto reply = fetch_manifest(c);
  if (!reply.ok()) return err("Failed to fetch manifest: " + reply.error());
  if (!reply->success()) return err(page_errors::kManifestHttpError + reply->status_text());
  auto m = parse_manifest(reply->body);
  if (!m.ok()) return err("Invalid manifest: " + m.error());
  TRY_ASSIGN(std::string loader, normalize_loader(m->loader));
  ordered_json out = ordered_json::object();
  out["minecraft_version"] = m->minecraft_version;
  out["loader"] = loader;
  out["loader_version"] = m->loader_version.value_or("");
  // The result is a JSON string holding the object's text, not the object itself.
  return json(to_compact(out));
}

} // namespace molvarin::modpack
