#include "online/skin.hpp"

#include <system_error>

#include "net/http.hpp"
#include "store/account.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"

namespace molvarin::online {

Status upload_skin(const std::string &path, const std::string &variant) {
  TRY_ASSIGN(std::filesystem::path auth, store::auth_path());
  std::error_code ec;
  if (!std::filesystem::exists(auth, ec) || ec) return err(page_errors::kNotLoggedIn);
  TRY_ASSIGN(std::string text, fs::read_file(auth));
  TRY_ASSIGN(store::AuthConfig account, store::parse_auth_config(text));

  // A missing file is the usual slip (moved or renamed since it was picked): say so plainly.
  if (!std::filesystem::exists(path, ec) && !ec)
    return err(std::string(page_errors::kSkinFileUnreadable) + "the file " + path + " does not exist");
  auto skin = fs::read_file(path);
  if (!skin.ok()) return err(page_errors::kSkinFileUnreadable + skin.error());

  http::Request req;
  req.method = "POST";
  req.url = endpoint(Endpoint::McServicesUrl) + "/minecraft/profile/skins";
  req.headers.emplace_back("Authorization", "Bearer " + account.access_token);
  http::FormPart file{"file", std::move(skin).value()};
  file.filename = "skin.png";
  file.content_type = "image/png";
  req.form.push_back(std::move(file));
  req.form.push_back(http::FormPart{"variant", variant});

  auto resp = http::send(req);
  if (!resp.ok()) return err("Request failed: " + resp.error());
  if (resp->success()) return {};
  return err(page_errors::kSkinUploadFailed + fs::utf8_lossy(resp->body));
}

} // namespace molvarin::online
