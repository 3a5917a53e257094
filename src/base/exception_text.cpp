#include "base/exception_text.h"

#include <exception>

namespace qx {

std::string CurrentExceptionText() noexcept {
    try {
        const std::exception_ptr current = std::current_exception();
        if (!current) return "no exception";
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace qx
