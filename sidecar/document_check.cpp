/*
 * Checks the shape of JSON documents before other code reads them, so that a wrong type becomes an
 * error naming the exact member. read_document takes the text through a nesting check and the
 * parser and returns an object; the check functions then walk such an object with a Checker, which
 * carries the document's name and builds the member paths. The first problem found is the one
 * returned. Optional members may be missing, so passing a check does not mean that a member
 * exists.
 */
#include "document_check.hpp"

#include "game_rules.hpp"

namespace molvarin::sidecar_program {

namespace {

// Deepest nesting of arrays and objects, strings skipped; stops counting past the limit.
int nesting_depth(std::string_view text) {
  // For {"a":[1,"]"]} the depth goes to 1, then 2, and the bracket inside the string is not
  // counted, so the result is 2. An escaped quote does not end a string, and the character after a
  // backslash is skipped whatever it is.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // One level past the limit is enough for the caller's comparison, so the rest of the text
      // need not be read.
      if (deepest > kMaxDocumentDepth) return deepest;
    } else if (c == ']' || c == '}') {
      depth--;
    }
  }
  return deepest;
}

// Walks one document; the first bad member ends the walk.
class Checker {
public:
  explicit Checker(const std::string &what) : what_(what) {}

  // Builds the one wording shared by the type errors, for example "... is unusable:
  // libraries[3].name is ..., expected a string".
  Status bad(const std::string &path, const json &v, const char *expected) const {
    return err(what_ + " is unusable: " + path + " is " + describe_unexpected(v) + ", expected " + expected);
  }

