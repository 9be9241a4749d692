#include "backends/linux/x11_service_thread.h"

#include <poll.h>

#include <cstdio>

namespace linux_backend::x11 {

std::expected<std::unique_ptr<ServiceThread>, std::string> ServiceThread::open() {
  auto connection = Connection::open();
  if (!connection) return std::unexpected(connection.error());
  auto wakeup = Wakeup::create();
  if (!wakeup) return std::unexpected(wakeup.error());
  return std::make_unique<ServiceThread>(Token{}, std::move(*connection), std::move(*wakeup));
}

void ServiceThread::start(ConnectionService& service, std::string name) {
  thread_ = std::thread([this, &service, name = std::move(name)] { serve(service, name); });
}

void ServiceThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.signal();
  thread_.join();
}

void ServiceThread::hand_over(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(work));
  }
  wakeup_.signal();
}

void ServiceThread::serve(ConnectionService& service, const std::string& name) {
  try {
    serve_until_stopped(service);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vellorin: %s stopped: %s\n", name.c_str(), error.what());
  }
}

void ServiceThread::serve_until_stopped(ConnectionService& service) {
  Display* display = connection_->display();
  service.begin();
  for (;;) {
    std::vector<std::move_only_function<void()>> requests;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      requests.swap(requests_);
    }
    for (auto& work : requests) work();

    const std::optional<std::chrono::milliseconds> sleep = service.serve_events();
    if (sleep && sleep->count() == 0) continue;

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeup_.read_fd(), POLLIN, 0}};
    ::poll(fds, 2, sleep ? static_cast<int>(sleep->count()) : -1);
    wakeup_.drain();
  }
}

}  // namespace linux_backend::x11
