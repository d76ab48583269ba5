#pragma once

#include <stdexcept>
#include <string>

namespace orv {

// A JSON document that does not fit the record it is read into. The text says what is wrong.
class JsonReadError : public std::runtime_error {
public:
    explicit JsonReadError(const std::string& message) : std::runtime_error(message) {}
};

// An operation asked for something it does not implement (for example an unknown group kind).
class NotImplementedError : public std::logic_error {
public:
    NotImplementedError() : std::logic_error("") {}
};

} // namespace orv
