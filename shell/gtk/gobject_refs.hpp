// Owning holders for GObject references and signal connections kept as
// members, so an owner's destructor lets go of what it took.
#pragma once

#include <glib-object.h>

#include <memory>

namespace molvarin::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
// A strong reference, dropped with its holder.
template <class T> using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// Takes a reference (sinking a floating one) and holds it.
template <class T> GObjectRef<T> hold(T *object) { return GObjectRef<T>(static_cast<T *>(g_object_ref_sink(object))); }

// One signal handler, disconnected when the holder goes. The instance is
// watched through a weak reference: one that has already gone (taking its
// handlers with it) is left alone.
class SignalConnection {
public:
  SignalConnection();
  SignalConnection(gpointer instance, gulong handler);
  ~SignalConnection();
  SignalConnection(SignalConnection &&other) noexcept;
  SignalConnection &operator=(SignalConnection &&other) noexcept;
  SignalConnection(const SignalConnection &) = delete;
  SignalConnection &operator=(const SignalConnection &) = delete;

  void disconnect();
  bool connected() const;

private:
  GWeakRef instance_;
  gulong handler_ = 0;
};

} // namespace molvarin::gtk
