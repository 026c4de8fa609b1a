/*
 * Forks a child that drops to uid and gid 65534 before running the check.
 */
#include "support/Unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace feedwell::test {

int RunUnprivileged(const std::function<int()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child == 0) {
    // Group first, since setuid removes the right to change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace feedwell::test
