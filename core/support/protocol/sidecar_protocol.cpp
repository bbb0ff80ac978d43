#include "support/protocol/sidecar_protocol.hpp"

#include <cctype>

#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::sidecar_protocol {

json command(const char *name) { return json{{kCommandKey, name}}; }

namespace {

Error bad(const std::string &what) { return err("Invalid launch request: " + what); }

// A count with an optional unit, as -Xmx takes it ("4096M", "2G", "1048576").
bool is_memory_size(std::string_view s) {
  if (s.empty()) return false;
  size_t digits = s.size();
  if (std::string("kKmMgG").find(s.back()) != std::string::npos) digits--;
  if (digits == 0) return false;
  for (size_t i = 0; i < digits; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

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

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
      i++;
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
      i++;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

} // namespace

json to_json(const GameWindow &w) {
  json out = json::object();
  if (w.fullscreen) out["fullscreen"] = true;
  if (w.width) out["width"] = *w.width;
  if (w.height) out["height"] = *w.height;
  return out;
}

json to_json(const LaunchRequest &r) {
  json out = {
      {kCommandKey, kLaunch},
      {"gameDir", fs::path_text(r.game_dir)},
      {"loader", r.loader},
      {"version", r.version},
      {"auth",
       {{"mclc",
         {{"access_token", r.account.access_token},
          {"uuid", r.account.uuid},
          {"name", r.account.name},
          {"user_properties", r.account.user_properties}}}}},
      {"memory", {{"max", r.memory_max}, {"min", r.memory_min}}},
      {"javaPath", fs::path_text(r.java)},
      {"jvmArgs", text::join(r.jvm_args, " ")},
  };
  if (r.forge_installer) out["forgeInstaller"] = fs::path_text(*r.forge_installer);
  if (r.version_custom) out["versionCustom"] = *r.version_custom;
  if (r.window) out["window"] = to_json(*r.window);
  return out;
}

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
  req.java = fs::path_from_utf8(java);
  TRY_ASSIGN(req.version, str("version", true));
  TRY_ASSIGN(req.loader, str("loader", false));
  req.loader = text::ascii_lower(req.loader);
  if (!req.loader.empty() && req.loader != "forge" && req.loader != "fabric" && req.loader != "neoforge")
    return bad("unsupported loader " + req.loader);
  TRY_ASSIGN(std::string jvm, str("jvmArgs", false));
  req.jvm_args = split_words(jvm);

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

json game_pid_message(uint64_t pid) { return json{{kTypeKey, kGamePid}, {"pid", pid}}; }

json progress_message(uint64_t current, uint64_t total) {
  return json{{kTypeKey, kProgress}, {"data", {{"current", current}, {"total", total}}}};
}

json launch_success_message() { return json{{kTypeKey, kSuccess}, {kCommandKey, kLaunch}}; }

json status_message(bool running) {
  return json{{kTypeKey, kSuccess}, {kCommandKey, kStatus}, {"data", {{"running", running}}}};
}

json login_success_message(const json &data) {
  return json{{kTypeKey, kSuccess}, {kCommandKey, kLogin}, {"data", data}};
}

json token_update_message(const json &data) { return json{{kTypeKey, kTokenUpdate}, {"data", data}}; }

json game_log_message(std::string_view stream, std::string_view line) {
  return json{{kTypeKey, kGameLog}, {"stream", std::string(stream)}, {"line", std::string(line)}};
}

json game_exited_message(std::optional<int> code, std::optional<int> signal) {
  json out{{kTypeKey, kGameExited}, {"code", code ? json(*code) : json(nullptr)}};
  if (signal) out["signal"] = *signal;
  return out;
}

json error_message(std::string_view text) { return json{{kTypeKey, kError}, {"message", std::string(text)}}; }

json login_started_message(std::string_view url) {
  return json{{kTypeKey, kLoginStarted}, {kCommandKey, kLogin}, {"url", std::string(url)}};
}

namespace {

bool has_type(const json &message, const char *type) {
  if (!message.is_object()) return false;
  auto it = message.find(kTypeKey);
  return it != message.end() && it->is_string() && it->get_ref<const std::string &>() == type;
}

std::optional<int> integer_member(const json &message, const char *key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_number_integer()) return std::nullopt;
  return static_cast<int>(it->get<int64_t>());
}

} // namespace

std::optional<uint32_t> read_game_pid(const json &message) {
  if (!has_type(message, kGamePid)) return std::nullopt;
  auto pid = message.find("pid");
  if (pid == message.end() || !pid->is_number_unsigned()) return std::nullopt;
  return static_cast<uint32_t>(pid->get<uint64_t>());
}

std::optional<GameExit> read_game_exited(const json &message) {
  if (!has_type(message, kGameExited)) return std::nullopt;
  return GameExit{integer_member(message, "code"), integer_member(message, "signal")};
}

const std::vector<MessageShape> &message_shapes() {
  using K = MemberKind;
  static const std::vector<MessageShape> shapes = {
      {kGamePid, nullptr, {{"pid", K::Number}}},
      {kProgress, nullptr, {{"data", K::Object, false, {{"current", K::Number}, {"total", K::Number}}}}},
      {kSuccess, kLogin, {{"data", K::Object}}},
      {kSuccess, kLaunch, {}},
      {kSuccess, kStatus, {{"data", K::Object, false, {{"running", K::Boolean}}}}},
      {kTokenUpdate, nullptr, {{"data", K::Object}}},
      {kGameLog, nullptr, {{"stream", K::String}, {"line", K::String}}},
      {kGameExited, nullptr, {{"code", K::NumberOrNull}, {"signal", K::Number, true}}},
      {kError, nullptr, {{"message", K::String}}},
      {kLoginStarted, kLogin, {{"url", K::String}}},
  };
  return shapes;
}

const char *member_kind_name(MemberKind k) {
  // In the order of MemberKind; as TypeScript writes the types.
  static constexpr const char *kNames[] = {"string", "number", "boolean", "object", "number | null"};
  return kNames[static_cast<size_t>(k)];
}

namespace {

bool is_kind(const json &v, MemberKind k) {
  switch (k) {
  case MemberKind::String:
    return v.is_string();
  case MemberKind::Number:
    return v.is_number();
  case MemberKind::Boolean:
    return v.is_boolean();
  case MemberKind::Object:
    return v.is_object();
  case MemberKind::NumberOrNull:
    return v.is_number() || v.is_null();
  }
  return false;
}

Status check_members(const json &object, const std::vector<MemberShape> &members, const std::string &where,
                     std::initializer_list<const char *> fixed) {
  for (const auto &m : members) {
    auto it = object.find(m.name);
    if (it == object.end()) {
      if (m.optional) continue;
      return err(where + ": " + m.name + " is missing");
    }
    if (!is_kind(*it, m.kind)) return err(where + ": " + m.name + " is not " + member_kind_name(m.kind));
    if (m.kind == MemberKind::Object && !m.members.empty())
      TRY_STATUS(check_members(*it, m.members, where + "." + m.name, {}));
  }
  for (const auto &[key, value] : object.items()) {
    bool known = false;
    for (const char *f : fixed)
      known = known || key == f;
    for (const auto &m : members)
      known = known || key == m.name;
    if (!known) return err(where + ": unexpected member " + key);
  }
  return {};
}

} // namespace

Status check_message(const json &message) {
  if (!message.is_object()) return err("a sidecar message is an object");
  auto type = message.find(kTypeKey);
  if (type == message.end() || !type->is_string()) return err("a sidecar message has a type");
  auto cmd = message.find(kCommandKey);
  for (const auto &shape : message_shapes()) {
    if (*type != shape.type) continue;
    if (shape.cmd && (cmd == message.end() || *cmd != shape.cmd)) continue;
    std::string where = std::string(shape.type) + (shape.cmd ? std::string(" ") + shape.cmd : "");
    if (shape.cmd) return check_members(message, shape.members, where, {kTypeKey, kCommandKey});
    return check_members(message, shape.members, where, {kTypeKey});
  }
  return err("no sidecar message has the type " + to_compact(*type) +
             (cmd != message.end() ? " and cmd " + to_compact(*cmd) : ""));
}

} // namespace molvarin::sidecar_protocol
