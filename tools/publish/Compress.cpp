#include "publish/Compress.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "platform/FileKit.h"
#include "support/md5.h"

namespace corvane {

namespace {

constexpr std::size_t kBlockBytes = 65536;

// One bzip2 stream (level 9) written into a file, every piece of its output digested on the
// way; an unfinished stream is abandoned on the way out.
class Bzip2Encoder {
  public:
    Bzip2Encoder(AtomicFile& out, const std::filesystem::path& destination)
        : out_(out), destination_(destination), buffer_(kBlockBytes) {
        md5Reset(md5_);
        check(BZ2_bzCompressInit(&stream_, 9, 0, 0), BZ_OK);
    }
    ~Bzip2Encoder() { BZ2_bzCompressEnd(&stream_); }
    Bzip2Encoder(const Bzip2Encoder&) = delete;
    Bzip2Encoder& operator=(const Bzip2Encoder&) = delete;

    void write(char* data, std::size_t size) {
        stream_.next_in = data;
        stream_.avail_in = static_cast<unsigned int>(size);
        while (stream_.avail_in > 0) {
            check(run(BZ_RUN), BZ_RUN_OK);
        }
    }
    // Ends the stream; returns the archive's size and MD5 text.
    std::pair<std::uint64_t, std::string> finish() {
        for (int result = run(BZ_FINISH); result != BZ_STREAM_END; result = run(BZ_FINISH)) {
            check(result, BZ_FINISH_OK);
        }
        return {written_, md5Text(md5Finish(md5_))};
    }

  private:
    // One step of the encoder; whatever it produced goes to the file.
    int run(int action) {
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<unsigned int>(buffer_.size());
        const int result = BZ2_bzCompress(&stream_, action);
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        md5Feed(md5_, buffer_.data(), produced);
        out_.write(buffer_.data(), produced);
        written_ += produced;
        return result;
    }
    void check(int result, int expected) const {
        if (result != expected) {
            throw CompressError("cannot write " + destination_.string() + " (bzip2 error " +
                                std::to_string(result) + ")");
        }
    }

    AtomicFile& out_;
    std::filesystem::path destination_;
    std::vector<char> buffer_;
    bz_stream stream_{};
    Md5State md5_{};
    std::uint64_t written_ = 0;
};

}  // namespace

PublishedEntry compressFile(const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            const std::function<void(std::size_t)>& onRead) {
    try {
        const UniqueFd in = openFile(source, O_RDONLY);
        struct stat status {};
        if (::fstat(in.get(), &status) != 0) {
            throw CompressError("cannot read " + source.string());
        }
        PublishedEntry made;
        made.sourceSize = static_cast<std::uint64_t>(status.st_size);
        made.sourceMtimeNs =
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        AtomicFile out(destination);
        Md5State md5;
        md5Reset(md5);
        {
            Bzip2Encoder encoder(out, destination);
            std::vector<char> block(kBlockBytes);
            while (const std::size_t count =
                       readSome(in.get(), block.data(), block.size(), source)) {
                md5Feed(md5, block.data(), count);
                encoder.write(block.data(), count);
                if (onRead) {
                    onRead(count);
                }
            }
            std::tie(made.archiveSize, made.archiveMd5) = encoder.finish();
        }
        out.commit();
        made.sourceMd5 = md5Text(md5Finish(md5));
        return made;
    } catch (const FileError& error) {
        throw CompressError(error.what());
    }
}

}  // namespace corvane
