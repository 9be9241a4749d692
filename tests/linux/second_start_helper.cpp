// Asks to be the first instance of the test identifier: prints "second" and exits 0 after
// handing over, prints "first" and exits 3, or writes why the address is not ours and exits 1.

#include <cstdio>
#include <variant>

#include "backends/linux/facilities.h"

int main() {
  auto instance = linux_backend::acquire_single_instance(
      "com.vellorin.test", [](std::function<void()> job) { job(); }, [](host::HandoverMessage) {});
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return 2;
  }
  if (auto* held = std::get_if<linux_backend::HeldByOther>(&*instance)) {
    std::fprintf(stderr, "%s\n", held->message.c_str());
    return 1;
  }
  if (std::holds_alternative<linux_backend::SecondInstance>(*instance)) {
    std::puts("second");
    return 0;
  }
  std::puts("first");
  return 3;
}
