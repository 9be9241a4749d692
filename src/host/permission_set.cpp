/*
 * Decides whether a page call may run. A host operation passes check_host_operation only when it
 * is in the set's granted list, the call came from a local origin, and it came from the set's one
 * window label. A URL passes check_url_scope when any scope pattern matches it. Both checks return
 * the refusal text that the page sees.
 */
#include "host/permission_set.h"

#include <algorithm>

#include "config/permissions.h"

namespace host {
namespace {

// Folds only A–Z, so any other byte, including non-ASCII ones, is compared as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The pattern's literal part must match the URL's start (its scheme part case-insensitively).
bool matches(std::string_view pattern, std::string_view url) {
  const bool open_end = !pattern.empty() && pattern.back() == '*';
  const auto literal = open_end ? pattern.substr(0, pattern.size() - 1) : pattern;
  if (url.size() < literal.size() || (!open_end && url.size() != literal.size())) return false;
  const auto colon = literal.find(':');
  const std::size_t scheme_end = colon == std::string_view::npos ? 0 : colon;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const bool same = i < scheme_end ? lower(url[i]) == lower(literal[i]) : url[i] == literal[i];
    if (!same) return false;
  }
  return true;
}

}  // namespace

PermissionSet page_permission_set() {
  return PermissionSet{
      .window_label = config::kPermittedWindow,
      .granted_operations = config::kGrantedHostOperations,
      .url_scope = config::kUrlOpenerScope,
  };
}

bool is_host_operation(std::string_view command) {
  return command.starts_with(kHostOperationPrefix);
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::expected<void, std::string> check_host_operation(const PermissionSet& set,
                                                      const InvokeOrigin& origin,
                                                      std::string_view operation) {
  const bool granted = std::find(set.granted_operations.begin(), set.granted_operations.end(),
                                 operation) != set.granted_operations.end();
  // All three conditions must hold. A granted operation called from another window or from a
  // non-local origin gets the same ACL refusal as one that was never granted.
  if (!granted || !origin.local || origin.window_label != set.window_label)
    return std::unexpected(not_allowed_text(operation));
  return {};
}

std::expected<void, std::string> check_url_scope(const PermissionSet& set, std::string_view url) {
  // The first matching pattern ends the search. An empty scope refuses every URL.
  for (auto pattern : set.url_scope)
    if (matches(pattern, url)) return {};
  return std::unexpected("Not allowed to open url " + std::string(url));
}

}  // namespace host
