// Every outside address: a compiled-in default, overridden at run time by
// the environment variable MOLVARIN_<NAME>.
#pragma once

#include <string>

namespace molvarin {

enum class Endpoint {
  StorageUrl,     // MOLVARIN_STORAGE_URL
  CommunityUrl,   // MOLVARIN_COMMUNITY_URL
  WebappUrl,      // MOLVARIN_WEBAPP_URL
  AdoptiumUrl,    // MOLVARIN_ADOPTIUM_URL
  FabricMavenUrl, // MOLVARIN_FABRIC_MAVEN_URL
  McServicesUrl,  // MOLVARIN_MC_SERVICES_URL
  DefaultServer,  // MOLVARIN_DEFAULT_SERVER
  DnsServers,     // MOLVARIN_DNS_SERVERS
  McMetaUrl,      // MOLVARIN_MC_META_URL
  McResourcesUrl, // MOLVARIN_MC_RESOURCES_URL
  MsClientId,     // MOLVARIN_MS_CLIENT_ID (empty: sign-in disabled)
  MsAuthUrl,      // MOLVARIN_MS_AUTH_URL
  XblUrl,         // MOLVARIN_XBL_URL
  XstsUrl,        // MOLVARIN_XSTS_URL
  // Read only by the pages, handed over by the window.
  BetaServer,      // MOLVARIN_BETA_SERVER
  EventServer,     // MOLVARIN_EVENT_SERVER
  MapUrl,          // MOLVARIN_MAP_URL
  TestMapUrl,      // MOLVARIN_TEST_MAP_URL
  SecondaryMapUrl, // MOLVARIN_SECONDARY_MAP_URL
  AvatarUrl,       // MOLVARIN_AVATAR_URL
  SocialUrl,       // MOLVARIN_SOCIAL_URL
  VideoUrl,        // MOLVARIN_VIDEO_URL
};

// Base addresses come back without a trailing slash.
std::string endpoint(Endpoint e);
const char *endpoint_variable(Endpoint e);

} // namespace molvarin
