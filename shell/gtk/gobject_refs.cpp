/*
 * Keeps a signal handler id beside a weak reference to its instance, and takes a strong reference
 * for the length of each use so the object cannot vanish midway.
 */
#include "gobject_refs.hpp"

#include <utility>

namespace molvarin::gtk {

SignalConnection::SignalConnection() { g_weak_ref_init(&instance_, nullptr); }

SignalConnection::SignalConnection(gpointer instance, gulong handler) : handler_(handler) {
  g_weak_ref_init(&instance_, handler ? instance : nullptr);
}

SignalConnection::~SignalConnection() {
  disconnect();
  g_weak_ref_clear(&instance_);
}

// Delegates first so that the weak reference is initialised before the assignment reads and
// replaces it.
SignalConnection::SignalConnection(SignalConnection &&other) noexcept : SignalConnection() { *this = std::move(other); }

SignalConnection &SignalConnection::operator=(SignalConnection &&other) noexcept {
  if (this == &other) return *this;
  disconnect();
  gpointer instance = g_weak_ref_get(&other.instance_);
  g_weak_ref_set(&instance_, instance);
  // Balances the strong reference g_weak_ref_get returned; kept, it would hold the instance alive.
  if (instance) g_object_unref(instance);
  handler_ = std::exchange(other.handler_, 0);
  g_weak_ref_set(&other.instance_, nullptr);
  return *this;
}

void SignalConnection::disconnect() {
  gpointer instance = g_weak_ref_get(&instance_);
  if (instance) {
    // GLib warns when asked to disconnect an id that is already gone, hence the check.
    if (handler_ && g_signal_handler_is_connected(instance, handler_)) g_signal_handler_disconnect(instance, handler_);
    g_object_unref(instance);
  }
  g_weak_ref_set(&instance_, nullptr);
  handler_ = 0;
}

bool SignalConnection::connected() const {
  gpointer instance = g_weak_ref_get(const_cast<GWeakRef *>(&instance_));
  if (!instance) return false;
  bool yes = handler_ && g_signal_handler_is_connected(instance, handler_);
  g_object_unref(instance);
  return yes;
}

} // namespace molvarin::gtk
