/*
 * Starts a dbus-daemon as a child process, learns its address through a pipe and ends it with the
 * object. The constructor returns only once the address line has been read, so clients can connect
 * from then on. Each ownership query opens its own connection to that address.
 */
#include "testing/session_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/files/unique_fd.hpp"
#include "support/process/process.hpp"

namespace molvarin::testing {

SessionBus::SessionBus(const EnvChanges &env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fs::UniqueFd read_end(fds[0]), write_end(fds[1]);
  platform::LaunchOptions req;
  req.search_path = true;
  req.environment = child_environment(env);
  req.out = req.err = platform::StdStream::Null;
  req.report_fd = write_end.get();
  // --nofork keeps the daemon in the launched process, so pid_ is the one the destructor signals
  // and reaps.
  auto child = platform::launch_process("dbus-daemon", {"--session", "--nofork", "--print-address=3"}, req);
  if (!child.ok()) throw std::runtime_error("could not start dbus-daemon: " + child.error());
  pid_ = child->pid;
  // Our copy of the write end must be closed before reading: otherwise a daemon that exits without
  // an address would leave read blocked instead of giving end of input.
  write_end.reset();
  char c;
  while (::read(read_end.get(), &c, 1) == 1 && c != '\n')
    address_ += c;
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

SessionBus::~SessionBus() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// False also covers a failed connection or a call without a reply within 5000 ms.
bool SessionBus::has_owner(const std::string &name) const {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) connection =
      g_dbus_connection_new_for_address_sync(address_.c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  if (!connection) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  return owned;
}

} // namespace molvarin::testing
