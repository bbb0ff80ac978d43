// Secrets sealed with the user's credential protection (DPAPI,
// CryptProtectData): only this user on this machine can open them. Each is a
// file of its own in the data folder's config/secrets, named by the digest
// of its key, written whole and replaced atomically.
#include <windows.h>

#include <dpapi.h>

#include "secret_store.hpp"
#include "support/crypto/hashing.hpp"
#include "support/files/fs.hpp"
#include "system.hpp"
#include "win32.hpp"

namespace molvarin::secrets {

namespace {

Result<std::filesystem::path> secret_file(const SecretKey &key) {
  std::optional<std::filesystem::path> base;
  if (auto appdata = platform::env_utf8("APPDATA"); appdata && !appdata->empty())
    base = std::filesystem::u8path(*appdata);
  else
    base = platform::known_roaming_dir();
  if (!base) return err("the user's application data folder is unknown");
  std::string name = key.schema;
  for (const auto &[k, v] : key.attributes)
    name += "\n" + k + "=" + v;
  return *base / "MolvarinLauncher" / "config" / "secrets" /
         (hashing::bytes_hex(name, hashing::Algorithm::Sha256) + ".dpapi");
}

struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData) ::LocalFree(blob.pbData);
  }
};

} // namespace

std::string store_name() { return "Windows Data Protection"; }
bool store_can_be_locked() { return false; }

// DPAPI answers at once: the wait is never needed.
Status store(const SecretKey &key, const std::string &label, const std::string &secret, std::chrono::milliseconds) {
  TRY_ASSIGN(std::filesystem::path file, secret_file(key));
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE *>(const_cast<char *>(secret.data()))};
  std::wstring description = win32::wide(label);
  LocalBlob out;
  if (!::CryptProtectData(&in, description.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return err(win32::last_error_text());
  TRY_STATUS(fs::create_dirs(file.parent_path()));
  return fs::write_file_atomic(file, std::string_view(reinterpret_cast<const char *>(out.blob.pbData), out.blob.cbData),
                               fs::Privacy::OwnerOnly);
}

Result<std::optional<std::string>> lookup(const SecretKey &key, std::chrono::milliseconds) {
  TRY_ASSIGN(std::filesystem::path file, secret_file(key));
  if (!fs::exists(file)) return std::optional<std::string>();
  TRY_ASSIGN(std::string sealed, fs::read_file(file));
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
  LocalBlob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return err(win32::last_error_text());
  return std::optional<std::string>(std::string(reinterpret_cast<const char *>(out.blob.pbData), out.blob.cbData));
}

Status erase(const SecretKey &key, std::chrono::milliseconds) {
  TRY_ASSIGN(std::filesystem::path file, secret_file(key));
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) return err(fs::os_error_text(ec));
  return {};
}

} // namespace molvarin::secrets
