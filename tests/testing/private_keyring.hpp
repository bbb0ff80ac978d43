// A GNOME keyring of the test's own: a private session bus and
// gnome-keyring-daemon with HOME and the XDG folders inside a temporary
// folder, so the player's own keyring is never touched.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testing/process_run.hpp"
#include "testing/session_bus.hpp"

namespace molvarin::testing {

class PrivateKeyring {
public:
  enum class Start {
    Unlocked, // the login keyring created and unlocked with a test password
    NoKeyring // the daemon answers, but there is no keyring to write to
  };
  explicit PrivateKeyring(const std::filesystem::path &dir, Start start = Start::Unlocked);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring &) = delete;
  PrivateKeyring &operator=(const PrivateKeyring &) = delete;

  // The bus address, HOME and the XDG folders, for a child's environment.
  const std::map<std::string, std::string> &env() const { return env_; }
  EnvChanges env_changes() const { return EnvChanges(env_.begin(), env_.end()); }

  struct Item {
    std::string label;
    std::string secret;
  };
  // The sign-in's refresh token item for the player, read through libsecret
  // with the schema and attributes written out here, not the launcher's code.
  std::optional<Item> signin_item(const std::string &uuid) const;
  void delete_signin_item(const std::string &uuid) const;
  // Stores the player's item as the launcher's sign-in would.
  void store_signin_item(const std::string &uuid, const std::string &secret) const;
  // Whether the player's item is there, locked or not, without unlocking anything.
  bool has_signin_item(const std::string &uuid) const;
  // Locks the login keyring, as a screen lock or a timeout does.
  void lock() const;
  // Stops the daemon and starts it again with the keyring unlocked (the player
  // logged in again): what was stored stays.
  void restart_unlocked();
  // Stops the daemon where it is (SIGSTOP): calls queue on the bus unanswered
  // until resume(), which then answers them late.
  void pause() const;
  void resume() const;

private:
  void start(Start start);

  std::map<std::string, std::string> env_;
  std::unique_ptr<SessionBus> bus_;
  pid_t daemon_ = -1;
};

// The environment of a machine without a session bus: no address, and a
// runtime folder (inside dir) without a bus socket.
EnvChanges without_session_bus(const std::filesystem::path &dir);

} // namespace molvarin::testing
