#pragma once

#include <functional>

namespace feedwell::test {

// Runs `check` as an unprivileged user ("nobody") when the tests run as root, who reads everything,
// in a child process; returns its result, the number of failed checks (100 and up: the child could
// not be run as that user or died). Files it must reach need read and search rights for others.
int RunUnprivileged(const std::function<int()>& check);

}  // namespace feedwell::test