  // Absent is fine; present must have the type.
  Status string(const json &obj, const char *key, const std::string &at) const {
    auto it = obj.find(key);
    // An explicit null counts as present and is refused, as it is not a string. The other typed
    // checks below treat null the same way.
    if (it == obj.end() || it->is_string()) return {};
    return bad(join(at, key), *it, "a string");
  }
  Status unsigned_number(const json &obj, const char *key, const std::string &at) const {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_number_unsigned()) return {};
    // The parser stores whole numbers from 0 up as unsigned; this line also accepts a non-negative
    // value held as signed. A negative number and a fraction such as 3.0 both fail.
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return {};
    return bad(join(at, key), *it, "a whole number of at least 0");
  }
  Status boolean(const json &obj, const char *key, const std::string &at) const {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_boolean()) return {};
    return bad(join(at, key), *it, "true or false");
  }
  // Absent, or an object: then *out points at it.
  Status object(const json &obj, const char *key, const std::string &at, const json **out) const {
    *out = nullptr;
    auto it = obj.find(key);
    // Absent leaves *out null with no error, so callers must test the pointer before they use it.
    if (it == obj.end()) return {};
    if (!it->is_object()) return bad(join(at, key), *it, "an object");
    *out = &*it;
    return {};
  }
  Status array(const json &obj, const char *key, const std::string &at, const json **out) const {
    *out = nullptr;
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (!it->is_array()) return bad(join(at, key), *it, "a list");
    *out = &*it;
    return {};
  }

  // {sha1, size, url[, path, id]} as in downloads, assetIndex, logging files.
  Status download(const json &obj, const char *key, const std::string &at) const {
    // Nothing inside is required: an entry without sha1 or url passes, and code that needs them
    // has to handle their absence.
    const json *d = nullptr;
    TRY_STATUS(object(obj, key, at, &d));
    if (!d) return {};
    std::string here = join(at, key);
    for (const char *k : {"sha1", "url", "path", "id"})
      TRY_STATUS(string(*d, k, here));
    return unsigned_number(*d, "size", here);
  }

  // Checks the rules list of a library or an argument. Only types are tested, so an action may be
  // any string here; what it means is left to the code that applies the rules.
  Status rules(const json &obj, const std::string &at) const {
    const json *list = nullptr;
    TRY_STATUS(array(obj, "rules", at, &list));
    if (!list) return {};
    for (size_t i = 0; i < list->size(); i++) {
      const json &rule = (*list)[i];
      // Gives paths such as libraries[2].rules[0], so an error points at the exact entry.
      std::string here = join(at, "rules") + "[" + std::to_string(i) + "]";
      if (!rule.is_object()) return bad(here, rule, "an object");
      TRY_STATUS(string(rule, "action", here));
      const json *os = nullptr;
      TRY_STATUS(object(rule, "os", here, &os));
      if (os) {
        for (const char *k : {"name", "arch", "version"})
          TRY_STATUS(string(*os, k, join(here, "os")));
        // Comes after the string check above, which is what makes get<std::string> sure not to
        // throw. A version that is a string but not a usable pattern gets its own message, since
        // its type is right.
        if (auto v = os->find("version"); v != os->end() && !usable_version_pattern(v->get<std::string>()))
          return err(what_ + " is unusable: " + join(join(here, "os"), "version") +
                     " is not a pattern this launcher accepts");
      }
      const json *features = nullptr;
      TRY_STATUS(object(rule, "features", here, &features));
      // Feature names are free; only their values must be booleans.
      if (features)
        for (auto f = features->begin(); f != features->end(); ++f)
          if (!f->is_boolean()) return bad(join(join(here, "features"), f.key()), *f, "true or false");
    }
    return {};
  }

  // Expects an array, which the caller has checked. An entry is either a plain string or an object
  // with optional rules and a value that is one string or a list of strings.
  Status arguments(const json &list, const std::string &at) const {
    for (size_t i = 0; i < list.size(); i++) {
      const json &e = list[i];
      std::string here = at + "[" + std::to_string(i) + "]";
      if (e.is_string()) continue;
      if (!e.is_object()) return bad(here, e, "a string or an object");
      TRY_STATUS(rules(e, here));
      auto value = e.find("value");
      // An object without a value passes, so readers must not assume one.
      if (value == e.end() || value->is_string()) continue;
      if (!value->is_array()) return bad(join(here, "value"), *value, "a string or a list");
      for (size_t j = 0; j < value->size(); j++)
        if (!(*value)[j].is_string())
          return bad(join(here, "value") + "[" + std::to_string(j) + "]", (*value)[j], "a string");
    }
    return {};
  }

  Status library(const json &lib, const std::string &here) const {
    // The first test matters: find on a JSON value that is not an object reports the member as
    // absent, so a number in the list would otherwise pass all the checks below.
    if (!lib.is_object()) return bad(here, lib, "an object");
    for (const char *k : {"name", "url", "sha1"})
      TRY_STATUS(string(lib, k, here));
    TRY_STATUS(unsigned_number(lib, "size", here));
    TRY_STATUS(rules(lib, here));
    const json *downloads = nullptr;
    TRY_STATUS(object(lib, "downloads", here, &downloads));
    if (downloads) {
      std::string d = join(here, "downloads");
      TRY_STATUS(download(*downloads, "artifact", d));
      // Classifier names are free. Each entry is looked up again by its key so that download can
      // check it and name it in full, as in libraries[0].downloads.classifiers.natives-linux.
      const json *classifiers = nullptr;
      TRY_STATUS(object(*downloads, "classifiers", d, &classifiers));
      if (classifiers)
        for (auto c = classifiers->begin(); c != classifiers->end(); ++c)
          TRY_STATUS(download(*classifiers, c.key().c_str(), join(d, "classifiers")));
    }
    const json *natives = nullptr;
    TRY_STATUS(object(lib, "natives", here, &natives));
    // The keys are free here too; each value must be a string.
    if (natives)
      for (auto n = natives->begin(); n != natives->end(); ++n)
        if (!n->is_string()) return bad(join(join(here, "natives"), n.key()), *n, "a string");
    const json *extract = nullptr;
    TRY_STATUS(object(lib, "extract", here, &extract));
    if (extract) {
      const json *exclude = nullptr;
      TRY_STATUS(array(*extract, "exclude", join(here, "extract"), &exclude));
      if (exclude)
        for (size_t i = 0; i < exclude->size(); i++)
          if (!(*exclude)[i].is_string())
            return bad(join(join(here, "extract"), "exclude") + "[" + std::to_string(i) + "]", (*exclude)[i],
                       "a string");
    }
    return {};
  }

  // At the top level at is empty and the key stands alone, giving "id" rather than ".id".
  static std::string join(const std::string &at, const std::string &key) { return at.empty() ? key : at + "." + key; }

private:
  // The document's name as the caller gave it; it opens the error messages.
  std::string what_;
};

} // namespace

// Works on the raw text, so a document that is too deep is turned away before any tree is built
// from it. Exactly kMaxDocumentDepth levels still pass.
Status check_nesting(std::string_view text, const std::string &what) {
  if (nesting_depth(text) > kMaxDocumentDepth)
    return err(what + " is nested more than " + std::to_string(kMaxDocumentDepth) + " levels deep");
  return {};
}

