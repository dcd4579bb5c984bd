/*
 * Both ways of writing, to a named file and to a stream buffer, plan the record first, so one that
 * fails the checks throws before any output is touched. The text then goes through a sink that
 * turns a refused write into an exception. The caller's report is filled only after the output has
 * been completed.
 */
#include "data_access/bvh_writer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/atomic_file.h"
#include "failure/raise_write_failure.h"
#include "write/text_output.h"
#include "write/write_plan.h"

namespace Kinetra_DataAccess {
namespace {

class StreamSink final : public BvhOutputSink {
public:
    StreamSink(std::streambuf& out, const std::string& name) : out_(out), name_(name) {}
    void put(const char* bytes, std::size_t size) override {
        // Cleared so that a value found in fail() does not stem from some earlier call.
        errno = 0;
        if (out_.sputn(bytes, static_cast<std::streamsize>(size)) != static_cast<std::streamsize>(size)) fail();
    }
    // To be called after the last put: bytes the stream buffer still holds are passed on here, so
    // a failure may show only now.
    void finish() {
        errno = 0;
        if (out_.pubsync() != 0) fail();
    }

private:
    // A buffer over a file leaves the system's reason in errno.
    [[noreturn]] void fail() const {
        // Read before anything else, since later calls may change errno. If it is 0 the system
        // gave no reason, and the stream itself is reported.
        const int error = errno;
        if (error != 0) throwSystemWriteFailure(name_, std::error_code(error, std::generic_category()));
        throwWriteFailure(BvhWriteFailureKind::StreamRefused, name_, "the stream refused the text");
    }
    std::streambuf& out_;
    const std::string& name_;
};

class FileSink final : public BvhOutputSink {
public:
    explicit FileSink(kinetra_common::AtomicFile& file) : file_(file) {}
    void put(const char* bytes, std::size_t size) override { file_.write(bytes, size); }

private:
    kinetra_common::AtomicFile& file_;
};

}  // namespace

void BvhWriter::write(const Kinetra_DataObjects::BvhData& data,
                      const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds,
                      const std::string& fileName, const BvhWriteOptions& options, BvhWriteReport* report) {
    BvhWritePlan plan = planWrite(data, channelKinds, options, fileName);
    try {
        kinetra_common::AtomicFile file(fileName);
        FileSink sink(file);
        writeBvhText(data, channelKinds, plan, options, sink);
        // Comes after writeBvhText has flushed its last text; an exception before this point skips
        // the commit.
        file.commit();
    } catch (const std::system_error& failure) {
        // The file's failures, with the system's reason; the temporary file
        // is gone.
        throwSystemWriteFailure(fileName, failure.code());
    }
    if (report != nullptr) *report = std::move(plan.report);
}

void BvhWriter::write(const Kinetra_DataObjects::BvhData& data,
                      const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds, std::streambuf& out,
                      const std::string& streamName, const BvhWriteOptions& options, BvhWriteReport* report) {
    BvhWritePlan plan = planWrite(data, channelKinds, options, streamName);
    StreamSink sink(out, streamName);
    writeBvhText(data, channelKinds, plan, options, sink);
    sink.finish();
    if (report != nullptr) *report = std::move(plan.report);
}

}  // namespace Kinetra_DataAccess
