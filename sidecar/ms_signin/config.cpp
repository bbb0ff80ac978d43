#include "ms_signin/config.hpp"

#include "support/endpoints/endpoints.hpp"
#include "support/files/fs.hpp"
#include "support/system/system.hpp"

namespace molvarin::signin {

Result<std::filesystem::path> data_folder() {
  if (auto appdata = platform::env_utf8("APPDATA")) return fs::path_from_utf8(*appdata) / "MolvarinLauncher";
  if (auto roaming = platform::known_roaming_dir()) return *roaming / "MolvarinLauncher";
  return err("no data folder (APPDATA, XDG_CONFIG_HOME and HOME are unset)");
}

Result<SigninConfig> config_from_environment() {
  SigninConfig c;
  c.client_id = endpoint(Endpoint::MsClientId);
  c.auth_url = endpoint(Endpoint::MsAuthUrl);
  c.xbl_url = endpoint(Endpoint::XblUrl);
  c.xsts_url = endpoint(Endpoint::XstsUrl);
  c.mc_url = endpoint(Endpoint::McServicesUrl);
  TRY_ASSIGN(auto dir, data_folder());
  c.session_file = dir / "config" / "sidecar_session.json";
  return c;
}

} // namespace molvarin::signin
