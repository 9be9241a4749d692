#pragma once
// Each test that may start an instance runs in a network namespace of its own: the instance's
// address is an abstract socket, which is per network namespace, and every test (and every run
// of them on this machine) is the same user.

#include <expected>
#include <string>

namespace testing_support {

// Moves the calling thread, and the threads and processes it starts later, into a new network
// namespace: directly with the right to (root), else inside a new user namespace that maps this
// user to itself, which needs a process with one thread.
std::expected<void, std::string> enter_private_network();

}  // namespace testing_support
