// Throughput of the streamed download against `curl -o`, and of the archive extraction against
// `tar -xJf`, on the same loopback file and archive. Prints the median of 5 runs of each.
//   provision_bench [MEGABYTES [download|extract]]     (default: 200, both)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "provision/download.h"
#include "provision/extract.h"

namespace fs = std::filesystem;

namespace {

// Counts events instead of printing them and ignores exit requests, so download and extraction run
// silently and never end the process.
class QuietApp final : public kivo::App {
 public:
  using App::App;
  void emit(std::string_view, const kivo::OrderedJson&) noexcept override { ++events; }
  void request_exit(int) override {}
  int events = 0;
};

// Sorts five timings and takes the middle one, so one outlier cannot move the result; e.g. 1.0,
// 1.2, 0.9, 3.5, 1.1 s sorts to 0.9, 1.0, 1.1, 1.2, 3.5 and gives 1.1 s.
double median_seconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

// Any nonzero status from std::system ends the benchmark with status 1, naming the step, so no
// later timing runs without its certificate, file or archive.
void must(int code, const std::string& what) {
  if (code != 0) {
    std::fprintf(stderr, "%s failed\n", what.c_str());
    std::exit(1);
  }
}

// Bytes that compress about as well as programs do: shared libraries of this system.
std::string program_like(size_t size) {
  std::string out;
  // Libraries are appended in directory order until the size is reached; the last one may
  // overshoot, which resize trims.
  for (const auto& e : fs::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
    if (out.size() >= size) break;
    if (!e.is_regular_file() || e.path().extension() != ".so") continue;
    std::ifstream in(e.path(), std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  while (out.size() < size) out += out;
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // A second argument of download or extract runs only that half; any other value runs both.
  const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const std::string only = argc > 2 ? argv[2] : "";
  // Named by the process id, so concurrent runs use separate folders.
  fs::path dir = fs::temp_directory_path() / ("kivo-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  must(std::system(
           ("sh " KIVO_SOURCE_DIR "/tests/fixtures/make_test_tls.sh " + dir.string()).c_str()),
       "test CA");

  kivo::Settings settings;
  settings.ca_file = dir / "ca.pem";
  QuietApp app(settings);
  if (only != "extract") {
    // The served file, from memory, with its length.
    std::string body(mb << 20, '\0');
    // Only one byte in each 4096 is set, to its page number truncated to a char (offset 8192 holds
    // 2); the rest stay zero.
    for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>(i >> 12);
    httplib::SSLServer server((dir / "server.pem").c_str(), (dir / "server.key").c_str());
    server.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // At most 1 MiB per call; httplib calls the provider again at the
                                 // advanced offset for the rest.
                                 sink.write(body.data() + offset,
                                            std::min<size_t>(length, 1 << 20));
                                 return true;
                               });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it serves on its own thread until stop and join below.
    std::thread serving([&] { server.listen_after_bind(); });
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/file";

    fs::path out = dir / "download.bin";
    auto ours = [&](kivo::provision::BackgroundSha256* hash) {
      kivo::provision::DownloadJob job{
          url, out, "ffmpeg", "ffmpeg 압축 파일", kivo::provision::bounds::kFfmpegArchive, hash};
      job.pause = std::chrono::milliseconds(0);
      auto s = kivo::provision::download_with_progress(app, job);
      if (!s) {
        std::fprintf(stderr, "download failed: %s\n", s.error().c_str());
        std::exit(1);
      }
    };
    std::string curl_cmd =
        "curl -s -o '" + out.string() + "' --cacert '" + (dir / "ca.pem").string() + "' " + url;
    // All three fetch the same URL into the same file: curl, then the streamed download without
    // and with a background SHA-256.
    double t_curl = median_seconds([&] { must(std::system(curl_cmd.c_str()), "curl"); });
    double t_ours = median_seconds([&] { ours(nullptr); });
    double t_hashed = median_seconds([&] {
      kivo::provision::BackgroundSha256 h;
      ours(&h);
    });
    server.stop();
    serving.join();
    // Rates are MiB per second; e.g. 200 MiB in 0.5 s prints 400.0, and a time ratio above 1 means
    // slower than curl.
    double size_mb = static_cast<double>(body.size()) / 1048576;
    std::printf("download of %zu MB over loopback TLS (median of 5)\n", mb);
    std::printf("  curl -o            %7.3f s  %8.1f MB/s\n", t_curl, size_mb / t_curl);
    std::printf("  streamed download  %7.3f s  %8.1f MB/s  time ratio %.3f\n", t_ours,
                size_mb / t_ours, t_ours / t_curl);
    std::printf("  ... with SHA-256   %7.3f s  %8.1f MB/s  time ratio %.3f\n", t_hashed,
                size_mb / t_hashed, t_hashed / t_curl);
  }
  if (only == "download") {
    fs::remove_all(dir);
    return 0;
  }

  // An archive shaped like the ffmpeg build: the two programs among a few other files.
  fs::path stage = dir / "stage";
  fs::path bin = stage / "ffmpeg-master-latest-linux64-gpl" / "bin";
  fs::create_directories(bin);
  // Integer halving: the default 200 gives two programs of 100 MiB each, beside a 1 MiB ffplay.
  const size_t program_size = (mb / 2) << 20;
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    std::ofstream(bin / name, std::ios::binary) << program_like(program_size);
  }
  std::ofstream(bin / "ffplay", std::ios::binary) << program_like(1 << 20);
  fs::path archive = dir / "ffmpeg.tar.xz";
  // XZ_OPT=-T0 lets xz use every core; only decompression is timed.
  must(std::system(("XZ_OPT=-T0 tar -C '" + stage.string() + "' -cJf '" + archive.string() +
                    "' ffmpeg-master-latest-linux64-gpl")
                       .c_str()),
       "tar -c");
  fs::path tools = dir / "tools", untar = dir / "untar";
  fs::create_directories(tools);
  // Each tar run starts from an emptied folder, so no run finds the previous run's files.
  double t_tar = median_seconds([&] {
    fs::remove_all(untar);
    fs::create_directories(untar);
    must(std::system(("tar -C '" + untar.string() + "' -xJf '" + archive.string() + "'").c_str()),
         "tar -x");
  });
  double t_extract = median_seconds([&] {
    auto s = kivo::provision::extract_ffmpeg_archive(app, archive, tools);
    if (!s) {
      std::fprintf(stderr, "extraction failed: %s\n", s.error().c_str());
      std::exit(1);
    }
  });
  // The compressed archive size beside the size of each program shows how well the library bytes
  // compressed.
  std::printf("extraction of a %.1f MB tar.xz holding 2 x %zu MB (median of 5)\n",
              static_cast<double>(fs::file_size(archive)) / 1048576, program_size >> 20);
  std::printf("  tar -xJf           %7.3f s\n", t_tar);
  std::printf("  extraction         %7.3f s  time ratio %.3f\n", t_extract, t_extract / t_tar);
  fs::remove_all(dir);
  return 0;
}
