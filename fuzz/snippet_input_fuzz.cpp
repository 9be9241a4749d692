// The SnippetInput reader on any JSON text, as save_snippet receives it: an input read writes back
// as an object and as an array of four that read as the same input; a refusal is the invalid-args
// text with the reader's detail, and a missing field is the first of title, keyword, content that
// is not there.

#include <string>
#include <utility>

#include "check.h"
#include "commands/command_arguments.h"
#include "json/json.h"
#include "store/snippets.h"

namespace {

using fuzz::require;
using fuzz::starts_with;

bool same(const store::SnippetInput& a, const store::SnippetInput& b) {
  return a.id == b.id && a.title == b.title && a.keyword == b.keyword && a.content == b.content;
}

void write_id(std::string& out, const std::optional<std::int64_t>& id) {
  if (id)
    json::write_int(out, *id);
  else
    out += "null";
}

std::string object_form(const store::SnippetInput& in) {
  std::string out = "{\"id\":";
  write_id(out, in.id);
  out += ",\"title\":" + json::quote(in.title) + ",\"keyword\":" + json::quote(in.keyword) +
         ",\"content\":" + json::quote(in.content) + "}";
  return out;
}

std::string array_form(const store::SnippetInput& in) {
  std::string out = "[";
  write_id(out, in.id);
  out += "," + json::quote(in.title) + "," + json::quote(in.keyword) + "," +
         json::quote(in.content) + "]";
  return out;
}

std::expected<store::SnippetInput, std::string> read_argument(json::Value value) {
  json::Object body;
  body.emplace_back("input", std::move(value));
  const commands::Arguments args("save_snippet", json::Value{std::move(body)});
  return args.snippet_input("input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = json::parse(fuzz::text_of(data, size));
  if (!value) return 0;
  const json::Value original = *value;
  auto input = read_argument(std::move(*value));

  if (input) {
    for (const std::string& form : {object_form(*input), array_form(*input)}) {
      auto again = read_argument(json::parse(form).value());
      require(again && same(*again, *input), "the written input reads back the same", form);
    }
    return 0;
  }

  const std::string prefix = "invalid args `input` for command `save_snippet`: ";
  require(starts_with(input.error(), prefix), "a refusal has the invalid-args text", input.error());
  const std::string_view detail = std::string_view(input.error()).substr(prefix.size());
  require(starts_with(detail, "invalid type: ") || starts_with(detail, "invalid value: ") ||
              starts_with(detail, "invalid length ") || starts_with(detail, "missing field `"),
          "the detail is one of the reader's texts", input.error());
  if (starts_with(detail, "missing field `")) {
    const json::Object* object = original.as_object();
    require(object != nullptr, "only an object misses a field");
    for (const char* field : {"title", "keyword", "content"}) {
      if (original.find(field) == nullptr) {
        require(detail == "missing field `" + std::string(field) + "`",
                "the missing field named is the first one absent", input.error());
        break;
      }
    }
  }
  return 0;
}
