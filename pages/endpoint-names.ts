// The addresses only the pages use (the core does not), by the names of their
// build settings: MOLVARIN_<NAME> in the CMake endpoint file.
export const PAGE_ONLY_ENDPOINTS = [
  "DEFAULT_SERVER",
  "BETA_SERVER",
  "EVENT_SERVER",
  "MAP_URL",
  "TEST_MAP_URL",
  "SECONDARY_MAP_URL",
  "AVATAR_URL",
  "SOCIAL_URL",
  "VIDEO_URL",
] as const;
