// Work shared among threads that the module keeps between calls: starting
// a dozen threads for each call costs about as much as converting a million
// rotations on them, so the threads are started once, on first use, and
// wait for the next call.
#ifndef KINETRA_PYTHON_SHARED_WORK_H
#define KINETRA_PYTHON_SHARED_WORK_H

#include <cstddef>
#include <functional>

namespace kinetra_python {

// Runs work(thread, piece) for every piece of 0 .. pieces - 1 on up to
// `threads` threads, the calling thread one of them (thread 0, the others
// 1 .. threads - 1), each thread taking the next piece no thread has taken
// yet, so that a thread that gets less of the processor takes fewer pieces.
// Returns when every piece is done; after a piece throws, the pieces not
// yet begun are left undone and the first failure is rethrown. Callers
// that need the same numbers whatever the thread count make each piece's
// work depend on the piece alone.
void sharePieces(std::size_t threads, std::size_t pieces,
                 const std::function<void(std::size_t thread, std::size_t piece)>& work);

}  // namespace kinetra_python

#endif  // KINETRA_PYTHON_SHARED_WORK_H
