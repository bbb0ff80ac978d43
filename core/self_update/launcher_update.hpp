// The launcher's self-update: download the signed installer, verify it, start it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "support/events.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::self_update {

// The key line compiled in from MOLVARIN_UPDATER_PUBKEY.
const char *updater_public_key();

// The installer and its signature (".sig" appended) in the user's private temp folder.
Result<std::filesystem::path> installer_path();
std::filesystem::path signature_path_of(const std::filesystem::path &installer);

// Whether the address's file name is an installer for another system than the
// one whose installer is `own_installer_name` (".exe" or ".msi" here, where the
// AppImage runs). An address without a known installer extension is no judge.
bool names_foreign_installer(const std::string &url, const std::string &own_installer_name);

// Each step's failure with its prefix ("Invalid installer signature encoding: ", ...).
Status verify_installer(const std::filesystem::path &installer, const std::string &signature_base64,
                        const std::string &public_key_line);

// The key is a parameter so that tests can bring their own.
// Fetches the installer (continuing an earlier try's bytes), verifies it and
// keeps its signature beside it; progress goes out as launcher-update-progress.
Status download_launcher_update(const std::string &url, const std::string &signature, const EmitEvent &emit,
                                const std::string &public_key_line);
// Verifies the downloaded installer again, starts it on its own, then ends
// the application through exit_app (code 0).
Status apply_launcher_update(const std::function<void(int)> &exit_app, const std::string &public_key_line);

} // namespace molvarin::self_update
