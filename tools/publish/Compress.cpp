/*
 * Reads a source file once and derives its MD5, its bzip2 archive and its chunks from that single
 * pass. compressFile sends every piece through one function that feeds the digest, the optional
 * encoder and the progress callback, whether the pieces come from the chunk cutter or from plain
 * reads. The archive is committed only after the encoder has finished, so an exception on the way
 * leaves it uncommitted.
 */
#include "publish/Compress.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "patch/FileChunks.h"
#include "platform/FileKit.h"
#include "support/md5.h"

namespace corvane {

namespace {

// Used both for the encoder's output buffer and for plain reads of the source.
constexpr std::size_t kBlockBytes = 65536;

// One bzip2 stream (level 9) written into a file, every piece of its output digested on the
// way; an unfinished stream is abandoned on the way out.
class Bzip2Encoder {
  public:
    Bzip2Encoder(AtomicFile& out, const std::filesystem::path& destination)
        : out_(out), destination_(destination), buffer_(kBlockBytes) {
        md5Reset(md5_);
        // If this throws, the destructor does not run, which is right because no stream was set
        // up.
        check(BZ2_bzCompressInit(&stream_, 9, 0, 0), BZ_OK);
    }
    ~Bzip2Encoder() { BZ2_bzCompressEnd(&stream_); }
    // libbzip2 keeps a pointer back to the bz_stream it was started with, so a copy at another
    // address could not be used.
    Bzip2Encoder(const Bzip2Encoder&) = delete;
    Bzip2Encoder& operator=(const Bzip2Encoder&) = delete;

    void write(std::string_view bytes) {
        // The encoder only reads its input; the library's interface is not const.
        stream_.next_in = const_cast<char*>(bytes.data());
        stream_.avail_in = static_cast<unsigned int>(bytes.size());
        // One step may stop early because the output buffer is full, so it repeats until the input
        // is used up. An empty piece skips the loop: BZ_RUN without input to consume reports an
        // error.
        while (stream_.avail_in > 0) {
            check(run(BZ_RUN), BZ_RUN_OK);
        }
    }
    // Ends the stream; returns the archive's size and MD5 text.
    std::pair<std::uint64_t, std::string> finish() {
        // BZ_FINISH_OK means that output is still waiting, BZ_STREAM_END that the last of it was
        // delivered. No write may follow.
        for (int result = run(BZ_FINISH); result != BZ_STREAM_END; result = run(BZ_FINISH)) {
            check(result, BZ_FINISH_OK);
        }
        return {written_, md5Text(md5Finish(md5_))};
    }

  private:
    // One step of the encoder; whatever it produced goes to the file.
    int run(int action) {
        // Each step starts with an empty buffer, and what the library left free tells how much it
        // produced: 65536 with 65000 left means 536 bytes for the digest, the file and the size.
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

    // Only referenced: the file has to outlive the encoder.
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
                            const std::function<void(std::size_t)>& onRead, SourceChunks* chunks) {
    try {
        const UniqueFd in = openFile(source, O_RDONLY);
        // Asking the open descriptor, not the path, ties size and time to the very file that is
        // read, even if the path is replaced meanwhile.
        struct stat status {};
        if (::fstat(in.get(), &status) != 0) {
            throw CompressError("cannot read " + source.string());
        }
        PublishedEntry made;
        made.sourceSize = static_cast<std::uint64_t>(status.st_size);
        made.sourceMtimeNs =
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        // The order of these two matters: the encoder refers to the file, and being declared later
        // it is destroyed first when an exception leaves the function.
        std::optional<AtomicFile> out;
        std::optional<Bzip2Encoder> encoder;
        if (!destination.empty()) {
            encoder.emplace(out.emplace(destination), destination);
        }
        Md5State md5;
        md5Reset(md5);
        const auto take = [&](std::string_view piece) {
            md5Feed(md5, piece.data(), piece.size());
            if (encoder) {
                encoder->write(piece);
            }
            if (onRead) {
                onRead(piece.size());
            }
        };
        // Both branches pass the content to `take`; cutting additionally hands each chunk to
        // `chunks`.
        if (chunks) {
            cutFile(
                in.get(), source,
                [chunks](std::string_view chunk, std::uint64_t) {
                    chunks->add(chunk);
                    return true;
                },
                take);
        } else {
            std::vector<char> block(kBlockBytes);
            // A count of 0 marks the end of the file and ends the loop.
            while (const std::size_t count =
                       readSome(in.get(), block.data(), block.size(), source)) {
                take(std::string_view(block.data(), count));
            }
        }
        if (encoder) {
            // finish still writes the tail of the stream, so it has to come before the commit.
            std::tie(made.archiveSize, made.archiveMd5) = encoder->finish();
            encoder.reset();
            startWriteback(out->descriptor());  // the release is synced before the switch
            out->commit();
        }
        made.sourceMd5 = md5Text(md5Finish(md5));
        return made;
    } catch (const FileError& error) {
        throw CompressError(error.what());
    }
}

}  // namespace corvane
