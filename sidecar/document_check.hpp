// Documents from outside (the version list, version files, loader profiles,
// asset indexes) are read here before anything uses them: nesting bounded,
// and every member the sidecar reads checked for its type, so that a bad
// value ends the launch with an error naming the file and the member.
#pragma once

#include <string>
#include <string_view>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::sidecar_program {

// Deeper than this, a document is refused (real ones nest less than ten levels).
inline constexpr int kMaxDocumentDepth = 64;

// Fails ("<what> is nested more than 64 levels deep") when text nests too deeply.
Status check_nesting(std::string_view text, const std::string &what);

// Parses text named what ("the version file /x/1.20.1.json"); refuses deep nesting.
Result<json> read_document(std::string_view text, const std::string &what);

// The members of a version file (or loader profile) the launch reads.
Status check_version_document(const json &v, const std::string &what);
// versions[].id, url, sha1 of the game's version list.
Status check_version_list(const json &list, const std::string &what);
// objects{hash, size}, virtual, map_to_resources of an asset index.
Status check_asset_index(const json &index, const std::string &what);

} // namespace molvarin::sidecar_program
