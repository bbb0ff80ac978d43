// Which Java runtime of an instance a full install keeps for the new package.
#pragma once

#include "modpack/manifest.hpp"
#include "modpack/runtime_carry.hpp"

namespace molvarin::install {

// The feature version the manifest asks for (java_major_version, else the one
// its game version needs).
uint32_t wanted_java_feature(const modpack::ModpackManifest &m);

// "runtime-java<N>" for that version, kept when its java still says N.
modpack::RuntimeCarry runtime_to_keep(const modpack::ModpackManifest &m);

} // namespace molvarin::install