// On success the value is an object, which the check functions below count on: on any other type
// their lookups would find nothing and report no error. Repeated keys are not an error at this
// stage.
Result<json> read_document(std::string_view text, const std::string &what) {
  TRY_STATUS(check_nesting(text, what));
  auto parsed = parse_json(text, Duplicates::Allow);
  if (!parsed.ok()) return err(what + " is not valid JSON: " + parsed.error());
  if (!parsed->is_object())
    return err(what + " is unusable: it is " + describe_unexpected(*parsed) + ", expected an object");
  return std::move(parsed).value();
}

// Expects an object, as read_document returns. Each member is optional, so an empty object passes;
// a document that leaves members out because it inherits from another is accepted as well.
Status check_version_document(const json &v, const std::string &what) {
  Checker c(what);
  for (const char *k : {"id", "type", "mainClass", "inheritsFrom", "jar", "assets", "minecraftArguments"})
    TRY_STATUS(c.string(v, k, ""));
  const json *arguments = nullptr;
  TRY_STATUS(c.object(v, "arguments", "", &arguments));
  // Both lists are optional and are checked separately, with paths such as
  // arguments.jvm[4].value[1].
  if (arguments)
    for (const char *kind : {"game", "jvm"}) {
      const json *list = nullptr;
      TRY_STATUS(c.array(*arguments, kind, "arguments", &list));
      if (list) TRY_STATUS(c.arguments(*list, std::string("arguments.") + kind));
    }
  const json *libraries = nullptr;
  TRY_STATUS(c.array(v, "libraries", "", &libraries));
  if (libraries)
    for (size_t i = 0; i < libraries->size(); i++)
      TRY_STATUS(c.library((*libraries)[i], "libraries[" + std::to_string(i) + "]"));
  // download starts from the root here, so its errors read assetIndex.sha1, whereas the client
  // entry below reads downloads.client.sha1.
  TRY_STATUS(c.download(v, "assetIndex", ""));
  const json *downloads = nullptr;
  TRY_STATUS(c.object(v, "downloads", "", &downloads));
  if (downloads) TRY_STATUS(c.download(*downloads, "client", "downloads"));
  const json *java = nullptr;
  TRY_STATUS(c.object(v, "javaVersion", "", &java));
  if (java) {
    TRY_STATUS(c.string(*java, "component", "javaVersion"));
    TRY_STATUS(c.unsigned_number(*java, "majorVersion", "javaVersion"));
  }
  const json *logging = nullptr;
  TRY_STATUS(c.object(v, "logging", "", &logging));
  if (logging) {
    const json *client = nullptr;
    TRY_STATUS(c.object(*logging, "client", "logging", &client));
    // Only the client part of logging is looked at; other members there pass unchecked.
    if (client) {
      TRY_STATUS(c.string(*client, "argument", "logging.client"));
      TRY_STATUS(c.download(*client, "file", "logging.client"));
    }
  }
  return {};
}

// Unlike in a version document, the main member is required here: a list without versions is an
// error, while an empty versions array passes.
Status check_version_list(const json &list, const std::string &what) {
  Checker c(what);
  const json *versions = nullptr;
  TRY_STATUS(c.array(list, "versions", "", &versions));
  if (!versions) return err(what + " is unusable: it has no versions");
  for (size_t i = 0; i < versions->size(); i++) {
    const json &v = (*versions)[i];
    std::string here = "versions[" + std::to_string(i) + "]";
    if (!v.is_object()) return c.bad(here, v, "an object");
    // Missing id, url or sha1 is accepted, so whoever picks an entry has to test for them.
    for (const char *k : {"id", "url", "sha1"})
      TRY_STATUS(c.string(v, k, here));
  }
  return {};
}

Status check_asset_index(const json &index, const std::string &what) {
  Checker c(what);
  TRY_STATUS(c.boolean(index, "virtual", ""));
  TRY_STATUS(c.boolean(index, "map_to_resources", ""));
  const json *objects = nullptr;
  TRY_STATUS(c.object(index, "objects", "", &objects));
  // objects must be present but may be empty.
  if (!objects) return err(what + " is unusable: it has no objects");
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    // Keys here may hold slashes and dots, so they are quoted in brackets instead of joined with a
    // dot: objects["a/b.ogg"].hash stays unambiguous.
    std::string here = "objects[\"" + it.key() + "\"]";
    if (!it->is_object()) return c.bad(here, *it, "an object");
    TRY_STATUS(c.string(*it, "hash", here));
    TRY_STATUS(c.unsigned_number(*it, "size", here));
  }
  return {};
}

} // namespace molvarin::sidecar_program
