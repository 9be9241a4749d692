#pragma once
// The page permission set: which host operations a page may call, from which window and origin,
// and which URLs the opener may open.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "host/invoke.h"

namespace host {

inline constexpr std::string_view kHostOperationPrefix = "host:";

struct PermissionSet {
  std::string_view window_label;  // the only window the set is bound to
  std::span<const std::string_view> granted_operations;
  std::span<const std::string_view> url_scope;  // patterns; a trailing "*" matches any rest
};

// The packaged set.
PermissionSet page_permission_set();

bool is_host_operation(std::string_view command);

// Refused: "Command NAME not allowed by ACL".
std::expected<void, std::string> check_host_operation(const PermissionSet& set,
                                                      const InvokeOrigin& origin,
                                                      std::string_view operation);

// Refused: "Not allowed to open url URL". The scheme is compared without regard to case.
std::expected<void, std::string> check_url_scope(const PermissionSet& set, std::string_view url);

std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace host
