#pragma once
// A thread that serves an X11 connection of its own: it runs the work that other threads hand
// it, then lets its service handle the connection's events, then sleeps until the server or a
// new request wakes it.

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/fd.h"
#include "backends/linux/x11_connection.h"

namespace linux_backend::x11 {

// What the thread does besides the requests; called on the thread only.
class ConnectionService {
 public:
  // Once, before anything else.
  virtual void begin() {}
  // Handles what the connection has queued and returns how long the thread may then sleep:
  // nullopt until the server or a request wakes it, zero not at all.
  virtual std::optional<std::chrono::milliseconds> serve_events() = 0;

 protected:
  ~ConnectionService() = default;
};

class ServiceThread {
 public:
  // Opens the connection; the thread starts with start().
  static std::expected<std::unique_ptr<ServiceThread>, std::string> open();

 private:
  struct Token {};

 public:
  ServiceThread(Token, std::unique_ptr<Connection> connection, Wakeup wakeup)
      : connection_(std::move(connection)), wakeup_(std::move(wakeup)) {}
  ~ServiceThread() { stop(); }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Until start(), the caller's; then the thread's.
  Connection& connection() { return *connection_; }

  // The service must outlive the thread: its owner calls stop() before it goes. `name` says what
  // stopped when the thread ends on an error.
  void start(ConnectionService& service, std::string name);
  // Ends and joins the thread; work not yet run is dropped. Safe to call twice.
  void stop();

  // Runs `work` on the thread and gives its result, or nullopt when the thread did not answer
  // within 2 s.
  template <class Result>
  std::optional<Result> ask(std::move_only_function<Result()> work) {
    std::promise<Result> promise;
    std::future<Result> answer = promise.get_future();
    hand_over([promise = std::move(promise), work = std::move(work)]() mutable {
      promise.set_value(work());
    });
    if (answer.wait_for(kAnswerTime) != std::future_status::ready) return std::nullopt;
    try {
      return answer.get();
    } catch (const std::future_error&) {  // dropped unanswered: the thread stopped
      return std::nullopt;
    }
  }

 private:
  static constexpr auto kAnswerTime = std::chrono::seconds(2);

  void hand_over(std::move_only_function<void()> work);
  void serve(ConnectionService& service, const std::string& name);
  void serve_until_stopped(ConnectionService& service);

  std::unique_ptr<Connection> connection_;
  Wakeup wakeup_;

  std::mutex mutex_;  // guards requests_ and stopping_
  std::vector<std::move_only_function<void()>> requests_;
  bool stopping_ = false;

  std::thread thread_;
};

}  // namespace linux_backend::x11
