/*
 * Checks how contentServerBase() picks its address from the process-wide environment:
 * KESTRIN_CONTENT_SERVER unset or empty gives the built-in default, a set address comes back
 * unchanged, and the variable is removed at the end.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/content_server.h"

namespace kestrin {
namespace {

TEST(ContentServerBase, EnvironmentOverridesTheBuiltInAddress) {
  ::unsetenv("KESTRIN_CONTENT_SERVER");
  EXPECT_EQ(contentServerBase(), KESTRIN_CONTENT_SERVER_DEFAULT);
  ::setenv("KESTRIN_CONTENT_SERVER", "", 1);
  EXPECT_EQ(contentServerBase(), KESTRIN_CONTENT_SERVER_DEFAULT);
  ::setenv("KESTRIN_CONTENT_SERVER", "http://127.0.0.1:8000", 1);
  EXPECT_EQ(contentServerBase(), "http://127.0.0.1:8000");
  ::unsetenv("KESTRIN_CONTENT_SERVER");
}

}  // namespace
}  // namespace kestrin
