// Serves the files of a folder on 127.0.0.1 fast enough that a download measures the client,
// not the server (the tests' Python server tops out far below what the engine can take in).
//   loopback_server DIR
// Prints "PORT <n>" once it listens, honours Range requests, and ends when its standard input
// closes (when the benchmark that started it ends, however it ends).
#include <fcntl.h>
#include <httplib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// A file mapped for one request; the pages come from the page cache, never copied in whole.
struct Mapped {
  void* data = MAP_FAILED;
  size_t size = 0;
  explicit Mapped(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      size = static_cast<size_t>(st.st_size);
      data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
  }
  ~Mapped() {
    if (data != MAP_FAILED) ::munmap(data, size);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loopback_server DIR\n");
    return 2;
  }
  const std::filesystem::path root = std::filesystem::absolute(argv[1]);
  httplib::Server server;
  server.Get(R"(/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    auto file = std::make_shared<Mapped>((root / req.matches[1].str()).string());
    if (file->data == MAP_FAILED) {
      res.status = 404;
      return;
    }
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(
        file->size, "video/mp4", [file](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(static_cast<const char*>(file->data) + offset, length);
        });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "loopback_server: cannot listen\n");
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  std::thread([&server] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    server.stop();
  }).detach();
  server.listen_after_bind();
  return 0;
}
