// One error channel for the whole core: a value or an error string.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace molvarin {

// A type of its own rather than a bare string, so that Result<std::string> can tell a failure text
// from a value by its constructor.
struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

// Holds either a value or an Error. Both constructors are implicit, so a function can return a
// plain value or err(...) directly.
template <class T> class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  // A result of a convertible type, e.g. a sorted JSON value where an ordered one is expected.
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U &&>) Result(Result<U> &&other)
      : v_(other.ok() ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(other).value()))
                      : std::variant<T, Error>(std::in_place_index<1>, other.take_error())) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Check ok() first: std::get throws std::bad_variant_access on a failed result, and error() does
  // the same on a successful one.
  T &value() & { return std::get<0>(v_); }
  const T &value() const & { return std::get<0>(v_); }
  T &&value() && { return std::get<0>(std::move(v_)); }
  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

  const std::string &error() const { return std::get<1>(v_).text; }
  // Moves the text out but leaves the result failed, so ok() stays false afterwards.
  Error take_error() { return std::get<1>(std::move(v_)); }

private:
  std::variant<T, Error> v_;
};

// With no value to store, a flag marks failure and default construction means success. Here
// error() on a success returns an empty string instead of throwing.
template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error e) : e_(std::move(e)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string &error() const { return e_.text; }
  Error take_error() { return std::move(e_); }

private:
  Error e_;
  bool failed_ = false;
};

using Status = Result<void>;

} // namespace molvarin

// Propagates the error of an expression yielding a Result.
#define MOLVARIN_CONCAT_(a, b) a##b
// The extra level lets __LINE__ expand to its number before ## pastes it into a name.
#define MOLVARIN_CONCAT(a, b) MOLVARIN_CONCAT_(a, b)
#define TRY_STATUS(expr)                                                                                               \
  do {                                                                                                                 \
    auto molvarin_r_ = (expr);                                                                                         \
    if (!molvarin_r_.ok()) return molvarin_r_.take_error();                                                            \
  } while (0)
// Expands to several statements without a block, so that a variable declared in lhs stays visible
// afterwards. It therefore cannot be the body of an unbraced if.
#define TRY_ASSIGN_IMPL(tmp, lhs, expr)                                                                                \
  auto tmp = (expr);                                                                                                   \
  if (!tmp.ok()) return tmp.take_error();                                                                              \
  lhs = std::move(tmp).value()
#define TRY_ASSIGN(lhs, expr) TRY_ASSIGN_IMPL(MOLVARIN_CONCAT(molvarin_t_, __LINE__), lhs, expr)
