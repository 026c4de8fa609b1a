#pragma once

#include <QString>
#include <functional>

namespace feedwell::test {

// Runs `action`; answers the message of the feedwell::Error it throws, or an empty text when it
// throws none (any other exception goes on to the test).
QString ErrorOf(const std::function<void()>& action);

}  // namespace feedwell::test
