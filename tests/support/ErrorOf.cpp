/*
 * Turns a thrown feedwell Error into its message, so tests can compare failures as text.
 */
#include "support/ErrorOf.h"

#include "common/Error.h"

namespace feedwell::test {

QString ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return {};
}

}  // namespace feedwell::test
