// What the patch benchmarks share: nginx serving a folder on a loopback port, a window that
// takes the worker's steps, wall-clock timing, and paired rounds whose sides take turns so that
// a neighbour's load falls on both, with the median of each side.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "patch/PatchWindow.h"
#include "patch/ThreadManager.h"
#include "patch_tree.h"
#include "platform/Registry.h"
#include "settings/ConfigStore.h"
#include "settings/StoredSerials.h"
#include "settings/StoredSettings.h"
#include "support/BuildSettings.h"
#include "testkit/ManualUiThread.h"

namespace corvane::bench {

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

    std::vector<fs::path> otherClientFolders() override { return others; }

    int messageId() const { return messageId_; }
    const std::string& status() const { return status_; }
    // The other servers' client folders the run may copy from.
    std::vector<fs::path> others;

  private:
    ConfigStore& store_;
    std::string url_;
    std::atomic<int> messageId_{-1};
    std::string status_;
    double file_ = 0;
    double total_ = 0;
};

inline int freeLoopbackPort() {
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

inline bool accepts(int port) {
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

// An https listener beside the http one: its port, and the folder that `scripts/host
// certificate` filled (ca.pem, host.pem, host.key).
struct TlsListener {
    int port;
    fs::path certificates;
};

// nginx in the foreground of a child process, serving `root`, stopped with the object.
class Nginx {
  public:
    Nginx(const fs::path& prefix, const fs::path& root, int port,
          const std::optional<TlsListener>& tls = std::nullopt) {
        const fs::path conf = prefix / "nginx.conf";
        std::ofstream out(conf);
        // Workers of a master started by root run as this user too, so they can read `root`;
        // any other master ignores the line.
        out << "user " << ::getpwuid(::geteuid())->pw_name << ";\n"
            << "daemon off;\nworker_processes 1;\n"
            << "pid " << (prefix / "nginx.pid").string() << ";\n"
            << "error_log " << (prefix / "error.log").string() << " warn;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n  keepalive_requests 1000000;\n"
            << "  client_body_temp_path " << (prefix / "body").string() << ";\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n"
            << "    root " << root.string() << ";\n  }\n";
        if (tls) {
            out << "  server {\n    listen 127.0.0.1:" << tls->port << " ssl http2;\n"
                << "    ssl_certificate " << (tls->certificates / "host.pem").string() << ";\n"
                << "    ssl_certificate_key " << (tls->certificates / "host.key").string()
                << ";\n    root " << root.string() << ";\n  }\n";
        }
        out << "}\n";
        out.close();
        const pid_t bench = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A bench that is killed takes its host along, instead of leaving it on its port.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != bench) {
                ::_exit(127);
            }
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

inline double wallSeconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// A generated client tree published as a server folder: bzip2 files, patch list and empty
// custom lists under `www`, and the NUL-separated list of its files for the shell loops.
// The three custom lists of the custom-list host under `www`, empty: nothing reads their content.
inline void writeEmptyCustomLists(const fs::path& www) {
    for (int n = 1; n <= 3; ++n) {
        const fs::path custom =
            www / "custom" / ("custom_patchlist" + std::to_string(n)) / "list.patchl";
        fs::create_directories(custom.parent_path());
        std::ofstream(custom) << "";
    }
}

struct PublishedTree {
    std::vector<TreeFile> files;
    fs::path www;
    fs::path fileList;
};

inline PublishedTree publishTree(const fs::path& scratch) {
    PublishedTree tree{{}, scratch / "www", scratch / "files.txt"};
    const fs::path source = scratch / "source";
    const fs::path area = tree.www / "patchlist_3";
    std::cout << "generating the tree (" << (treeBytes() >> 20) << " MiB)..." << std::endl;
    tree.files = generateTree(source);
    {
        std::ofstream out(tree.fileList, std::ios::binary);
        for (const auto& file : tree.files) {
            out << file.relative << '\0';
        }
    }
    std::cout << "compressing..." << std::endl;
    run("cd '" + source.string() + "' && xargs -0 -P2 -I{} sh -c " +
        "'mkdir -p \"$0/$(dirname \"$1\")\" && bzip2 -9 -c \"$1\" > \"$0/$1.zip\"' '" +
        area.string() + "' {} < '" + tree.fileList.string() + "'");
    std::ofstream(area / "patchlist.patchl", std::ios::binary) << patchListOf(source, tree.files);
    writeEmptyCustomLists(tree.www);
    return tree;
}

// A patch worker of server 3 for the file area `area` (custom lists from `customUrl`), made
// as the launcher makes it with `client` as the current folder, not yet resumed, and the
// window it reports to. `caFile`: the CA that https hosts must chain to.
class BenchWorker {
  public:
    BenchWorker(const std::string& area, const std::string& customUrl, const fs::path& client,
                const fs::path& hive, const std::string& caFile = "")
        : registry_(hive), store_(registry_), window_(store_, area) {
        fs::create_directories(client);
        BuildSettings settings = BuildSettings::compiled();
        // The area's host is the distribution host: its chunk store, where it has one, is used.
        settings.distUrl = area.substr(0, area.rfind('/', area.size() - 2) + 1);
        settings.customUrl = customUrl;
        settings.caFile = caFile;
        const fs::path previous = fs::current_path();
        fs::current_path(client);
        worker_ = std::make_shared<ThreadForDownLoad>(ui_, window_, settings);
        fs::current_path(previous);
    }
    BenchWorker(const BenchWorker&) = delete;
    BenchWorker& operator=(const BenchWorker&) = delete;

    ThreadForDownLoad& worker() { return *worker_; }
    BenchWindow& window() { return window_; }

  private:
    Registry registry_;
    ConfigStore store_;
    BenchWindow window_;
    testkit::ManualUiThread ui_;
    std::shared_ptr<ThreadForDownLoad> worker_;
};

// One full patch run of server 3 from the file area `area` (custom lists from `customUrl`) in
// the folder `client`; throws unless it ends on the message `expected` (4: all updated, 7: up to
// date). `lowered`: at the priority the launcher gives its worker. `caFile`: the CA that https
// hosts must chain to.
inline void patchRun(const std::string& area, const std::string& customUrl, const fs::path& client,
                     const fs::path& hive, bool lowered, int expected,
                     const std::string& caFile = "") {
    BenchWorker run(area, customUrl, client, hive, caFile);
    if (lowered) {
        run.worker().setLowestPriority();
    }
    run.worker().resume();
    run.worker().waitFor();
    if (run.window().messageId() != expected) {
        throw std::runtime_error("the patch run ended on message " +
                                 std::to_string(run.window().messageId()) + ": " +
                                 run.window().status());
    }
}

// One full patch run of server 3 from `host` into the empty folder `client`, its wall time in
// seconds. `lowered`: at the priority the launcher gives its worker.
inline double timedPatchRun(const std::string& host, const fs::path& client, const fs::path& hive,
                            bool lowered) {
    return wallSeconds(
        [&] { patchRun(host + "patchlist_3/", host + "custom/", client, hive, lowered, 4); });
}

inline std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The public tools' way to update a tree: a shell loop that fetches each file's archive with curl
// and decodes it with bzip2 -d, one after another. The command that runs it into `target` over
// the NUL-separated list `list` from the file area `area`; the script is written beside
// `scratch`'s other files.
inline std::string curlBzip2Loop(const fs::path& scratch, const fs::path& target,
                                 const std::string& area, const fs::path& list) {
    const fs::path loop = scratch / "loop.sh";
    std::ofstream(loop) << R"sh(cd "$1" || exit 1
while IFS= read -r -d '' p; do
  mkdir -p "$(dirname "$p")" && curl -sf -o "$p.zip" "$2$p.zip" && bzip2 -dc "$p.zip" > "$p" &&
    rm "$p.zip" || exit 1
done < "$3"
)sh";
    return "bash " + quoted(loop) + " " + quoted(target) + " '" + area + "' " + quoted(list);
}

// The tree's relative paths, NUL-separated, for xargs -0 and read -d ''.
inline void writeFileList(const fs::path& target, const std::vector<TreeFile>& files) {
    std::ofstream out(target, std::ios::binary);
    for (const TreeFile& file : files) {
        out << file.relative << '\0';
    }
}

// Two lists of about the same bytes each, large files first into the lighter one, so that two
// processes over them both work to the end.
inline void writeHalves(const fs::path& first, const fs::path& second,
                        std::vector<TreeFile> files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const TreeFile& a, const TreeFile& b) { return a.size > b.size; });
    std::vector<TreeFile> halves[2];
    std::uint64_t bytes[2] = {0, 0};
    for (const TreeFile& file : files) {
        const int lighter = bytes[0] <= bytes[1] ? 0 : 1;
        halves[lighter].push_back(file);
        bytes[lighter] += file.size;
    }
    writeFileList(first, halves[0]);
    writeFileList(second, halves[1]);
}

