#pragma once
// Reads a command's named arguments out of its request: the host's readers plus the program's
// two records.

#include <expected>
#include <string>
#include <string_view>

#include "host/arguments.h"
#include "store/settings.h"
#include "store/snippets.h"

namespace commands {

class Arguments : public host::Arguments {
 public:
  using host::Arguments::Arguments;

  std::expected<store::SnippetInput, std::string> snippet_input(std::string_view key) const;
  std::expected<store::Settings, std::string> settings(std::string_view key) const;
};

using host::invalid_args_text;

// The refusal when no application state is registered.
std::string state_missing_text(std::string_view command);

}  // namespace commands
