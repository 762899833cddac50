// Decimal text of a count, for messages, without allocating.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace osc {

struct Decimal {
    char digits[24];
    std::size_t size;
    explicit Decimal(std::int64_t n) {
        size = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    }
    std::string_view text() const { return {digits, size}; }
};

}  // namespace osc
