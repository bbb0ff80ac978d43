// What the player reads when sign-in fails: a Japanese sentence saying what
// happened and what to do, then the technical detail in parentheses. Details
// never carry a token, code or verifier.
#pragma once

#include <cstdint>
#include <string>

namespace molvarin::signin::msg {

std::string no_client_id();
std::string browser_failed(const std::string &detail);
std::string browser_timeout();
std::string cancelled(const std::string &detail);
std::string authorize_failed(const std::string &detail);
std::string microsoft_failed(const std::string &detail);
std::string sign_in_again(const std::string &detail);
std::string client_misconfigured(const std::string &detail);
// XSTS refusals with the address where the player can fix them; `redirect`
// (the service's own https address) is preferred when given.
std::string xsts_refused(uint64_t xerr, const std::string &redirect);
std::string xbox_failed(const std::string &detail);
std::string not_approved(const std::string &detail);
std::string no_ownership(const std::string &detail);
std::string no_profile(const std::string &detail);
std::string services_failed(const std::string &detail);
std::string rate_limited(const std::string &detail);
std::string network(const std::string &detail);
std::string session_unwritable(const std::string &detail);
std::string keyring_unavailable(const std::string &detail);
std::string no_data_folder(const std::string &detail);

} // namespace molvarin::signin::msg
