// kinetra._read, _loads and _read_many: readBvhFile and readBvhText for
// Python, files read in parallel with the GIL released. A failure comes back as a tuple
// (kind, message, line, errno, column, offset) that the package turns into
// the exception to
// raise, so that the Python side decides the exception types.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/worker_pool.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_read_failure.h"
#include "motion_object.h"

namespace py = pybind11;
using Kinetra_DataAccess::BvhReadFailure;
using kinetra_python::Skeleton;

namespace {

// One file's read, before any Python object is made of it. Made on the
// reading threads: the skeleton's lookups are built there too.
struct ReadResult {
    std::shared_ptr<Skeleton> skeleton;  // null on failure
    const char* kind = nullptr;          // the failure's kind
    std::string message;
    int line = 0;
    int errorNumber = 0;
    long long column = 0;
    long long offset = 0;
};

// What one read takes: a file's name, or bytes held in memory (`inMemory`,
// `text` the bytes and `name` only a label for failures).
struct Source {
    std::string name;
    bool inMemory = false;
    std::string_view text;
};

ReadResult readOne(const Source& source, bool tolerant, unsigned threads = 1) {
    ReadResult result;
    try {
        Kinetra_DataAccess::BvhReadOptions options;
        options.tolerant = tolerant;
        options.threads = threads;
        result.skeleton = std::make_shared<Skeleton>(
            source.inMemory ? Kinetra_DataAccess::readBvhText(source.text, options, source.name)
                            : Kinetra_DataAccess::readBvhFile(source.name, options));
    } catch (const BvhReadFailure& failure) {
        result.kind = Kinetra_DataAccess::bvhFailureKindName(failure.kind());
        result.message = failure.what();
        result.line = failure.line();
        result.errorNumber = failure.errorCode().value();
        result.column = failure.column();
        result.offset = failure.offset();
    } catch (const std::bad_alloc&) {
        // Out of memory on a reading thread: reported for this file rather
        // than let past the thread, which would end the process; so is
        // anything else thrown below.
        result.kind = "out-of-memory";
        result.message = "Out of memory reading the file.";
    } catch (const std::exception& failure) {
        result.kind = "internal-error";  // any other escape from the standard library
        result.message = failure.what();
    }
    return result;
}

py::object toPython(ReadResult& result, py::object path) {
    if (result.skeleton) return py::cast(kinetra_python::makeMotion(std::move(result.skeleton), std::move(path)));
    return py::make_tuple(result.kind, py::bytes(result.message), result.line, result.errorNumber, result.column,
                          result.offset);
}

// The name of `path` for the file system, with the path as os.fspath gives
// it (str or bytes) in `*given`. Raises TypeError for what is no path and
// ValueError for a name with a NUL, as open() does; the paths of a
// read_many (`index` 0 or more) say "paths[<index>]: " in front.
std::string fileSystemName(const py::handle& path, py::object* given, std::ptrdiff_t index) {
    const auto where = [index] { return index < 0 ? std::string() : "paths[" + std::to_string(index) + "]: "; };
    PyObject* fsPath = PyOS_FSPath(path.ptr());
    if (fsPath == nullptr) {
        if (index < 0) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(where() + "expected str, bytes or os.PathLike object, not " +
                             std::string(Py_TYPE(path.ptr())->tp_name));
    }
    *given = py::reinterpret_steal<py::object>(fsPath);
    py::bytes encoded = PyBytes_Check(fsPath) ? py::reinterpret_borrow<py::bytes>(fsPath)
                                              : py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(fsPath));
    if (!encoded) throw py::error_already_set();
    std::string name = encoded;
    if (name.find('\0') != std::string::npos) throw py::value_error(where() + "embedded null byte");
    return name;
}

py::object readPath(const py::handle& path, bool tolerant, unsigned threads) {
    py::object given;
    const std::string name = fileSystemName(path, &given, -1);
    ReadResult result;
    {
        py::gil_scoped_release released;
        Source source;
        source.name = name;
        result = readOne(source, tolerant, threads);
    }
    return toPython(result, std::move(given));
}

// The bytes of `data` (bytes, bytearray, memoryview: any C-contiguous
// buffer), read in place with the GIL released; `name` (str, bytes or None)
// becomes the Motion's path.
py::object loadBytes(const py::buffer& data, bool tolerant, py::object name) {
    const py::buffer_info info = data.request();
    py::ssize_t packed = info.itemsize;  // the stride of each axis in a C-contiguous buffer
    for (auto axis = static_cast<std::size_t>(info.ndim); axis-- > 0;) {
        if (info.shape[axis] > 1 && info.strides[axis] != packed) {
            throw py::value_error("loads takes a C-contiguous buffer of bytes");
        }
        packed *= info.shape[axis];
    }
    Source source;
    source.inMemory = true;
    source.text =
        std::string_view(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize));
    if (!name.is_none()) source.name = fileSystemName(name, &name, -1);
    ReadResult result;
    {
        py::gil_scoped_release released;
        result = readOne(source, tolerant);
    }
    return toPython(result, std::move(name));
}

