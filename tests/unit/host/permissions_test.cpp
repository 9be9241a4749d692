/*
 * Checks the page permission set: which host operations it grants, from which origin, and which
 * URLs the opener may open. A grant needs the exact operation name, called from the main window on
 * a local origin. Each refusal gives a fixed message ending in the operation or the URL.
 */
#include <gtest/gtest.h>

#include "host/permission_set.h"

namespace {

const host::InvokeOrigin kMainLocal{.window_label = "main", .local = true};

TEST(PagePermissions, GrantsTheHostOperationsOfThePageOnlyToMainOnItsOwnOrigin) {
  const auto set = host::page_permission_set();
  for (const char* op : {"host:event.listen", "host:event.unlisten", "host:opener.open_url",
                         "host:window.start_dragging", "host:window.toggle_maximize"})
    EXPECT_TRUE(host::check_host_operation(set, kMainLocal, op)) << op;

  // Refusals cover operations outside the set, a name with a trailing space (names match exactly),
  // another window and a non-local origin.
  struct Case {
    host::InvokeOrigin origin;
    std::string_view op;
  } refused[] = {
      {kMainLocal, "host:window.hide"},
      {kMainLocal, "host:window.set_size"},
      {kMainLocal, "host:shortcut.register"},
      {kMainLocal, "host:event.listen "},
      {{.window_label = "other", .local = true}, "host:event.listen"},
      {{.window_label = "main", .local = false}, "host:event.listen"},
  };
  for (const auto& c : refused) {
    auto result = host::check_host_operation(set, c.origin, c.op);
    ASSERT_FALSE(result) << c.op;
    EXPECT_EQ(result.error(), "Command " + std::string(c.op) + " not allowed by ACL");
  }
}

TEST(UrlScope, OpensWebMailAndPhoneAddressesOnly) {
  const auto set = host::page_permission_set();
  // Schemes match regardless of case; http, https, mailto and tel pass.
  for (const char* url : {"https://example.org/a?b", "http://x", "mailto:a@b.c", "tel:+123",
                          "HTTPS://EXAMPLE.ORG", "https://www.example.org"})
    EXPECT_TRUE(host::check_url_scope(set, url)) << url;
  // Refused: other schemes, https with only one slash, empty text, and a scheme that merely ends
  // in https.
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "https:/x", "ftp://x", "", "xhttps://a"}) {
    auto result = host::check_url_scope(set, url);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error(), "Not allowed to open url " + std::string(url));
  }
}

}  // namespace
