/*
 * Parses JSON strictly, converts between the sorted and the insertion-ordered value types, and
 * reads typed members with uniform error texts. Parsing feeds nlohmann's SAX events to a builder
 * that writes straight into the result and can stop the parse by returning false, leaving the
 * reason in its own fields. Field readers look a member up by key and hand it to the json_as_
 * converters, which check type and range before they convert. The templates are compiled here for
 * both value types.
 */
#include "json.hpp"

#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace molvarin {
namespace {

std::string strip_exception_prefix(const std::string &what) {
  // nlohmann texts start with "[json.exception.parse_error.101] ".
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    // Skips the bracket and the space: "[json.exception.parse_error.101] parse error at" becomes
    // "parse error at". Text without such a prefix is returned unchanged.
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

// Builds the value from SAX events, refuses a key given twice (or lets the
// last one win) and stops at kMaxJsonDepth open containers, so nothing read
// from outside is deeper than the code that walks, copies and writes values
// recursively can take, and a line of brackets costs no memory. nlohmann's
// callback parser rescans the parent after every closed value and its ordered
// object looks every key up before inserting it, both quadratic; here a key
// known to be new is appended.
template <class J> class StrictDomBuilder {
public:
  using Object = typename J::object_t;
  using Array = typename J::array_t;

  // root is written in place during the parse, so it must outlive the builder and holds a partial
  // value if the parse stops early.
  StrictDomBuilder(J &root, Duplicates dup) : root_(root), dup_(dup) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(typename J::number_integer_t v) { return put(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return put(v); }
  bool number_float(typename J::number_float_t v, const typename J::string_t &) { return put(v); }
  // The parser hands over its own buffer by reference, so the text can be moved out instead of
  // copied.
  bool string(typename J::string_t &v) { return put(std::move(v)); }
  bool binary(typename J::binary_t &v) { return put(J::binary(std::move(v))); }
  // The size hint is not used. The depth is checked before anything is stored, and each open
  // object gets its own key set, so the same key may occur in nested objects.
  bool start_object(std::size_t) {
    if (!room_for_one_more()) return false;
    stack_.push_back(slot(J::value_t::object));
    seen_.emplace_back();
    return true;
  }
  // Prepares the member that the next value event fills, by leaving its address in pending_. A new
  // member starts as null.
  bool key(typename J::string_t &k) {
    Object &obj = stack_.back()->template get_ref<Object &>();
    // The insert copies k, which must still be intact for the error text and the lookup below, and
    // for the move into the object.
    if (!seen_.back().insert(k).second) {
      if (dup_ == Duplicates::Reject) {
        // Returning false ends sax_parse; the recorded key tells the caller why.
        duplicate = k;
        return false;
      }
      pending_ = &obj.find(k)->second; // the last value given wins, at the first one's place
      return true;
    }
    // Only the ordered object, which is a vector of pairs, has emplace_back; the map takes the
    // other branch.
    if constexpr (requires(Object & o) { o.emplace_back(k, J()); })
      pending_ = &obj.emplace_back(std::move(k), J()).second; // ordered: keeps insertion order
    else
      pending_ = &obj.emplace(std::move(k), J()).first->second;
    return true;
  }
  bool end_object() {
    // seen_ has one entry per open object while stack_ also counts arrays, so end_array pops only
    // the stack.
    seen_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!room_for_one_more()) return false;
    stack_.push_back(slot(J::value_t::array));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // Rethrows the parser's exception with its concrete type; parse_impl catches it and turns it
  // into an error text.
  template <class E> bool parse_error(std::size_t, const std::string &, const E &ex) { throw ex; }

  std::optional<std::string> duplicate;
  bool too_deep = false;

private:
  // Exactly kMaxJsonDepth containers may be open at once; the start of one more sets too_deep and
  // ends the parse.
  bool room_for_one_more() {
    if (stack_.size() < kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }

  // Where the next value goes: the root, the end of the open array, or the
  // member whose key came last.
  template <class V> J *slot(V &&v) {
    // An empty stack means this value is the whole document.
    if (stack_.empty()) {
      root_ = J(std::forward<V>(v));
      return &root_;
    }
    J *top = stack_.back();
    if (top->is_array()) {
      Array &arr = top->template get_ref<Array &>();
      arr.emplace_back(std::forward<V>(v));
      // The address stays good while a child container is open, because the array gets its next
      // element only after that child has closed.
      return &arr.back();
    }
    *pending_ = J(std::forward<V>(v));
    // Assigning replaces whatever the member held, so for a repeated key the earlier value is
    // dropped: {"a":1,"b":2,"a":3} ends with a as 3.
    return pending_;
  }
  template <class V> bool put(V &&v) {
    slot(std::forward<V>(v));
    return true;
  }

  J &root_;
  Duplicates dup_;
  std::vector<J *> stack_; // open containers; a parent is not written to while a child is open
  std::vector<std::set<std::string>> seen_;
  // Set by key() and used by the value event right after it; a nested object may overwrite it,
  // since the outer member has been filled by then.
  J *pending_ = nullptr;
};

template <class J> Result<J> parse_impl(std::string_view text, Duplicates dup) {
  // nlohmann skips a leading byte-order mark; readers whose records allow one drop it themselves.
  if (text.starts_with("\xEF\xBB\xBF"))
    return err("parse error at line 1, column 1: syntax error while parsing value - unexpected byte-order mark");
  try {
    J result;
    StrictDomBuilder<J> builder(result, dup);
    // A false result without an exception means the builder stopped the parse, so its fields are
    // checked for the reason. Text left over after the value is a syntax error, as sax_parse is
    // strict by default.
    if (J::sax_parse(text.begin(), text.end(), &builder)) return result;
    if (builder.duplicate) return err("duplicate field `" + *builder.duplicate + "`");
    if (builder.too_deep) return err("nested more than " + std::to_string(kMaxJsonDepth) + " arrays and objects deep");
    return err("parse error");
  } catch (const nlohmann::json::exception &e) { return err(strip_exception_prefix(e.what())); }
}

// Children are placed before any of them is visited, so no vector grows while
// a pointer into it waits on the stack.
template <class To, class From> To copy_impl(const From &root) {
  To out;
  // An explicit work list replaces recursion, so deep values cannot exhaust the call stack. Each
  // pair is a source value and the place its copy goes; the order of visits does not matter.
  std::vector<std::pair<const From *, To *>> todo{{&root, &out}};
  while (!todo.empty()) {
    auto [src, dst] = todo.back();
    todo.pop_back();
    if (src->is_object()) {
      *dst = To::object();
      auto &obj = dst->template get_ref<typename To::object_t &>();
      if constexpr (requires(typename To::object_t & o) { o.emplace_back(std::string(), To()); }) {
        for (auto it = src->begin(); it != src->end(); ++it)
          obj.emplace_back(it.key(), To()); // the source's keys are unique
        // A second pass takes the addresses once the vector has its final size. Both sides are in
        // the same order, so the two iterators stay in step.
        auto from = src->begin();
        for (auto &member : obj)
          todo.emplace_back(&*from++, &member.second);
      } else {
        for (auto it = src->begin(); it != src->end(); ++it) // map nodes stay where they are
          todo.emplace_back(&it.value(), &obj.emplace(it.key(), To()).first->second);
      }
    } else if (src->is_array()) {
      *dst = To::array();
      auto &arr = dst->template get_ref<typename To::array_t &>();
      // Sized once and filled with nulls, which fixes the element addresses before they are
      // queued.
      arr.resize(src->size());
      for (std::size_t i = 0; i < arr.size(); ++i)
        todo.emplace_back(&(*src)[i], &arr[i]);
    } else {
      *dst = To(*src); // a scalar
    }
  }
  return out;
}

// Names the type and, for scalars, shows the value, as the "unexpected" half of a type error: true
// gives "boolean `true`".
template <class J> std::string describe_impl(const J &v) {
  switch (v.type()) {
  case J::value_t::null:
    return "null";
  case J::value_t::boolean:
    return std::string("boolean `") + (v.template get<bool>() ? "true" : "false") + "`";
  case J::value_t::number_integer:
    return "integer `" + std::to_string(v.template get<int64_t>()) + "`";
  case J::value_t::number_unsigned:
    return "integer `" + std::to_string(v.template get<uint64_t>()) + "`";
  case J::value_t::number_float:
    return "floating point `" + v.dump() + "`";
  case J::value_t::string:
    // dump quotes and escapes the string; the replace handler keeps invalid UTF-8 from throwing
    // while an error text is being built.
    return "string " + v.dump(-1, ' ', false, J::error_handler_t::replace);
  case J::value_t::array:
    return "sequence";
  case J::value_t::object:
    return "map";
  // Reached by the kinds not listed above, such as binary.
  default:
    return "value";
  }
}

std::string type_error(const std::string &unexpected, std::string_view expected) {
  return "invalid type: " + unexpected + ", expected " + std::string(expected);
}

} // namespace

Result<json> parse_json(std::string_view text, Duplicates dup) { return parse_impl<json>(text, dup); }
Result<ordered_json> parse_ordered_json(std::string_view text, Duplicates dup) {
  return parse_impl<ordered_json>(text, dup);
}

// The result follows the key order of v, which is sorted; an earlier insertion order cannot be
// recovered from it.
ordered_json to_ordered(const json &v) { return copy_impl<ordered_json>(v); }
json to_sorted(const ordered_json &v) { return copy_impl<json>(v); }

// An indent of -1 puts everything on one line. Non-ASCII text is kept as it is, and invalid UTF-8
// is replaced rather than thrown on; the pretty forms differ only in the indent of 2.
std::string to_compact(const json &v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string to_compact(const ordered_json &v) { return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }
std::string to_pretty(const json &v) { return v.dump(2, ' ', false, json::error_handler_t::replace); }
std::string to_pretty(const ordered_json &v) { return v.dump(2, ' ', false, ordered_json::error_handler_t::replace); }

std::string describe_unexpected(const json &v) { return describe_impl(v); }
std::string describe_unexpected(const ordered_json &v) { return describe_impl(v); }

template <class J> Result<std::string> json_as_string(const J &v) {
  if (!v.is_string()) return err(type_error(describe_impl(v), "a string"));
  return v.template get<std::string>();
}

template <class J> Result<bool> json_as_bool(const J &v) {
  if (!v.is_boolean()) return err(type_error(describe_impl(v), "a boolean"));
  return v.template get<bool>();
}

template <class J> Result<uint64_t> json_as_unsigned(const J &v, uint64_t max, std::string_view type_name) {
  // Tested first because is_number_integer is true for unsigned values too, and reading a large
  // one as int64_t would turn it negative.
  if (v.is_number_unsigned()) {
    uint64_t n = v.template get<uint64_t>();
    // A number of the right kind but too large is an "invalid value", not an "invalid type":
    // 4294967296 read as u32 ends here.
    if (n > max) return err("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(type_name));
    return n;
  }
  // Values set from signed integers in code are stored as signed even when positive, so both signs
  // are possible here. A float such as 1.0 is not accepted and falls through to the type error.
  if (v.is_number_integer()) {
    int64_t n = v.template get<int64_t>();
    // The sign is tested before the cast, which would turn -1 into a huge number.
    if (n < 0 || static_cast<uint64_t>(n) > max)
      return err("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(type_name));
    return static_cast<uint64_t>(n);
  }
  return err(type_error(describe_impl(v), type_name));
}

template <class J> Result<int64_t> json_as_i64(const J &v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.template get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t n = v.template get<uint64_t>();
    // Compared as unsigned, so that 9223372036854775808, one past the int64_t maximum, is refused
    // instead of wrapping.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return err("invalid value: integer `" + std::to_string(n) + "`, expected i64");
    return static_cast<int64_t>(n);
  }
  return err(type_error(describe_impl(v), "i64"));
}

// The reader is given the address of v, not a copy, so v must outlive it. Non-objects are refused
// here, which lets the lookups assume an object.
template <class J> Result<BasicFieldReader<J>> BasicFieldReader<J>::of(const J &v, std::string_view what) {
  if (!v.is_object()) return err(type_error(describe_impl(v), what));
  return BasicFieldReader(&v);
}

// The pointer refers into the object itself. An absent key gives nullptr, while a member that is
// present but null gives a pointer to that null; the required and optional readers rely on the
// difference.
template <class J> const J *BasicFieldReader<J>::raw(std::string_view key) const {
  auto it = obj_->find(key);
  return it == obj_->end() ? nullptr : &*it;
}

// Counts a null member as absent, like the optional readers.
template <class J> bool BasicFieldReader<J>::has(std::string_view key) const {
  const J *v = raw(key);
  return v && !v->is_null();
}

namespace {
template <class T, class J, class F> Result<std::optional<T>> opt_field(const J *v, F convert) {
  // Absent and null both succeed with an empty optional; only a present value of the wrong type or
  // range is an error.
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = convert(*v);
  if (!r.ok()) return r.take_error();
  // The cast can narrow, as from uint64_t to uint32_t; convert must already have limited the range
  // to T.
  return std::optional<T>(static_cast<T>(r.value()));
}

} // namespace

template <class J> Result<std::optional<std::string>> BasicFieldReader<J>::opt_string(std::string_view key) const {
  return opt_field<std::string>(raw(key), [](const J &v) { return json_as_string(v); });
}
template <class J> Result<std::optional<bool>> BasicFieldReader<J>::opt_bool(std::string_view key) const {
  return opt_field<bool>(raw(key), [](const J &v) { return json_as_bool(v); });
}
template <class J> Result<std::optional<uint32_t>> BasicFieldReader<J>::opt_u32(std::string_view key) const {
  // The maximum passed here is what makes the later narrowing to uint32_t lossless.
  return opt_field<uint32_t>(
      raw(key), [](const J &v) { return json_as_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32"); });
}
template <class J> Result<std::optional<uint64_t>> BasicFieldReader<J>::opt_u64(std::string_view key) const {
  return opt_field<uint64_t>(
      raw(key), [](const J &v) { return json_as_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64"); });
}
template <class J> Result<std::optional<int64_t>> BasicFieldReader<J>::opt_i64(std::string_view key) const {
  return opt_field<int64_t>(raw(key), [](const J &v) { return json_as_i64(v); });
}

// A required member may not be null either: null is the wrong type for it.
template <class J> Result<std::string> BasicFieldReader<J>::req_string(std::string_view key) const {
  const J *v = raw(key);
  // Only an absent key is reported as missing; a null goes on to the converter, giving "invalid
  // type: null, expected a string".
  if (!v) return err("missing field `" + std::string(key) + "`");
  return json_as_string(*v);
}
template <class J> Result<bool> BasicFieldReader<J>::req_bool(std::string_view key) const {
  const J *v = raw(key);
  if (!v) return err("missing field `" + std::string(key) + "`");
  return json_as_bool(*v);
}
template <class J> Result<uint64_t> BasicFieldReader<J>::req_u64(std::string_view key) const {
  const J *v = raw(key);
  if (!v) return err("missing field `" + std::string(key) + "`");
  return json_as_unsigned(*v, std::numeric_limits<uint64_t>::max(), "u64");
}
template <class J> Result<int64_t> BasicFieldReader<J>::req_i64(std::string_view key) const {
  const J *v = raw(key);
  if (!v) return err("missing field `" + std::string(key) + "`");
  return json_as_i64(*v);
}
template <class J> Result<J> BasicFieldReader<J>::req_any(std::string_view key) const {
  const J *v = raw(key);
  if (!v) return err("missing field `" + std::string(key) + "`");
  // Returns a copy of the member and accepts any type, null included.
  return *v;
}

// The template bodies are defined in this source file, so other sources can link only against the
// instantiations listed here; a further value type needs its own lines.
template class BasicFieldReader<json>;
template class BasicFieldReader<ordered_json>;
template Result<std::string> json_as_string(const json &);
template Result<std::string> json_as_string(const ordered_json &);
template Result<bool> json_as_bool(const json &);
template Result<bool> json_as_bool(const ordered_json &);
template Result<uint64_t> json_as_unsigned(const json &, uint64_t, std::string_view);
template Result<uint64_t> json_as_unsigned(const ordered_json &, uint64_t, std::string_view);
template Result<int64_t> json_as_i64(const json &);
template Result<int64_t> json_as_i64(const ordered_json &);

} // namespace molvarin