// One side of a comparison: `prepare` runs untimed before each of its rounds.
struct Side {
    std::string name;
    std::function<void()> work;
    std::function<void()> prepare = [] {};
};

// CORVANE_BENCH_ROUNDS overrides the default of five rounds (never fewer).
inline int roundCount() {
    const char* rounds = std::getenv("CORVANE_BENCH_ROUNDS");
    return std::max(5, rounds != nullptr ? std::atoi(rounds) : 5);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs every side once a round, in turned-around order every other round, and returns each
// side's median wall time in seconds; prints every round.
inline std::vector<double> pairedMedians(const std::vector<Side>& sides) {
    std::vector<std::vector<double>> times(sides.size());
    for (int round = 0; round < roundCount(); ++round) {
        std::printf("round %d:", round + 1);
        for (std::size_t step = 0; step < sides.size(); ++step) {
            const std::size_t side = round % 2 == 0 ? step : sides.size() - 1 - step;
            sides[side].prepare();
            times[side].push_back(wallSeconds(sides[side].work));
            std::printf(" %s %.3f s;", sides[side].name.c_str(), times[side].back());
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::vector<double> medians;
    for (const auto& sideTimes : times) {
        medians.push_back(median(sideTimes));
    }
    return medians;
}

// "<what>: <x>x vs <other>", x the other's median time over ours: above 1, ours is faster.
inline void printRatio(const char* what, double ours, double theirs, const std::string& other) {
    std::printf("%s: %.2fx vs %s (medians %.3f s and %.3f s)\n", what, theirs / ours, other.c_str(),
                ours, theirs);
}

}  // namespace corvane::bench
