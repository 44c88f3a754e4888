#pragma once
// Errors travel as exceptions that carry a text a user can act on.

#include <stdexcept>
#include <string>

namespace quarnel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quarnel
