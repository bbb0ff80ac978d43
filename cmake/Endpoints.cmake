# Each entry: NAME and its default. The run-time override is the variable MOLVARIN_<NAME>.
set(MOLVARIN_ENDPOINT_NAMES
  STORAGE_URL COMMUNITY_URL WEBAPP_URL ADOPTIUM_URL FABRIC_MAVEN_URL MC_SERVICES_URL
  DEFAULT_SERVER DNS_SERVERS
  MC_META_URL MC_RESOURCES_URL)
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
