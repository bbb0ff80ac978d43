// The error texts of the core that the pages react to or sort into families
// (the table in pages/src/shared/core-errors/coreErrors.ts). The code writes
// these constants; a text ending in ": " is a prefix of the underlying
// error's own text. pages/contract/coreErrors.contract.test.ts fails when a
// pattern of the page table matches none of the texts here, so change a text
// and its pattern together.
#pragma once

namespace molvarin::page_errors {

// Reactions: the main page offers the sign-in, or says the game already runs.
inline constexpr char kNotLoggedIn[] = "Not logged in";
// The settings page's world backups say in Japanese that the game must end first.
inline constexpr char kBackUpWhileGameRuns[] = "Cannot back up a world while the game is running";
inline constexpr char kRestoreWhileGameRuns[] = "Cannot restore a world while the game is running";
inline constexpr char kGameAlreadyRunning[] = "Game is already running (PID Locked)";

inline constexpr char kInstallPathNotSet[] = "Install path not set";
inline constexpr char kSkinUploadFailed[] = "Skin upload failed: ";
inline constexpr char kSkinFileUnreadable[] = "Failed to read skin file: ";
// "Not enough free disk space: the {what} needs 4.2 MB, {dir} has 3.1 MB free".
inline constexpr char kNotEnoughSpace[] = "Not enough free disk space: the ";

inline constexpr char kInvalidUpdaterKey[] = "Invalid updater public key: ";
inline constexpr char kInvalidInstallerSignature[] = "Invalid installer signature: ";
inline constexpr char kInstallerSignatureRefused[] = "Installer signature verification failed: ";
inline constexpr char kInstallerUnreadable[] = "Failed to read installer for verification: ";
inline constexpr char kInstallerMissing[] = "Installer not found. Please download again.";

inline constexpr char kManifestHttpError[] = "Failed to fetch manifest: HTTP ";
inline constexpr char kUpdateHttpError[] = "Update download returned an error: HTTP status ";

inline constexpr char kDeltaSizeMismatch[] = "Delta package size mismatch. expected=";
inline constexpr char kDeltaHashMismatch[] = "Delta package hash mismatch. expected=";
inline constexpr char kZipCrcMismatch[] = "CRC-32 mismatch in zip entry ";
inline constexpr char kCorruptZipEntry[] = "Corrupt zip entry ";

inline constexpr char kForgeInstallerNotFound[] = "Forge installer not found at ";
inline constexpr char kVersionProfileNotFound[] = "Loader version profile not found at ";

// The log commands' answer (a success value) when there is no log yet.
inline constexpr char kLogFileNotFound[] = "Log file not found";

inline constexpr char kJavaInstallFailed[] = "Failed to install required Java ";
inline constexpr char kJreInstallFailed[] = "Failed to install JRE: ";

inline constexpr char kConnectionTimedOut[] = "connection timed out";

inline constexpr char kSidecarNotRunning[] = "Sidecar not running";
inline constexpr char kSidecarWriteFailed[] = "Failed to write to sidecar: ";

// Whole texts as the core writes them, where a prefix above is followed by
// a status or by a text of the system or of libcurl that the core hands on
// (fs::os_error_text, curl_easy_strerror); tests/support/page_errors_test.cpp
// holds them to what the core and those libraries write.
inline constexpr const char *kWrittenTexts[] = {
    "Update download returned an error: HTTP status client error (404 Not Found) for url (https://x/y)",
    "Failed to fetch manifest: HTTP 503 Service Unavailable",
    "No space left on device (os error 28)",
    "Permission denied (os error 13)",
    "No such file or directory (os error 2)",
    "Couldn't resolve host name",
    "Couldn't connect to server",
    "Timeout was reached",
    "SSL connect error",
    "SSL peer certificate or SSH remote key was not OK",
    "Connection refused (os error 111)",
    "Network is unreachable (os error 101)",
    "Connection reset by peer (os error 104)",
};

} // namespace molvarin::page_errors
