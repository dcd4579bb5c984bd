// The failure objects that the reader throws. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_FAILURE_H
#define KINETRA_DATA_ACCESS_BVH_FAILURE_H

#include <exception>
#include <string>

namespace Kinetra_DataAccess {

// libstdc++'s std::exception carries no message, so failures are objects of
// this class, thrown as std::exception* and deleted by whoever catches them.
class BvhFailure : public std::exception {
public:
    explicit BvhFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Throws a new failure with `message` as a std::exception*.
[[noreturn]] void throwFailure(const std::string& message);

// Throws "Lexing error at line N." for malformed text and for every syntax
// error of the parser.
[[noreturn]] void throwLexingError(int line);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_FAILURE_H