// Which results the reading threads have finished, for the thread that
// turns them into Python objects in order while the reads go on.
class Completion {
public:
    explicit Completion(std::size_t count) : done_(count, 0) {}
    void markDone(std::size_t index) {
        bool awaited;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_[index] = 1;
            awaited = index == awaited_;
        }
        // Only the result waited for wakes the waiter, which then takes
        // every result finished by then: few wake-ups for many small files.
        if (awaited) changed_.notify_one();
    }
    // Waits for result `from`; returns the end of the run of finished
    // results that starts there.
    std::size_t waitFrom(std::size_t from) {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = from;
        changed_.wait(lock, [&] { return done_[from] != 0; });
        awaited_ = none;
        std::size_t end = from;
        while (end < done_.size() && done_[end] != 0) ++end;
        return end;
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> done_;
    std::size_t awaited_ = none;
};

// `first`: the index of paths[0] among all the paths, for messages. An
// entry that is a tuple (bytes, name) is read from the bytes, `name` (str,
// bytes or None) labelling it.
py::list readMany(const py::list& paths, bool tolerant, int threads, std::size_t first) {
    if (threads < 0) throw py::value_error("threads must be >= 0 (0: all cores), not " + std::to_string(threads));
    const std::size_t count = paths.size();
    std::vector<Source> sources(count);
    std::vector<py::object> given(count);
    for (std::size_t i = 0; i < count; ++i) {
        const py::handle entry = paths[i];
        const auto index = static_cast<std::ptrdiff_t>(first + i);
        if (PyTuple_Check(entry.ptr()) && PyTuple_GET_SIZE(entry.ptr()) == 2 &&
            PyBytes_Check(PyTuple_GET_ITEM(entry.ptr(), 0))) {
            // The list holds the bytes object, which keeps them in place.
            PyObject* bytes = PyTuple_GET_ITEM(entry.ptr(), 0);
            sources[i].inMemory = true;
            sources[i].text =
                std::string_view(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
            given[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(entry.ptr(), 1));
            if (!given[i].is_none()) sources[i].name = fileSystemName(given[i], &given[i], index);
        } else {
            sources[i].name = fileSystemName(entry, &given[i], index);
        }
    }
    py::list out(count);
    if (count == 0) return out;
    std::vector<ReadResult> results(count);
    Completion completion(count);
    std::atomic<std::size_t> next{0};
    const unsigned wanted = kinetra_common::resolveThreads(static_cast<unsigned>(threads));
    const auto workerCount = static_cast<unsigned>(std::min<std::size_t>(wanted, count));
    const auto readFiles = [&](std::size_t) {
        for (std::size_t i; (i = next++) < count;) {
            results[i] = readOne(sources[i], tolerant);
            completion.markDone(i);
        }
    };
    // However this function is left, the reads stop, and the pool, gone
    // after the stopper, waits for them.
    kinetra_common::WorkerPool workers;
    struct Stopper {
        std::atomic<std::size_t>& next;
        std::size_t count;
        ~Stopper() { next = count; }
    } stopper{next, count};
    // Without a thread to give, the reads happen here, before the objects.
    if (workers.start(0, workerCount, readFiles) == 0) readFiles(0);
    // Making the Python objects overlaps the reads of the files after them.
    for (std::size_t converted = 0; converted < count;) {
        std::size_t end;
        {
            py::gil_scoped_release released;
            end = completion.waitFrom(converted);
        }
        for (; converted < end; ++converted) out[converted] = toPython(results[converted], std::move(given[converted]));
    }
    return out;
}

}  // namespace

void bindRead(py::module_& m) {
    m.def("_read", &readPath, py::arg("path"), py::arg("tolerant") = false, py::arg("threads") = 1,
          "Reads one file, its motion on `threads` threads (0: all cores): its Motion, or (kind,\n"
          "message, line, errno, column, offset) for a failure.");
    m.def("_loads", &loadBytes, py::arg("data"), py::arg("tolerant") = false, py::arg("name") = py::none(),
          "Reads the bytes of a BVH file held in memory, on one thread, as _read reads a file of them;\n"
          "name (str, bytes or None) labels failures and becomes the Motion's path.");
    m.def("_read_many", &readMany, py::arg("paths"), py::arg("tolerant") = false, py::arg("threads") = 0,
          py::arg("first") = 0,
          "Reads a list of files in parallel (threads=0: all cores) with the GIL released, in order:\n"
          "each a Motion, or (kind, message, line, errno, column, offset) for a failure. An entry\n"
          "(bytes, name) is read from the bytes. first: the index of paths[0] in the messages of\n"
          "argument errors.");
}
