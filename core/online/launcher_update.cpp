#include "online/launcher_update.hpp"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "support/base64.hpp"
#include "support/file_io.hpp"
#include "support/fs.hpp"
#include "support/http.hpp"
#include "support/minisign.hpp"
#include "support/platform.hpp"
#include "support/text.hpp"

namespace molvarin::online {

namespace {

constexpr const char *kProgressEvent = "launcher-update-progress";

// Progress is best effort: the result of the emit is dropped, so a failed one does not stop the
// download.
void emit_progress(Host &host, json payload) { (void)host.emit(kProgressEvent, payload, EventTarget::All); }

// Truncates, so 1 of 3 gives 33. Writing the test as !(p > 0) also catches the NaN of 0 of 0, and
// the upper limit matters because converting a double beyond uint32_t's range is undefined. The
// result exceeds 100 when done is larger than total.
uint32_t percent(uint64_t done, uint64_t total) {
  double p = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  if (!(p > 0)) return 0;
  if (p >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(p);
}

} // namespace

const char *updater_public_key() { return MOLVARIN_UPDATER_PUBKEY; }

Result<std::filesystem::path> installer_path() {
  TRY_ASSIGN(std::filesystem::path dir, platform::private_temp_dir());
  return dir / platform::launcher_installer_name();
}

std::filesystem::path signature_path_of(const std::filesystem::path &installer) {
  std::filesystem::path p = installer;
  // Appends to the whole name instead of replacing the extension: setup.exe becomes setup.exe.sig.
  p += ".sig";
  return p;
}

namespace {

struct Signed {
  minisign::PublicKey key;
  minisign::Signature sig;
};

// The key and the signature, as far as they can be read.
Result<Signed> read_signature(const std::string &signature_base64, const std::string &public_key_line) {
  auto key = minisign::parse_public_key(public_key_line);
  if (!key.ok()) return err("Invalid updater public key: " + key.error());
  // The signature arrives as base64 around minisign's text, so it is decoded, checked as UTF-8 and
  // only then parsed.
  auto decoded = base64::decode(text::trim(signature_base64));
  if (!decoded.ok()) return err("Invalid installer signature encoding: " + decoded.error());
  if (auto fault = text::find_utf8_fault(*decoded))
    return err("Invalid installer signature text: " + text::utf8_fault_text(*fault));
  auto sig = minisign::parse_signature(*decoded);
  if (!sig.ok()) return err("Invalid installer signature: " + sig.error());
  return Signed{*key, *sig};
}

std::string refusal_text(const std::string &reason) { return "Installer signature verification failed: " + reason; }

// A refused installer is not left for a later start to pick up.
void remove_installer(const std::filesystem::path &installer) {
  // Errors land in ec and are dropped: a file that is already gone is no failure, and the caller
  // reports its own error.
  std::error_code ec;
  std::filesystem::remove(installer, ec);
  std::filesystem::remove(signature_path_of(installer), ec);
}

} // namespace

Status verify_installer(const std::filesystem::path &installer, const std::string &signature_base64,
                        const std::string &public_key_line) {
  TRY_ASSIGN(Signed s, read_signature(signature_base64, public_key_line));
  // Starts as Refused, so the message speaks of a read failure only when verify_file reports
  // Unreadable.
  auto failure = minisign::FileFailure::Refused;
  if (auto v = minisign::verify_file(s.key, s.sig, installer, &failure); !v.ok())
    return err(failure == minisign::FileFailure::Unreadable ? "Failed to read installer for verification: " + v.error()
                                                            : refusal_text(v.error()));
  return {};
}

Result<json> download_launcher_update(const std::string &url, const std::string &signature, Host &host,
                                      const std::string &public_key_line) {
  auto installer_or = installer_path();
  if (!installer_or.ok()) return err("Failed to create installer file: " + installer_or.error());
  std::filesystem::path installer = *installer_or;
  // The body goes to a staging file first so that a refused reply leaves no
  // installer behind; once the reply is accepted it takes the installer's name.
  std::filesystem::path staging = installer;
  staging += ".part";
  // A signature that cannot be ours is refused before a byte is fetched.
  TRY_ASSIGN(Signed s, read_signature(signature, public_key_line));
  if (auto k = minisign::check_key_id(s.key, s.sig); !k.ok()) return err(refusal_text(k.error()));
  emit_progress(host, {{"status", "starting"}, {"progress", 0}});

  std::error_code ec;
  std::filesystem::remove(staging, ec);
  if (auto probe = fs::open_stream(staging, fs::OpenFor::Replace); !probe.ok())
    return err("Failed to create installer file: " + probe.error());

  http::Request req;
  req.url = url;
  std::optional<long> refused;
  bool accepted = false;
  std::optional<uint64_t> length;
  req.on_head = [&](const http::Response &head) {
    if (head.status >= 400 && head.status <= 599) {
      refused = head.status;
      return false;
    }
    accepted = true;
    length = head.content_length;
    return true;
  };
  auto progress = [&](uint64_t received, std::optional<uint64_t>) {
    if (!accepted || !length || *length == 0) return;
    emit_progress(host, {{"status", "downloading"},
                         {"progress", percent(received, *length)},
                         {"downloaded_bytes", received},
                         {"total_bytes", *length}});
  };
  auto resp = http::download(req, staging, progress);
  if (!accepted) {
    std::filesystem::remove(staging, ec);
    if (!resp.ok()) return err("Failed to request update: " + resp.error());
    const char *kind = *refused < 500 ? "client" : "server";
    return err(std::string("Update download returned an error: HTTP status ") + kind + " error (" +
               http::status_line(*refused) + ") for url (" + url + ")");
  }
  std::filesystem::rename(staging, installer, ec);
  if (ec) {
    std::filesystem::remove(staging, ec);
    return err("Failed to create installer file: " + fs::os_error_text(ec));
  }
  if (!resp.ok()) return err("Download error: " + resp.error());

  if (auto v = verify_installer(installer, signature, public_key_line); !v.ok()) {
    remove_installer(installer);
    return v.take_error();
  }
  if (auto w = fs::write_file_atomic(signature_path_of(installer), signature); !w.ok())
    return err("Failed to save installer signature: " + w.error());
  emit_progress(host, {{"status", "complete"}, {"progress", 100}});
  return json(nullptr);
}

Result<json> apply_launcher_update(Host &host, const std::string &public_key_line) {
  auto installer_or = installer_path();
  if (!installer_or.ok()) return err("Installer not found. Please download again.");
  std::filesystem::path installer = *installer_or;
  std::error_code ec;
  // A failed lookup is treated like a missing file, and both ask for a new download.
  if (!std::filesystem::exists(installer, ec) || ec) return err("Installer not found. Please download again.");
  auto signature = fs::read_file(signature_path_of(installer));
  if (!signature.ok()) return err("Installer signature not found: " + signature.error());
  // The file may have changed on disk since the download command checked it, so it is verified
  // again right before the launch.
  if (auto v = verify_installer(installer, *signature, public_key_line); !v.ok()) {
    remove_installer(installer);
    return v.take_error();
  }
  if (auto x = platform::make_executable(installer); !x.ok()) return err("Failed to launch installer: " + x.error());
  if (auto s = platform::start_detached(installer); !s.ok()) return err("Failed to launch installer: " + s.error());
  // Reached only once the installer has been started; after an earlier failure the launcher keeps
  // running and the caller gets the error.
  host.exit_app(0);
  return json(nullptr);
}

} // namespace molvarin::online
