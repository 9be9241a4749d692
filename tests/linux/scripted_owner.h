#pragma once
// A clipboard owner that answers as a test scripts it (slowly, in chunks, never, too much), on an
// X connection and a thread of its own.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct OwnerScript {
  // What TARGETS answers; empty: TARGETS is refused.
  std::vector<std::string> targets;
  // The one target given, with these bytes; every other request is refused.
  std::string target;
  std::string data;
  // The type the answer carries; empty: the target's own name.
  std::string answer_type = {};
  // False: no request is ever answered.
  bool answers = true;
  // Above 0: the data goes by INCR in chunks of this size, each sent this long after it was asked
  // for. The announced size is the data's unless given.
  std::size_t chunk_bytes = 0;
  std::chrono::milliseconds chunk_delay{0};
  std::optional<long> announced_size = std::nullopt;
  // Runs on the owner's thread after each INCR chunk, with the count of chunks sent so far.
  std::function<void(int)> after_chunk = {};
  // Runs on the owner's thread when a request arrives, before it is looked at.
  std::function<void()> on_request = {};
};

class ScriptedOwner {
 public:
  // Opens its connection; takes CLIPBOARD at once unless `owning` is false (see take_clipboard).
  explicit ScriptedOwner(OwnerScript script, bool owning = true);
  ~ScriptedOwner();
  ScriptedOwner(const ScriptedOwner&) = delete;
  ScriptedOwner& operator=(const ScriptedOwner&) = delete;

  // From any thread: the owner takes CLIPBOARD at its next turn.
  void take_clipboard() { take_.store(true); }
  // INCR chunks sent, the closing empty one included.
  int chunks_sent() const { return chunks_.load(); }

 private:
  void serve();

  OwnerScript script_;
  std::atomic<bool> take_;
  std::atomic<bool> stop_{false};
  std::atomic<int> chunks_{0};
  std::thread thread_;
};

}  // namespace testing_support
