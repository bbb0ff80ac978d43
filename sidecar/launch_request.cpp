#include "launch_request.hpp"

#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::sidecar_program {

namespace {

Error bad(const std::string &what) { return err("Invalid launch request: " + what); }

// A count with an optional unit, as -Xmx takes it ("4096M", "2G", "1048576").
bool is_memory_size(std::string_view s) {
  // The unit letter is taken off the count first, so "4096M" is tested as "4096" and a lone "M"
  // fails for having no digits. Signs, spaces and decimal points fail the digit test.
  if (s.empty()) return false;
  size_t digits = s.size();
  if (std::string("kKmMgG").find(s.back()) != std::string::npos) digits--;
  if (digits == 0) return false;
  for (size_t i = 0; i < digits; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Absent or null gives an empty optional, which is not an error. Text and unsigned numbers both
// pass through parse_u32 and come back as plain decimal text, so " 854 " and 854 both give "854";
// zero, negative and fractional values are refused.
Result<std::optional<std::string>> dimension(const json &window, const char *key) {
  auto it = window.find(key);
  if (it == window.end() || it->is_null()) return std::optional<std::string>();
  std::string text;
  if (it->is_string())
    text = std::string(text::trim(it->get_ref<const std::string &>()));
  else if (it->is_number_unsigned())
    text = std::to_string(it->get<uint64_t>());
  else
    return bad(std::string("window.") + key + " must be a number");
  auto v = text::parse_u32(text);
  if (!v || *v == 0) return bad(std::string("window.") + key + " must be a positive number");
  return std::optional<std::string>(std::to_string(*v));
}

// Splits on whitespace only; quotes and backslashes are ordinary characters, so an argument cannot
// contain a space. "-Xss1M  -Da=b" gives two words.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
      i++;
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
      i++;
    // Trailing whitespace leaves start equal to i, and this test keeps that from adding an empty
    // word.
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

} // namespace

Result<LaunchRequest> parse_launch_request(const json &command) {
  auto reader = FieldReader::of(command, "launch request");
  if (!reader.ok()) return bad(reader.error());
  const FieldReader &r = *reader;
  LaunchRequest req;

  auto str = [&](const char *key, bool required) -> Result<std::string> {
    auto v = r.opt_string(key);
    if (!v.ok()) return bad(std::string(key) + ": " + v.error());
    if (!v->has_value() || (*v)->empty()) {
      if (required) return bad(std::string(key) + " is missing");
      return std::string();
    }
    return **v;
  };

  TRY_ASSIGN(std::string game_dir, str("gameDir", true));
  req.game_dir = fs::path_from_utf8(game_dir);
  if (!req.game_dir.is_absolute()) return bad("gameDir must be an absolute path");
  req.game_dir = req.game_dir.lexically_normal();
  TRY_ASSIGN(std::string java, str("javaPath", true));
  req.java = java;
  TRY_ASSIGN(req.version, str("version", true));
  TRY_ASSIGN(req.loader, str("loader", false));
  req.loader = text::ascii_lower(req.loader);
  if (!req.loader.empty() && req.loader != "forge" && req.loader != "fabric" && req.loader != "neoforge")
    return bad("unsupported loader " + req.loader);
  TRY_ASSIGN(std::string jvm, str("jvmArgs", false));
  req.jvm_args = split_words(jvm);

  req.memory_max = "2048M";
  req.memory_min = "2048M";
  if (const json *memory = r.raw("memory"); memory && !memory->is_null()) {
    if (!memory->is_object()) return bad("memory must be an object");
    for (auto [key, target] : {std::pair{"max", &req.memory_max}, std::pair{"min", &req.memory_min}}) {
      auto it = memory->find(key);
      if (it == memory->end() || it->is_null()) continue;
      if (!it->is_string() || !is_memory_size(it->get_ref<const std::string &>()))
        return bad(std::string("memory.") + key + " must look like 4096M");
      *target = it->get<std::string>();
    }
  }

  const json *auth = r.raw("auth");
  const json *mclc = auth && auth->is_object() && auth->contains("mclc") ? &(*auth)["mclc"] : nullptr;
  if (!mclc || !mclc->is_object()) return bad("auth.mclc is missing");
  auto field = [&](const char *key, std::string &target, bool required) -> Status {
    auto it = mclc->find(key);
    if (it == mclc->end() || it->is_null()) {
      if (required) return bad(std::string("auth.mclc.") + key + " is missing");
      return {};
    }
    if (!it->is_string()) return bad(std::string("auth.mclc.") + key + " must be a string");
    target = it->get<std::string>();
    return {};
  };
  TRY_STATUS(field("access_token", req.account.access_token, true));
  TRY_STATUS(field("name", req.account.name, true));
  TRY_STATUS(field("uuid", req.account.uuid, true));
  TRY_STATUS(field("user_properties", req.account.user_properties, false));
  if (req.account.name.empty() || req.account.uuid.empty()) return bad("auth.mclc needs a name and a uuid");

  TRY_ASSIGN(std::string installer, str("forgeInstaller", false));
  if (!installer.empty()) req.forge_installer = fs::path_from_utf8(installer);
  TRY_ASSIGN(std::string custom, str("versionCustom", false));
  if (!custom.empty()) req.version_custom = custom;
  if (req.loader == "forge" && !req.forge_installer) return bad("forgeInstaller is missing for forge");

  if (const json *window = r.raw("window"); window && !window->is_null()) {
    if (!window->is_object()) return bad("window must be an object");
    GameWindow w;
    if (auto fs = window->find("fullscreen"); fs != window->end() && !fs->is_null()) {
      if (!fs->is_boolean()) return bad("window.fullscreen must be true or false");
      w.fullscreen = fs->get<bool>();
    }
    TRY_ASSIGN(w.width, dimension(*window, "width"));
    TRY_ASSIGN(w.height, dimension(*window, "height"));
    if (w.width.has_value() != w.height.has_value()) return bad("window needs both width and height");
    req.window = w;
  }
  return req;
}

} // namespace molvarin::sidecar_program
