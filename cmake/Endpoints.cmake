# Each entry: NAME and its default. The run-time override is the variable MOLVARIN_<NAME>.
set(MOLVARIN_ENDPOINT_NAMES
  STORAGE_URL COMMUNITY_URL WEBAPP_URL ADOPTIUM_URL FABRIC_MAVEN_URL MC_SERVICES_URL
  DEFAULT_SERVER DNS_SERVERS
  MC_META_URL MC_RESOURCES_URL
  MS_CLIENT_ID MS_AUTH_URL XBL_URL XSTS_URL
  BETA_SERVER EVENT_SERVER MAP_URL TEST_MAP_URL SECONDARY_MAP_URL AVATAR_URL SOCIAL_URL VIDEO_URL)
set(MOLVARIN_STORAGE_URL_DEFAULT "https://storage.molvarin.net" CACHE STRING "distribution storage")
set(MOLVARIN_COMMUNITY_URL_DEFAULT "https://molvarin.net" CACHE STRING "community site")
set(MOLVARIN_WEBAPP_URL_DEFAULT "https://app.molvarin.net" CACHE STRING "community web app")
set(MOLVARIN_ADOPTIUM_URL_DEFAULT "https://api.adoptium.net" CACHE STRING "Adoptium API")
set(MOLVARIN_FABRIC_MAVEN_URL_DEFAULT "https://maven.fabricmc.net" CACHE STRING "Fabric Maven")
set(MOLVARIN_MC_SERVICES_URL_DEFAULT "https://api.minecraftservices.com" CACHE STRING "Minecraft services")
set(MOLVARIN_DEFAULT_SERVER_DEFAULT "play.molvarin.net" CACHE STRING "default game server host")
set(MOLVARIN_DNS_SERVERS_DEFAULT "8.8.8.8,8.8.4.4,2001:4860:4860::8888,2001:4860:4860::8844" CACHE STRING "name servers for SRV lookups")
set(MOLVARIN_MC_META_URL_DEFAULT "https://piston-meta.mojang.com" CACHE STRING "game version metadata")
set(MOLVARIN_MC_RESOURCES_URL_DEFAULT "https://resources.download.minecraft.net" CACHE STRING "game asset objects")
# Microsoft sign-in (sidecar). An empty client id builds a launcher whose sign-in refuses to start.
set(MOLVARIN_MS_CLIENT_ID_DEFAULT "" CACHE STRING "Microsoft application (client) id for sign-in")
set(MOLVARIN_MS_AUTH_URL_DEFAULT "https://login.microsoftonline.com/consumers/oauth2/v2.0" CACHE STRING "Microsoft identity platform base (/authorize, /token)")
set(MOLVARIN_XBL_URL_DEFAULT "https://user.auth.xboxlive.com" CACHE STRING "Xbox Live user authentication")
set(MOLVARIN_XSTS_URL_DEFAULT "https://xsts.auth.xboxlive.com" CACHE STRING "Xbox XSTS authorization")
# Addresses only the pages use; the window hands them over with the others.
set(MOLVARIN_BETA_SERVER_DEFAULT "test.molvarin.net" CACHE STRING "beta game server host")
set(MOLVARIN_EVENT_SERVER_DEFAULT "event.molvarin.net" CACHE STRING "event game server host")
set(MOLVARIN_MAP_URL_DEFAULT "https://map.molvarin.net/" CACHE STRING "web map of the main server")
set(MOLVARIN_TEST_MAP_URL_DEFAULT "https://map-test.molvarin.net/" CACHE STRING "web map of the test server")
set(MOLVARIN_SECONDARY_MAP_URL_DEFAULT "https://molvarin.net/map" CACHE STRING "the community's map page")
set(MOLVARIN_AVATAR_URL_DEFAULT "https://mc-heads.net" CACHE STRING "player head pictures")
set(MOLVARIN_SOCIAL_URL_DEFAULT "https://x.com/molvarin_net" CACHE STRING "the community's social account")
set(MOLVARIN_VIDEO_URL_DEFAULT "https://www.youtube.com/@molvarin" CACHE STRING "the community's video channel")
