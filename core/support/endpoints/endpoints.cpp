#include "endpoints.hpp"

#include "support/system/system.hpp"

namespace molvarin {
namespace {
struct Entry {
  const char *variable;
  const char *fallback;
};

Entry entry(Endpoint e) {
  switch (e) {
  case Endpoint::StorageUrl:
    return {"MOLVARIN_STORAGE_URL", MOLVARIN_STORAGE_URL_DEFAULT};
  case Endpoint::CommunityUrl:
    return {"MOLVARIN_COMMUNITY_URL", MOLVARIN_COMMUNITY_URL_DEFAULT};
  case Endpoint::WebappUrl:
    return {"MOLVARIN_WEBAPP_URL", MOLVARIN_WEBAPP_URL_DEFAULT};
  case Endpoint::AdoptiumUrl:
    return {"MOLVARIN_ADOPTIUM_URL", MOLVARIN_ADOPTIUM_URL_DEFAULT};
  case Endpoint::FabricMavenUrl:
    return {"MOLVARIN_FABRIC_MAVEN_URL", MOLVARIN_FABRIC_MAVEN_URL_DEFAULT};
  case Endpoint::McServicesUrl:
    return {"MOLVARIN_MC_SERVICES_URL", MOLVARIN_MC_SERVICES_URL_DEFAULT};
  case Endpoint::DefaultServer:
    return {"MOLVARIN_DEFAULT_SERVER", MOLVARIN_DEFAULT_SERVER_DEFAULT};
  case Endpoint::DnsServers:
    return {"MOLVARIN_DNS_SERVERS", MOLVARIN_DNS_SERVERS_DEFAULT};
  case Endpoint::McMetaUrl:
    return {"MOLVARIN_MC_META_URL", MOLVARIN_MC_META_URL_DEFAULT};
  case Endpoint::McResourcesUrl:
    return {"MOLVARIN_MC_RESOURCES_URL", MOLVARIN_MC_RESOURCES_URL_DEFAULT};
  case Endpoint::MsClientId:
    return {"MOLVARIN_MS_CLIENT_ID", MOLVARIN_MS_CLIENT_ID_DEFAULT};
  case Endpoint::MsAuthUrl:
    return {"MOLVARIN_MS_AUTH_URL", MOLVARIN_MS_AUTH_URL_DEFAULT};
  case Endpoint::XblUrl:
    return {"MOLVARIN_XBL_URL", MOLVARIN_XBL_URL_DEFAULT};
  case Endpoint::XstsUrl:
    return {"MOLVARIN_XSTS_URL", MOLVARIN_XSTS_URL_DEFAULT};
  case Endpoint::BetaServer:
    return {"MOLVARIN_BETA_SERVER", MOLVARIN_BETA_SERVER_DEFAULT};
  case Endpoint::EventServer:
    return {"MOLVARIN_EVENT_SERVER", MOLVARIN_EVENT_SERVER_DEFAULT};
  case Endpoint::MapUrl:
    return {"MOLVARIN_MAP_URL", MOLVARIN_MAP_URL_DEFAULT};
  case Endpoint::TestMapUrl:
    return {"MOLVARIN_TEST_MAP_URL", MOLVARIN_TEST_MAP_URL_DEFAULT};
  case Endpoint::SecondaryMapUrl:
    return {"MOLVARIN_SECONDARY_MAP_URL", MOLVARIN_SECONDARY_MAP_URL_DEFAULT};
  case Endpoint::AvatarUrl:
    return {"MOLVARIN_AVATAR_URL", MOLVARIN_AVATAR_URL_DEFAULT};
  case Endpoint::SocialUrl:
    return {"MOLVARIN_SOCIAL_URL", MOLVARIN_SOCIAL_URL_DEFAULT};
  case Endpoint::VideoUrl:
    return {"MOLVARIN_VIDEO_URL", MOLVARIN_VIDEO_URL_DEFAULT};
  }
  return {"", ""};
}
} // namespace

const char *endpoint_variable(Endpoint e) { return entry(e).variable; }

std::string endpoint(Endpoint e) {
  Entry en = entry(e);
  std::string v = platform::env_utf8(en.variable).value_or("");
  if (v.empty()) v = en.fallback;
  while (v.size() > 1 && v.back() == '/')
    v.pop_back();
  return v;
}

} // namespace molvarin
