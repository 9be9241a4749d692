#pragma once
#include "host/invoke.h"

namespace commands {

// Runs one of the seventeen page commands and answers it: true when the name was known. An unknown
// name is released unanswered and false returned; the host then answers "Command NAME not found".
bool dispatch_command(host::InvokeRequest request);

}  // namespace commands
