#include "launcher_update.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "net/http_resume.hpp"
#include "support/crypto/hashing.hpp"
#include "support/crypto/minisign.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/process/process.hpp"
#include "support/strings/base64.hpp"
#include "support/strings/text.hpp"
#include "support/system/system.hpp"

namespace molvarin::self_update {

namespace {

constexpr const char *kProgressEvent = "launcher-update-progress";

void emit_progress(const EmitEvent &emit, json payload) { (void)emit(kProgressEvent, payload); }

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

bool names_foreign_installer(const std::string &url, const std::string &own_installer_name) {
  std::string_view path(url);
  path = path.substr(0, path.find_first_of("?#"));
  path = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  static const char *const kInstallers[] = {".exe", ".msi", ".appimage", ".dmg", ".pkg", ".deb", ".rpm"};
  for (const char *ext : kInstallers) {
    if (!text::ends_with_ascii_ci(path, ext)) continue;
    return !text::ends_with_ascii_ci(own_installer_name, ext);
  }
  return false;
}

std::filesystem::path signature_path_of(const std::filesystem::path &installer) {
  std::filesystem::path p = installer;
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
  if (!key.ok()) return err(page_errors::kInvalidUpdaterKey + key.error());
  auto decoded = base64::decode_ignoring_blanks(text::trim(signature_base64));
  if (!decoded.ok()) return err("Invalid installer signature encoding: " + decoded.error());
  if (auto fault = text::find_utf8_fault(*decoded))
    return err("Invalid installer signature text: " + text::utf8_fault_text(*fault));
  auto sig = minisign::parse_signature(*decoded);
  if (!sig.ok()) return err(page_errors::kInvalidInstallerSignature + sig.error());
  return Signed{*key, *sig};
}

std::string refusal_text(const std::string &reason) { return page_errors::kInstallerSignatureRefused + reason; }

// A refused installer is not left for a later start to pick up.
void remove_installer(const std::filesystem::path &installer) {
  std::error_code ec;
  std::filesystem::remove(installer, ec);
  std::filesystem::remove(signature_path_of(installer), ec);
}

} // namespace

Status verify_installer(const std::filesystem::path &installer, const std::string &signature_base64,
                        const std::string &public_key_line) {
  TRY_ASSIGN(Signed s, read_signature(signature_base64, public_key_line));
  auto failure = minisign::FileFailure::Refused;
  if (auto v = minisign::verify_file(s.key, s.sig, installer, &failure); !v.ok())
    return err(failure == minisign::FileFailure::Unreadable ? page_errors::kInstallerUnreadable + v.error()
                                                            : refusal_text(v.error()));
  return {};
}

Status download_launcher_update(const std::string &url, const std::string &signature, const EmitEvent &emit,
                                const std::string &public_key_line) {
  auto installer_or = installer_path();
  if (!installer_or.ok()) return err("Failed to create installer file: " + installer_or.error());
  std::filesystem::path installer = *installer_or;
  // The body goes to a partial file first so that a refused reply leaves no
  // installer behind, and a dropped one leaves bytes the next try continues;
  // once the reply is complete it takes the installer's name.
  std::filesystem::path staging = installer;
  staging += ".part";
  // Another system's installer could never run here: refused before a byte is fetched.
  if (names_foreign_installer(url, platform::launcher_installer_name()))
    return err("Failed to request update: " + url + " is not an installer for this system (this launcher takes " +
               std::string(platform::launcher_installer_name()) + ")");
  // A signature that cannot be ours is refused before a byte is fetched.
  TRY_ASSIGN(Signed s, read_signature(signature, public_key_line));
  if (auto k = minisign::check_key_id(s.key, s.sig); !k.ok()) return err(refusal_text(k.error()));
  emit_progress(emit, {{"status", "starting"}, {"progress", 0}});

  http::discard_expired_partial(staging, std::chrono::system_clock::now());
  // Opened keeping its contents: the bytes of an earlier try stay.
  if (auto probe = fs::open_stream(staging, fs::OpenFor::Update); !probe.ok())
    return err("Failed to create installer file: " + probe.error());

  bool resumed = false;
  auto fetch = [&]() -> Status {
    http::Request req;
    req.url = url;
    std::optional<long> refused;
    bool accepted = false;
    req.on_head = [&](const http::Response &head) {
      if (head.status >= 400 && head.status <= 599) {
        refused = head.status;
        return false;
      }
      if (!accepted) remove_installer(installer); // an older one is replaced from here on
      accepted = true;
      return true;
    };
    auto progress = [&](uint64_t received, std::optional<uint64_t> total) {
      if (!accepted || !total || *total == 0) return;
      emit_progress(emit, {{"status", "downloading"},
                           {"progress", percent(received, *total)},
                           {"downloaded_bytes", received},
                           {"total_bytes", *total}});
    };
    http::ResumeOptions opt;
    // The signature names the one file wanted: a new release never continues an old one's bytes.
    opt.identity = hashing::bytes_hex(text::trim(signature));
    auto resp = http::download_resumable(req, staging, progress, opt);
    if (!resp.ok()) return err((accepted ? "Download error: " : "Failed to request update: ") + resp.error());
    if (refused) {
      http::discard_partial(staging);
      const char *kind = *refused < 500 ? "client" : "server";
      return err(std::string(page_errors::kUpdateHttpError) + kind + " error (" + http::status_line(*refused) +
                 ") for url (" + url + ")");
    }
    resumed = resp->resumed;
    std::error_code ec;
    std::filesystem::rename(staging, installer, ec);
    if (ec) {
      http::discard_partial(staging);
      return err("Failed to create installer file: " + fs::os_error_text(ec));
    }
    return {};
  };
  TRY_STATUS(fetch());

  Status v = verify_installer(installer, signature, public_key_line);
  if (!v.ok() && resumed) {
    // Bytes put together from several replies are not trusted once refused.
    remove_installer(installer);
    TRY_STATUS(fetch());
    v = verify_installer(installer, signature, public_key_line);
  }
  if (!v.ok()) {
    remove_installer(installer);
    return v.take_error();
  }
  if (auto w = fs::write_file_atomic(signature_path_of(installer), signature); !w.ok())
    return err("Failed to save installer signature: " + w.error());
  emit_progress(emit, {{"status", "complete"}, {"progress", 100}});
  return {};
}

Status apply_launcher_update(const std::function<void(int)> &exit_app, const std::string &public_key_line) {
  auto installer_or = installer_path();
  if (!installer_or.ok()) return err(page_errors::kInstallerMissing);
  std::filesystem::path installer = *installer_or;
  std::error_code ec;
  if (!std::filesystem::exists(installer, ec) || ec) return err(page_errors::kInstallerMissing);
  auto signature = fs::read_file(signature_path_of(installer));
  if (!signature.ok()) return err("Installer signature not found: " + signature.error());
  if (auto v = verify_installer(installer, *signature, public_key_line); !v.ok()) {
    remove_installer(installer);
    return v.take_error();
  }
  if (auto x = platform::make_executable(installer); !x.ok()) return err("Failed to launch installer: " + x.error());
  // The installer outlives us: a session of its own, our streams, reaped by the reaper while we still run.
  platform::LaunchOptions detached;
  detached.in = detached.out = detached.err = platform::StdStream::Inherit;
  detached.new_session = true;
  detached.reap_in_background = true;
  if (auto s = platform::launch_process(installer, {}, detached); !s.ok())
    return err("Failed to launch installer: " + s.error());
  exit_app(0);
  return {};
}

} // namespace molvarin::self_update
