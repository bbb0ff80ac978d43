// Every outside address, written once. Each row: the enumerator of Endpoint,
// the NAME (run-time override MOLVARIN_<NAME>, build setting
// MOLVARIN_<NAME>_DEFAULT), the compiled-in default, what it is, and the key
// under which the window hands it to the pages ("" when the pages do not get
// it). CMake (cmake/Endpoints.cmake) and the page build (pages/endpoint-list.ts)
// read these rows as text: keep one row a line, in this form.
//
// Include with MOLVARIN_ENDPOINT(enumerator, NAME, default, about, page_key)
// defined; no include guard, by design.
// clang-format off

MOLVARIN_ENDPOINT(StorageUrl, STORAGE_URL, "https://storage.molvarin.net", "distribution storage", "storage")
MOLVARIN_ENDPOINT(CommunityUrl, COMMUNITY_URL, "https://molvarin.net", "community site", "community")
MOLVARIN_ENDPOINT(WebappUrl, WEBAPP_URL, "https://app.molvarin.net", "community web app", "webApp")
MOLVARIN_ENDPOINT(AdoptiumUrl, ADOPTIUM_URL, "https://api.adoptium.net", "Adoptium API", "")
MOLVARIN_ENDPOINT(FabricMavenUrl, FABRIC_MAVEN_URL, "https://maven.fabricmc.net", "Fabric Maven", "")
MOLVARIN_ENDPOINT(McServicesUrl, MC_SERVICES_URL, "https://api.minecraftservices.com", "Minecraft services", "")
MOLVARIN_ENDPOINT(DefaultServer, DEFAULT_SERVER, "play.molvarin.net", "default game server host", "defaultServer")
MOLVARIN_ENDPOINT(DnsServers, DNS_SERVERS, "8.8.8.8,8.8.4.4,2001:4860:4860::8888,2001:4860:4860::8844", "name servers for SRV lookups", "")
MOLVARIN_ENDPOINT(McMetaUrl, MC_META_URL, "https://piston-meta.mojang.com", "game version metadata", "")
MOLVARIN_ENDPOINT(McResourcesUrl, MC_RESOURCES_URL, "https://resources.download.minecraft.net", "game asset objects", "")
MOLVARIN_ENDPOINT(MsClientId, MS_CLIENT_ID, "", "Microsoft application (client) id for sign-in; empty: sign-in refuses to start", "")
MOLVARIN_ENDPOINT(MsAuthUrl, MS_AUTH_URL, "https://login.microsoftonline.com/consumers/oauth2/v2.0", "Microsoft identity platform base (/authorize, /token)", "")
MOLVARIN_ENDPOINT(XblUrl, XBL_URL, "https://user.auth.xboxlive.com", "Xbox Live user authentication", "")
MOLVARIN_ENDPOINT(XstsUrl, XSTS_URL, "https://xsts.auth.xboxlive.com", "Xbox XSTS authorization", "")
MOLVARIN_ENDPOINT(BetaServer, BETA_SERVER, "test.molvarin.net", "beta game server host", "betaServer")
MOLVARIN_ENDPOINT(EventServer, EVENT_SERVER, "event.molvarin.net", "event game server host", "eventServer")
MOLVARIN_ENDPOINT(MapUrl, MAP_URL, "https://map.molvarin.net/", "web map of the main server", "map")
MOLVARIN_ENDPOINT(TestMapUrl, TEST_MAP_URL, "https://map-test.molvarin.net/", "web map of the test server", "testMap")
MOLVARIN_ENDPOINT(SecondaryMapUrl, SECONDARY_MAP_URL, "https://molvarin.net/map", "the community's map page", "secondaryMap")
MOLVARIN_ENDPOINT(AvatarUrl, AVATAR_URL, "https://mc-heads.net", "player head pictures", "avatar")
MOLVARIN_ENDPOINT(SocialUrl, SOCIAL_URL, "https://x.com/molvarin_net", "the community's social account", "social")
MOLVARIN_ENDPOINT(VideoUrl, VIDEO_URL, "https://www.youtube.com/@molvarin", "the community's video channel", "video")
