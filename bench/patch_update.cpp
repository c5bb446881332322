// A full update of a client tree of about 1 GiB from nginx on loopback: the patch worker into an
// empty client folder, against a shell loop of curl then bzip2 -d per file. Wall time of each,
// one run each (the transfer and the disk dominate; both sides start from a warm cache).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "patch/ThreadManager.h"
#include "patch_tree.h"
#include "platform/Registry.h"
#include "settings/ConfigStore.h"
#include "settings/StoredSerials.h"
#include "settings/StoredSettings.h"
#include "support/BuildSettings.h"
#include "testkit/ManualUiThread.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

class BenchWindow : public PatchWindow {
  public:
    BenchWindow(ConfigStore& store, std::string url) : store_(store), url_(std::move(url)) {}
    int getLanguage() const override { return 1; }
    void setStatus(int messageId) override { messageId_ = messageId; }
    bool isCriticalCheck() const override { return false; }
    // The real store, as the launcher stamps it after every transfer.
    void stampLastUpdate(int server, const std::string& stamp) override {
        corvane::stampLastUpdate(store_, server, stamp);
    }
    std::uint64_t highestAcceptedSerial(const std::string& name) override {
        return StoredSerials(store_).highestAcceptedSerial(name);
    }
    void acceptSerial(const std::string& name, std::uint64_t serial) override {
        StoredSerials(store_).acceptSerial(name, serial);
    }
    std::string fileAreaUrl() const override { return url_; }
    int selectedServer() const override { return 3; }
    void lockForPatching() override {}
    void unlockAfterPatching() override {}
    void showStatusText(const std::string& text) override { status_ = text; }
    void showStatusMessage() override {}
    double fileProgress() const override { return file_; }
    void setFileProgress(double width) override { file_ = width; }
    double totalProgress() const override { return total_; }
    void setTotalProgress(double width) override { total_ = width; }

    int messageId() const { return messageId_; }
    const std::string& status() const { return status_; }

  private:
    ConfigStore& store_;
    std::string url_;
    std::atomic<int> messageId_{-1};
    std::string status_;
    double file_ = 0;
    double total_ = 0;
};

int freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return connected;
}

// nginx in the foreground of a child process, serving `root`, stopped with the object.
class Nginx {
  public:
    Nginx(const fs::path& prefix, const fs::path& root, int port) {
        const fs::path conf = prefix / "nginx.conf";
        std::ofstream out(conf);
        out << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\n"
            << "pid " << (prefix / "nginx.pid").string() << ";\n"
            << "error_log " << (prefix / "error.log").string() << " warn;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n"
            << "  client_body_temp_path " << (prefix / "body").string() << ";\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n"
            << "    root " << root.string() << ";\n  }\n}\n";
        out.close();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
                     (prefix / "error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int attempt = 0; attempt < 500 && !accepts(port); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!accepts(port)) {
            throw std::runtime_error("nginx did not start; see " + (prefix / "error.log").string());
        }
    }
    ~Nginx() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

  private:
    pid_t pid_ = -1;
};

double wallSeconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

}  // namespace

int main() {
    try {
        bench::ScratchDir scratch;
        const fs::path source = scratch.path() / "source";
        const fs::path area = scratch.path() / "www" / "patchlist_3";
        std::cout << "generating the tree (" << (bench::treeBytes() >> 20) << " MiB)..."
                  << std::endl;
        const auto files = bench::generateTree(source);
        const fs::path fileList = scratch.path() / "files.txt";
        {
            std::ofstream out(fileList, std::ios::binary);
            for (const auto& file : files) {
                out << file.relative << '\0';
            }
        }
        std::cout << "compressing..." << std::endl;
        run("cd '" + source.string() + "' && xargs -0 -P2 -I{} sh -c " +
            "'mkdir -p \"$0/$(dirname \"$1\")\" && bzip2 -9 -c \"$1\" > \"$0/$1.zip\"' '" +
            area.string() + "' {} < '" + fileList.string() + "'");
        std::ofstream(area / "patchlist.patchl", std::ios::binary)
            << bench::patchListOf(source, files);
        for (int n = 1; n <= 3; ++n) {
            const fs::path custom = scratch.path() / "www" / "custom" /
                                    ("custom_patchlist" + std::to_string(n)) / "list.patchl";
            fs::create_directories(custom.parent_path());
            std::ofstream(custom) << "";
        }
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), scratch.path() / "www", port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";

        const fs::path ours = scratch.path() / "ours";
        fs::create_directories(ours);
        Registry registry(scratch.path() / "user.reg");
        ConfigStore store(registry);
        BenchWindow window(store, host + "patchlist_3/");
        BuildSettings settings = BuildSettings::compiled();
        settings.customUrl = host + "custom/";
        testkit::ManualUiThread ui;
        const double oursSeconds = wallSeconds([&] {
            fs::current_path(ours);
            auto worker = std::make_shared<ThreadForDownLoad>(ui, window, settings);
            // Not at the lowest priority: on a shared machine that would measure the neighbours.
            worker->resume();
            worker->waitFor();
        });
        if (window.messageId() != 4) {
            std::cerr << "the patch run did not update every file: " << window.status() << "\n";
            return 1;
        }

        const fs::path theirs = scratch.path() / "theirs";
        const fs::path loop = scratch.path() / "loop.sh";
        std::ofstream(loop) << R"sh(cd "$1" || exit 1
while IFS= read -r -d '' p; do
  mkdir -p "$(dirname "$p")" && curl -sf -o "$p.zip" "$2$p.zip" && bzip2 -dc "$p.zip" > "$p" &&
    rm "$p.zip" || exit 1
done < "$3"
)sh";
        fs::create_directories(theirs);
        const double theirSeconds = wallSeconds([&] {
            run("bash '" + loop.string() + "' '" + theirs.string() + "' '" + host +
                "patchlist_3/' '" + fileList.string() + "'");
        });

        std::printf("%zu files: ours %.2f s, curl+bzip2 %.2f s (wall)\n", files.size(), oursSeconds,
                    theirSeconds);
        std::printf("update: %.2fx vs curl+bzip2\n", theirSeconds / oursSeconds);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "update bench: " << failure.what() << "\n";
        return 1;
    }
}
