/*
 * Exercises the launcher's own update from end to end: checking an installer against its minisign
 * signature, fetching it over HTTP with progress events, and starting it. The LauncherUpdate
 * fixture serves a small shell script from a loopback server, signs it with a test key and passes
 * that key to the calls where the compiled-in one would otherwise apply. A download leaves the
 * installer and its signature file on disk, and the apply step works from those two, so tests
 * alter or remove them between the calls. RecordingHost gathers the progress payloads and the exit
 * code, which the tests compare with what is left on disk. The server's handlers read
 * installer_bytes when a request arrives, so changing it after start() changes the next reply.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/host.hpp"
#include "self_update/launcher_update.hpp"
#include "support/crypto/minisign.hpp"
#include "support/strings/base64.hpp"
#include "testing/loopback_server.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
using namespace ::molvarin::self_update;
namespace {

using molvarin::testing::MinisignSigner;
using Alg = MinisignSigner::Algorithm;

// Stands in for the application: it keeps progress payloads and the exit code for later
// comparison, and gives the window and folder calls neutral answers so that nothing appears on
// screen.
class RecordingHost : public Host {
public:
  Status emit(const std::string &event, const json &payload) override {
    std::lock_guard<std::mutex> lock(mu);
    // Checked here, so an event under another name fails whichever test is running and the tests
    // need to compare payloads alone.
    EXPECT_EQ(event, "launcher-update-progress");
    events.push_back(payload);
    return {};
  }
  Status open_window(const WindowRequest &) override { return {}; }
  Status close_window(const std::string &) override { return {}; }
  bool is_window_open(const std::string &) override { return false; }
  std::optional<std::string> pick_folder() override { return std::nullopt; }
  // Records the code instead of ending the process, so a test can go on after a successful apply.
  // An empty exit_code means that no exit was asked for.
  void exit_app(int code) override { exit_code = code; }

  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto &e : events)
      out.push_back(e["status"]);
    return out;
  }
  std::mutex mu;
  std::vector<json> events;
  std::optional<int> exit_code;
};

// Cuts an error to the length of the expected text, so that a mismatch prints what was really
// returned. Success becomes "ok", which equals none of the expected prefixes and therefore shows
// up as a failure.
std::string prefix_of(const Status &s, size_t n) { return s.ok() ? "ok" : s.error().substr(0, n); }

// A minisign public key is 42 bytes: 2 for the algorithm, 8 for the key ID and 32 for the key
// itself. Base64 turns each 3 bytes into 4 characters, so 42 / 3 * 4 gives 56 without padding.
TEST(UpdaterKey, CompiledInKeyIsAMinisignKeyLine) {
  std::string line = updater_public_key();
  EXPECT_EQ(line.size(), 56u);
  EXPECT_TRUE(minisign::parse_public_key(line).ok());
}

// Gives each test its own temporary folder, signing key, server and host, so files and counters
// from one test do not reach the next.
class LauncherUpdate : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    // The variable is set after the base SetUp because its value is built from tmp(). It is held
    // in an optional for the same reason: the value is not known when the fixture is constructed.
    tmpdir.emplace(molvarin::testing::kTempDirVariable, (tmp() / "temp").string());
    std::filesystem::create_directories(tmp() / "temp");
    // Running this script creates the file installer-ran, which is how a test sees that the
    // installer really started. The single quotes keep a path with spaces in one piece.
    installer_bytes = "#!/bin/sh\ntouch '" + (tmp() / "installer-ran").string() + "'\n";
    // Captures the fixture, not a copy of the bytes, so each reply carries installer_bytes as they
    // are at that moment. The counter lets tests prove that a refusal came before any request to
    // this route.
    srv.server.Get("/setup", [this](const httplib::Request &, httplib::Response &res) {
      requests++;
      res.set_content(installer_bytes, "application/octet-stream");
    });
    srv.server.Get("/setup-chunked", [this](const httplib::Request &, httplib::Response &res) {
      // A chunked reply carries no Content-Length, so the client cannot know the total. The body
      // goes out in one write, and done() marks its end; without it the client would keep waiting
      // for more.
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
        sink.write(installer_bytes.data(), installer_bytes.size());
        sink.done();
        return true;
      });
    });
    srv.start();
  }
  std::filesystem::path installer() { return *installer_path(); }
  // Builds the signature argument as the launcher takes it: the whole signature file in base64. It
  // signs installer_bytes as they are at the call, so it has to run before a test changes them if
  // the signature is to cover the old content.
  std::string sig_arg(Alg alg = Alg::Prehashed) { return base64::encode(signer.sign(installer_bytes, alg)); }

  std::optional<molvarin::testing::ScopedEnv> tmpdir;
  molvarin::testing::LoopbackServer srv;
  MinisignSigner signer;
  std::string installer_bytes;
  std::atomic<int> requests{0};
  RecordingHost host;
};

// Each case spoils one input and keeps the rest valid, so the start of the error shows which step
// refused it: decoding, text, signature format, updater key, key ID or the signature itself.
TEST_F(LauncherUpdate, VerificationNamesTheFailingStep) {
  auto file = tmp() / "installer";
  molvarin::testing::write_text(file, installer_bytes);
  std::string key = signer.public_key_line();
  // Both minisign forms must pass, and white space around the base64 text must not matter.
  for (Alg alg : {Alg::Legacy, Alg::Prehashed})
    EXPECT_TRUE(verify_installer(file, "\n " + sig_arg(alg) + " \n", key).ok());
  // As `base64` writes it: lines of 76 columns (here with CR LF, too).
  for (const char *eol : {"\n", "\r\n"}) {
    std::string one_line = sig_arg(), wrapped;
    // substr stops at the end of the text, so the last line may be shorter than the others. It
    // gets a line end as well.
    for (size_t at = 0; at < one_line.size(); at += 76)
      wrapped += one_line.substr(at, 76) + eol;
    EXPECT_TRUE(verify_installer(file, wrapped, key).ok()) << wrapped;
  }

  std::string sig_text = signer.sign(installer_bytes);
  std::string forged_comment = sig_text;
  // The replacement has the same 10 characters in length, so just the trusted comment's content
  // changes. The installer's own signature still matches; it is the global signature, which covers
  // the comment, that must fail. If the signer's default comment lacked "file:setup", find would
  // return npos and replace would throw.
  forged_comment.replace(forged_comment.find("file:setup"), 10, "file:other");
  // Eight characters, because a minisign key ID is eight bytes. The signature is made by the same
  // signer under this foreign ID, so the refusal has to come from comparing IDs.
  std::string other_id = "ABCDEFGH";
  MinisignSigner stranger;
  struct Case {
    const char *what;
    std::string signature;
    std::string key;
    // The start of the expected error. Where a variable part follows, such as the key ID or a
    // decoder's message, the prefix ends before it.
    std::string prefix;
  } cases[] = {
      {"changed trusted comment", base64::encode(forged_comment), key, "Installer signature verification failed: "},
      {"foreign key id", base64::encode(signer.sign(installer_bytes, Alg::Prehashed, "c", &other_id)), key,
       "Installer signature verification failed: signed with another key (key ID "},
      {"other key", base64::encode(sig_text), stranger.public_key_line(), "Installer signature verification failed: "},
      {"bad base64", "dW50cnVzdGVk!!", key, "Invalid installer signature encoding: "},
      {"not UTF-8", base64::encode("untrusted comment: \xFF\n"), key, "Invalid installer signature text: "},
      {"not minisign", base64::encode("hello world\n"), key,
       "Invalid installer signature: not a minisign signature file: it has 1 line, a signature file has four "
       "(untrusted comment, signature, trusted comment, global signature)"},
      {"bad updater key", base64::encode(sig_text), "RWQ", "Invalid updater public key: "},
  };
  for (const auto &c : cases)
    EXPECT_EQ(prefix_of(verify_installer(file, c.signature, c.key), c.prefix.size()), c.prefix) << c.what;

  // Changed after the loop, since the cases above need the file as it was signed.
  molvarin::testing::write_text(file, installer_bytes + "tampered");
  // 41 here and 43 below are the lengths of the two expected texts, with their final space.
  EXPECT_EQ(prefix_of(verify_installer(file, base64::encode(sig_text), key), 41),
            "Installer signature verification failed: ");
  EXPECT_EQ(prefix_of(verify_installer(tmp() / "absent", base64::encode(sig_text), key), 43),
            "Failed to read installer for verification: ");
}

TEST_F(LauncherUpdate, DownloadReportsProgressAndStoresTheSignatureAsGiven) {
  // The added spaces and line end are ignored by the check but must survive in the stored
  // signature file, which is compared byte for byte below.
  std::string signature = "  " + sig_arg() + "\n";
  auto r = download_launcher_update(srv.url("/setup"), signature, emit_to(host), signer.public_key_line());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(molvarin::testing::read_text(installer()), installer_bytes);
  EXPECT_EQ(molvarin::testing::read_text(signature_path_of(installer())), signature);
  // Start, at least one progress event and the end. The assertion also protects the size() - 2
  // index below; how many progress events come in between is left open.
  ASSERT_GE(host.events.size(), 3u);
  EXPECT_EQ(host.events.front(), (json{{"status", "starting"}, {"progress", 0}}));
  EXPECT_EQ(host.events.back(), (json{{"status", "complete"}, {"progress", 100}}));
  // The event before "complete" has to account for the whole body: 100 percent, with both byte
  // counts equal to its size.
  const json &last = host.events[host.events.size() - 2];
  EXPECT_EQ(last["status"], "downloading");
  EXPECT_EQ(last["progress"], 100);
  EXPECT_EQ(last["downloaded_bytes"], installer_bytes.size());
  EXPECT_EQ(last["total_bytes"], installer_bytes.size());
}

// With no total there is no percentage to work out, so no "downloading" event is expected between
// the first and the last.
TEST_F(LauncherUpdate, ReplyWithoutLengthSendsOnlyStartAndEnd) {
  auto r = download_launcher_update(srv.url("/setup-chunked"), sig_arg(), emit_to(host), signer.public_key_line());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(host.statuses(), (std::vector<std::string>{"starting", "complete"}));
}

// "starting" goes out before the server's answer is known, so a 404 still leaves that one event,
// with no "complete" after it.
TEST_F(LauncherUpdate, RefusedDownloadLeavesNoInstaller) {
  auto r = download_launcher_update(srv.url("/nothing-here"), sig_arg(), emit_to(host), signer.public_key_line());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Update download returned an error: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("404 Not Found"), std::string::npos) << r.error();
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_EQ(host.statuses(), std::vector<std::string>{"starting"});

  // Nothing is expected to listen on port 1, so the connection itself fails and gives another
  // error than an HTTP status does. This comes after the check of statuses, because events of this
  // call would go to the same host.
  auto unreachable =
      download_launcher_update("http://127.0.0.1:1/setup", sig_arg(), emit_to(host), signer.public_key_line());
  EXPECT_EQ(unreachable.error().rfind("Failed to request update: ", 0), 0u) << unreachable.error();
}

// The format and the key ID can be judged from the signature alone. The stranger's signature is
// valid for these very bytes, so the ID in it is what gives it away before there is a file to
// check.
TEST_F(LauncherUpdate, ASignatureThatCannotBeOursIsRefusedBeforeTheDownload) {
  MinisignSigner stranger;
  const struct {
    const char *what;
    std::string signature;
    std::string prefix;
  } cases[] = {
      {"not minisign", base64::encode("hello\n"), "Invalid installer signature: "},
      {"signed by another key", base64::encode(stranger.sign(installer_bytes)),
       "Installer signature verification failed: signed with another key (key ID "},
  };
  // Neither the counter nor the host is reset between cases: each refusal must leave both
  // untouched, down to the "starting" event.
  for (const auto &c : cases) {
    auto r = download_launcher_update(srv.url("/setup"), c.signature, emit_to(host), signer.public_key_line());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.what << ": " << r.error();
    EXPECT_EQ(requests, 0) << c.what;
    EXPECT_FALSE(std::filesystem::exists(installer())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(signature_path_of(installer()))) << c.what;
    EXPECT_TRUE(host.statuses().empty()) << c.what;
  }
}

// The extension of the last path segment decides, whatever its case and without the query or
// fragment. For setup.appimage?token=a.exe the name is setup.appimage, which matches ours, while
// SETUP.EXE?sig=1 ends in .EXE and is foreign.
TEST(InstallerPlatform, OnlyAnotherSystemsInstallerIsForeign) {
  const std::string ours = "molvarin_launcher_setup.AppImage";
  const struct {
    const char *url;
    bool foreign;
  } cases[] = {
      {"https://s.test/launcher/molvarin_launcher_setup-1.0.13.exe", true},
      {"https://s.test/launcher/SETUP.EXE?sig=1", true},
      {"https://s.test/launcher/setup.msi#x", true},
      {"https://s.test/launcher/molvarin_launcher_setup-1.0.13.AppImage", false},
      {"https://s.test/launcher/setup.appimage?token=a.exe", false}, // the query is not the name
      {"https://s.test/download?id=7", false},                       // no extension: the signature decides
      {"https://s.test/launcher.exe/setup.AppImage", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(names_foreign_installer(c.url, ours), c.foreign) << c.url;
  // Foreign is relative to our own installer's name: the same .exe is accepted once ours ends in
  // .exe too.
  EXPECT_FALSE(names_foreign_installer("https://s.test/setup.exe", "molvarin_launcher_setup.exe"));
}

// Another system's installer of a manifest is never fetched where it cannot run.
TEST_F(LauncherUpdate, AnotherSystemsInstallerIsRefusedBeforeTheDownload) {
#ifdef _WIN32
  const std::string foreign = "/molvarin_launcher_setup-1.0.13.AppImage", ours = "molvarin_launcher_setup.exe";
#else
  // The second name is part of the expected message, so it has to match the installer name the
  // launcher uses on this system.
  const std::string foreign = "/molvarin_launcher_setup-1.0.13.exe", ours = "molvarin_launcher_setup.AppImage";
#endif
  // The server has no route for this path, so a fetch would end in a 404 error. Comparing the full
  // message below tells the refusal by name from that.
  auto r = download_launcher_update(srv.url(foreign), sig_arg(), emit_to(host), signer.public_key_line());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to request update: " + srv.url(foreign) +
                           " is not an installer for this system (this launcher takes " + ours + ")");
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(std::filesystem::exists(installer()));
}

TEST_F(LauncherUpdate, ARefusedInstallerAndItsSignatureAreDeleted) {
  // A good pair from an earlier download, then a reply that does not match its signature.
  ASSERT_TRUE(download_launcher_update(srv.url("/setup"), sig_arg(), emit_to(host), signer.public_key_line()).ok());
  // Copied before the swap, so the signature below covers the old bytes while the server sends the
  // new ones. Its format and key ID are right, which lets it pass the early checks and fail once
  // the body has arrived.
  std::string signed_bytes = installer_bytes;
  installer_bytes += "# swapped on the way\n";
  auto r = download_launcher_update(srv.url("/setup"), base64::encode(signer.sign(signed_bytes)), emit_to(host),
                                    signer.public_key_line());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Installer signature verification failed: ", 0), 0u) << r.error();
  // The pair from the first, good download must be gone as well; otherwise apply could start an
  // older installer after a failed update.
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_FALSE(std::filesystem::exists(signature_path_of(installer())));
  EXPECT_EQ(apply_launcher_update([&](int code) { host.exit_app(code); }, signer.public_key_line()).error(),
            "Installer not found. Please download again.");
  EXPECT_FALSE(host.exit_code.has_value());
}

#ifndef _WIN32
// Linux only: the peak resident size of a forked child, from /proc.

// Peak resident memory since the last reset, in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    long kib = 0;
    // VmHWM is the kernel's high-water mark of resident memory, and the number follows the key on
    // its line. The && matters: for other keys the number stays unread and the loop takes it as
    // the next word, which matches nothing.
    if (key == "VmHWM:" && status >> kib) return kib;
  }
  return -1;
}

// Verifies a 96 MiB file and measures how far the peak memory rises meanwhile; the limit is 16
// MiB.
TEST_F(LauncherUpdate, ALargeInstallerIsHashedInBlocks) {
  auto file = tmp() / "large-installer";
  std::string signature;
  {
    std::string big(96u << 20, '\0');
    // Marks the start of each 4096-byte block with its index modulo 256: offset 4096 gets 1,
    // offset 8192 gets 2, and offset 1 MiB is back at 0. Neighbouring blocks differ, so skipping
    // or swapping one changes the hash.
    for (size_t i = 0; i < big.size(); i += 4096)
      big[i] = static_cast<char>(i >> 12);
    molvarin::testing::write_text(file, big);
    // The prehashed form signs a hash of the file, and such a hash can be built block by block.
    // The enclosing scope then frees the big string before the fork.
    signature = base64::encode(signer.sign(big, Alg::Prehashed));
  }
  // Checked in a child: a new process's peak resident size starts at its size
  // now, without the 96 MiB this process needed to write the file.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // After fork the child has just the calling thread. It sends one number through the pipe, -1 for
  // a refused file, and leaves with _exit, so the parent's destructors and the remaining tests do
  // not run a second time in it.
  if (child == 0) {
    long before = peak_kib();
    long growth = verify_installer(file, signature, signer.public_key_line()).ok() ? peak_kib() - before : -1;
    (void)!::write(fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Stays -2 if the child dies before writing. The parent's write end is closed by now, so the
  // read then meets the end of the pipe instead of blocking.
  long growth = -2;
  (void)!::read(fds[0], &growth, sizeof growth);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  // Tested before the range check so that a refused file (-1) and a missing report (-2) get
  // different messages.
  ASSERT_NE(growth, -1) << "the installer was refused";
  ASSERT_GE(growth, 0) << "the check did not report";
  // Read whole, the file alone would add 96 MiB.
  EXPECT_LT(growth, 16 * 1024);
}
#endif

// Apply receives just the exit callback and the key; installer and signature come from disk. A
// change made between download and apply therefore has to be caught by a second check.
TEST_F(LauncherUpdate, ApplyVerifiesAgainAndRefusesAnAlteredInstaller) {
  auto missing = apply_launcher_update([&](int code) { host.exit_app(code); }, signer.public_key_line());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Installer not found. Please download again.");

  ASSERT_TRUE(
      download_launcher_update(srv.url("/setup"), sig_arg(Alg::Legacy), emit_to(host), signer.public_key_line()).ok());
  // Altered after the download: refused, nothing started.
  molvarin::testing::write_text(installer(), installer_bytes + "# more\n");
  auto altered = apply_launcher_update([&](int code) { host.exit_app(code); }, signer.public_key_line());
  ASSERT_FALSE(altered.ok());
  EXPECT_EQ(altered.error().rfind("Installer signature verification failed: ", 0), 0u) << altered.error();
  // An exit code here would mean that the launcher had gone on to close itself for an installer it
  // refused.
  EXPECT_FALSE(host.exit_code.has_value());
  // ...and deleted with its signature, so a new download is needed.
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_FALSE(std::filesystem::exists(signature_path_of(installer())));
}

#ifndef _WIN32
// Linux only: the installer here is a shell script; a Windows one would have
// to be a Windows program.
TEST_F(LauncherUpdate, ApplyStartsTheVerifiedInstallerAndExits) {
  ASSERT_TRUE(
      download_launcher_update(srv.url("/setup"), sig_arg(Alg::Legacy), emit_to(host), signer.public_key_line()).ok());
  auto applied = apply_launcher_update([&](int code) { host.exit_app(code); }, signer.public_key_line());
  ASSERT_TRUE(applied.ok()) << applied.error();
  // The launcher has to quit for the installer to take over; comparing the optional with 0 fails
  // for an empty value too.
  EXPECT_EQ(host.exit_code, 0);
  struct stat st {};
  ASSERT_EQ(::stat(installer().c_str(), &st), 0);
  // An HTTP body carries no file mode, so the launcher itself has to make the file executable
  // before it can be started.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The installer runs on its own; wait for its mark.
  auto marker = tmp() / "installer-ran";
  // Polls for up to 500 * 10 ms = 5 s and stops as soon as the file appears, so a slow machine
  // gets time and a fast one loses none.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
}
#endif

} // namespace
} // namespace molvarin::online
