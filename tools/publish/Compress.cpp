#include "publish/Compress.h"

#include <bzlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/md5.h"

namespace corvane {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::filesystem::path& file, const char* mode) {
    File opened(std::fopen(file.c_str(), mode));
    if (!opened) {
        throw CompressError("cannot open " + file.string());
    }
    return opened;
}

// The write side of a bzip2 stream; an unfinished stream is abandoned on the way out.
class Bzip2Writer {
  public:
    Bzip2Writer(std::FILE* out, const std::filesystem::path& destination)
        : destination_(destination) {
        int error = BZ_OK;
        stream_ = BZ2_bzWriteOpen(&error, out, 9, 0, 0);
        check(error);
    }
    ~Bzip2Writer() {
        if (stream_ != nullptr) {
            int ignored = BZ_OK;
            BZ2_bzWriteClose(&ignored, stream_, 1, nullptr, nullptr);
        }
    }
    Bzip2Writer(const Bzip2Writer&) = delete;
    Bzip2Writer& operator=(const Bzip2Writer&) = delete;

    void write(char* data, std::size_t size) {
        int error = BZ_OK;
        BZ2_bzWrite(&error, stream_, data, static_cast<int>(size));
        check(error);
    }
    void finish() {
        int error = BZ_OK;
        BZ2_bzWriteClose(&error, stream_, 0, nullptr, nullptr);
        stream_ = nullptr;
        check(error);
    }

  private:
    void check(int error) const {
        if (error != BZ_OK) {
            throw CompressError("cannot write " + destination_.string() + " (bzip2 error " +
                                std::to_string(error) + ")");
        }
    }

    std::filesystem::path destination_;
    BZFILE* stream_ = nullptr;
};

}  // namespace

std::string compressFile(const std::filesystem::path& source,
                         const std::filesystem::path& destination) {
    File in = openFile(source, "rb");
    File out = openFile(destination, "wb");
    Md5State md5;
    md5Reset(md5);
    {
        Bzip2Writer writer(out.get(), destination);
        std::vector<char> block(65536);
        while (const std::size_t count = std::fread(block.data(), 1, block.size(), in.get())) {
            md5Feed(md5, block.data(), count);
            writer.write(block.data(), count);
        }
        if (std::ferror(in.get())) {
            throw CompressError("cannot read " + source.string());
        }
        writer.finish();
    }
    if (std::fclose(out.release()) != 0) {
        throw CompressError("cannot write " + destination.string());
    }
    return md5Text(md5Finish(md5));
}

}  // namespace corvane
