/*
 * Checks that readable_type_name gives a type's name as written in source, namespace included.
 */
#include "host/type_name.h"

#include <gtest/gtest.h>

#include "state/app_state.h"

TEST(TypeName, NamesTheStateTypeAsWritten) {
  EXPECT_EQ(host::readable_type_name(typeid(AppState)), "AppState");
  EXPECT_EQ(host::readable_type_name(typeid(store::Settings)), "store::Settings");
}
